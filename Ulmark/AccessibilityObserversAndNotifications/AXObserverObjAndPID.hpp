#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Desktop/AXBackend.hpp"

namespace ulmark {

// One live native observer of the observer centre and the process it observes.
struct AXObserverObjAndPID {
    std::shared_ptr<platform::ax::Observer> observer;
    std::int32_t pid = 0;
};

} // namespace ulmark
