#pragma once

#include <condition_variable>
#include <mutex>

#include "Platform/Core/Concurrency/Deadline.hpp"

namespace platform {

// A flag that is set once and stays set; waiting for it is a suspension point.
class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    bool isSet() const;

    // True once set; false when `deadline` passes first. Not interrupted by cancellation.
    bool wait(const Deadline& deadline = Deadline::never());

private:
    mutable std::mutex mutex_;
    std::condition_variable signal_;
    bool set_ = false;
};

} // namespace platform
