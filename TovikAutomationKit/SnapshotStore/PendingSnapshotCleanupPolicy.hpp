#pragma once

#include <exception>

namespace tovik::automation {

// Whether a pending snapshot reserved before an observation must stay after the observation
// failed, because the work that publishes it may still complete. Stateless; any thread.
class PendingSnapshotCleanupPolicy {
public:
    PendingSnapshotCleanupPolicy() = delete;

    // True for cancellation, an error that says its work may still complete, a broken or timed
    // out transport, a capture failure wrapping one of those, and time-outs; false otherwise.
    static bool shouldPreserveReservation(const std::exception_ptr& error);
};

} // namespace tovik::automation
