/*
 * Keeps the first creation outcome under a lock and wakes the waiters when it arrives.
 */
#include "Ulmark/AccessibilityObserversAndNotifications/NativeObserverCreationCompletion.hpp"

#include <utility>

#include "Platform/Core/Concurrency/Suspension.hpp"

namespace ulmark {

bool NativeObserverCreationCompletion::store(NativeObserverCreation creation) {
    std::lock_guard guard(lock_);
    if (result_) return false;
    result_ = std::move(creation);
    condition_.notify_all();
    return true;
}

std::optional<NativeObserverCreation> NativeObserverCreationCompletion::result() const {
    std::lock_guard guard(lock_);
    return result_;
}

std::optional<NativeObserverCreation> NativeObserverCreationCompletion::wait(const platform::Deadline& deadline) {
    // An outcome stored beforehand ends the wait at once. The result is read anew afterwards, so
    // one stored just after the deadline is still returned.
    platform::detail::suspendUntil(lock_, condition_, deadline, false, [this] { return result_.has_value(); });
    return result();
}

} // namespace ulmark
