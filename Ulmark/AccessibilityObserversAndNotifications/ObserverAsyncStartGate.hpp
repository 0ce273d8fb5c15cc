#pragma once

#include <memory>
#include <mutex>

#include "Platform/Core/Concurrency/OneShot.hpp"

namespace ulmark {

// Holds a launched task back until whoever launched it has recorded the work, so the work's
// outcome always finds its record. One gate per launch, waited on by that launch's task only.
// Shared between threads.
class ObserverAsyncStartGate {
public:
    ObserverAsyncStartGate() = default;
    ObserverAsyncStartGate(const ObserverAsyncStartGate&) = delete;
    ObserverAsyncStartGate& operator=(const ObserverAsyncStartGate&) = delete;

    // Any thread; opening twice is harmless.
    void open();
    // Returns once the gate is open (a suspension point), at once when it already is.
    void wait();

    bool isOpen() const;

private:
    mutable std::mutex lock_;
    bool isOpen_ = false;
    std::shared_ptr<platform::OneShot<bool>> waiter_;
};

} // namespace ulmark
