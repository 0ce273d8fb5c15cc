#pragma once

#include <mutex>
#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressReceipt.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"

namespace tovik::automation {

// The one slot the tasks of an observation share: the receipt of the latest action they
// performed, so that a later failure still says what was done and to which target. Shared by
// `std::shared_ptr`; recorded into and read from any thread.
class DesktopObservationActionProgress {
public:
    DesktopObservationActionProgress() = default;
    DesktopObservationActionProgress(const DesktopObservationActionProgress&) = delete;
    DesktopObservationActionProgress& operator=(const DesktopObservationActionProgress&) = delete;

    // The stored receipt, whole: never half of an old and half of a new one.
    std::optional<DesktopObservationActionProgressReceipt> latestReceipt() const;

    // Replaces the receipt with one of the result's outcome, target and evidence; a result
    // without an outcome did nothing worth keeping and leaves the receipt as it was.
    template <typename Payload> void record(const UIAutomationActionResult<Payload>& result) {
        if (!result.outcome)
            return;
        std::optional<DesktopActionTargetReceipt> targetReceipt;
        if (result.targetIdentity)
            targetReceipt = actionTargetReceipt(*result.targetIdentity);
        store(DesktopObservationActionProgressReceipt{*result.outcome, std::move(targetReceipt),
                                                      result.selectedLeafEvidence});
    }

private:
    // The lock covers only the copy, never a call out.
    void store(DesktopObservationActionProgressReceipt receipt);

    mutable std::mutex mutex_;
    std::optional<DesktopObservationActionProgressReceipt> receipt_;
};

} // namespace tovik::automation
