/*
 * Answers whether the sequence, or a write running on another thread, may go on and how many
 * seconds it has left. Cancellation flag and clock sit in one block that copies share, while the
 * deadline is a plain value fixed at construction. Cancelling one copy therefore stops the others
 * too.
 */
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryAdmission.hpp"

#include <chrono>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

PinnedWindowGeometryAdmission::PinnedWindowGeometryAdmission(Instant deadline, Now now)
    : deadline_(deadline), shared_(std::make_shared<Shared>()) {
    shared_->now = std::move(now);
}

void PinnedWindowGeometryAdmission::check() const {
    bool cancelled = false;
    bool expired = false;
    {
        const std::lock_guard lock(shared_->mutex);
        cancelled = shared_->cancelled;
        // Reaching the deadline exactly counts as expired, so a timeout of zero fails at the first
        // check; cancellation takes precedence and skips the clock.
        expired = !cancelled && !(shared_->now() < deadline_);
    }
    if (cancelled)
        throw platform::CancellationError();
    if (expired)
        throw TovikError::timeout("Window geometry exceeded its shared deadline");
}

std::optional<double> PinnedWindowGeometryAdmission::remainingSeconds() const {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->cancelled)
        return std::nullopt;
    const auto remaining = deadline_ - shared_->now();
    if (remaining <= Instant::duration::zero())
        return std::nullopt;
    return std::chrono::duration<double>(remaining).count();
}

void PinnedWindowGeometryAdmission::cancel() const {
    const std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
}

bool PinnedWindowGeometryAdmission::cancelled() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->cancelled;
}

} // namespace tovik::automation
