#pragma once

#include <cstdint>

namespace tovik::automation {

// How one focus run proceeds.
struct FocusOptions {
    double timeout = 0;          // seconds of verification per attempt
    std::int64_t retryCount = 0; // attempts; below 1 the run fails before the first
    bool switchSpace = false;
    bool bringToCurrentSpace = false; // takes precedence over `switchSpace`
};

} // namespace tovik::automation
