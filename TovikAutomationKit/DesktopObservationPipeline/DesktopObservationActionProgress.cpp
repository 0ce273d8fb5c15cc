/*
 * Guards one optional receipt with a mutex: readers copy it out, writers swap in a replacement
 * built beforehand.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgress.hpp"

#include <utility>

namespace tovik::automation {

std::optional<DesktopObservationActionProgressReceipt> DesktopObservationActionProgress::latestReceipt() const {
    const std::lock_guard lock(mutex_);
    // The returned copy is made before `lock` is destroyed, so no writer can swap the receipt
    // midway.
    return receipt_;
}

void DesktopObservationActionProgress::store(DesktopObservationActionProgressReceipt receipt) {
    std::optional<DesktopObservationActionProgressReceipt> replaced(std::move(receipt));
    {
        const std::lock_guard lock(mutex_);
        receipt_.swap(replaced);
    }
    // The old receipt is released here, outside the lock.
}

} // namespace tovik::automation
