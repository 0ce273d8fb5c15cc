#pragma once

namespace tovik::automation {

// The two limits of one observation: the worker's own deadline, counted from the start of the
// call, and the hard time-out that only the caller's runner enforces.
struct DetachedAXObservationTiming {
    double cooperativeDeadlineSeconds = 0;
    double hardTimeoutSeconds = 0;

    friend bool operator==(const DetachedAXObservationTiming&, const DetachedAXObservationTiming&) = default;
};

} // namespace tovik::automation
