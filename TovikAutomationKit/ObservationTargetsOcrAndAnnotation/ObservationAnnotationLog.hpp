#pragma once

namespace tovik::automation {

// Whether annotation's helpers note what they decide. Nothing in this system reads the notes.
struct ObservationAnnotationLog {
    bool enabled = false;

    friend bool operator==(const ObservationAnnotationLog&, const ObservationAnnotationLog&) = default;
};

} // namespace tovik::automation
