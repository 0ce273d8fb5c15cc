#pragma once

#include <string>

#include "Platform/Core/Time.hpp"

namespace tovik::automation {

// A producer-bound snapshot held pending for one observation from its start until it is
// published or cleaned.
struct ObservationSnapshotReservation {
    // A valid snapshot reference.
    std::string snapshotID;
    // Taken just before the reservation was asked for.
    platform::Date observationStartedAt;

    friend bool operator==(const ObservationSnapshotReservation&,
                           const ObservationSnapshotReservation&) = default;
};

} // namespace tovik::automation
