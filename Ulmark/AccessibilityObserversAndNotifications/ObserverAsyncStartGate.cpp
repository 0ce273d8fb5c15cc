/*
 * Lets a single waiter through in whichever order open() and wait() come: both decide under
 * `lock_`, so wait() either sees `isOpen_` or leaves a waiter for open() to find.
 */
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverAsyncStartGate.hpp"

#include "Platform/Core/Precondition.hpp"

namespace ulmark {

void ObserverAsyncStartGate::open() {
    std::shared_ptr<platform::OneShot<bool>> waiter;
    {
        std::lock_guard guard(lock_);
        isOpen_ = true;
        waiter = std::move(waiter_);
    }
    // Delivered outside the lock. A second open() finds no waiter here and does nothing.
    if (waiter) waiter->deliver(true);
}

void ObserverAsyncStartGate::wait() {
    std::shared_ptr<platform::OneShot<bool>> waiter;
    {
        std::lock_guard guard(lock_);
        if (isOpen_) return;
        PLATFORM_PRECONDITION(!waiter_, "a start gate is waited on by its own launch only");
        waiter = platform::OneShot<bool>::make();
        waiter_ = waiter;
    }
    waiter->wait();
}

bool ObserverAsyncStartGate::isOpen() const {
    std::lock_guard guard(lock_);
    return isOpen_;
}

} // namespace ulmark
