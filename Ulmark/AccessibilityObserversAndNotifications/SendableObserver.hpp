#pragma once

#include <memory>

#include "Platform/Desktop/AXBackend.hpp"

namespace ulmark {

// A native observer in the form in which it crosses threads.
struct SendableObserver {
    std::shared_ptr<platform::ax::Observer> value;

    // The same observer object.
    friend bool operator==(const SendableObserver&, const SendableObserver&) = default;
};

} // namespace ulmark
