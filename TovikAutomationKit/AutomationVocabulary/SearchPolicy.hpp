#pragma once

namespace tovik::automation {

// How generous the bounds of a live accessibility search are. Not coded: it never travels.
enum class SearchPolicy {
    // The bounds of normal operation.
    balanced,
    // Wider bounds for diagnosis.
    debug,
};

} // namespace tovik::automation
