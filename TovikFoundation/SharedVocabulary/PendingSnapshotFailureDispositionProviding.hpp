#pragma once

namespace tovik {

// An error's own answer to whether the work that publishes a reserved (pending) snapshot may
// still complete after it failed; while it may, the reservation must stay.
class PendingSnapshotFailureDispositionProviding {
public:
    virtual ~PendingSnapshotFailureDispositionProviding() = default;
    virtual bool mayCompleteSnapshotWorkAfterFailure() const = 0;
};

} // namespace tovik
