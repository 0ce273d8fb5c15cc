#pragma once

#include <cstdint>

namespace ulmark {

// The process generation (the kernel's unique identity of the process) for which the observer
// centre holds a process's observer.
struct ObserverGeneration {
    std::uint64_t startIdentity = 0;
    friend bool operator==(const ObserverGeneration&, const ObserverGeneration&) = default;
};

} // namespace ulmark
