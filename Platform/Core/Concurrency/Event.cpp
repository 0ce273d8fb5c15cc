/*
 * Sets, reads and waits share one mutex, and setting the flag wakes every waiter.
 */
#include "Platform/Core/Concurrency/Event.hpp"

#include "Platform/Core/Concurrency/Suspension.hpp"

namespace platform {

void Event::set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    signal_.notify_all();
}

bool Event::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool Event::wait(const Deadline& deadline) {
    // `false` keeps cancellation from ending the wait, so anything but `ready` is a timeout.
    return detail::suspendUntil(mutex_, signal_, deadline, false, [this] { return set_; }) ==
           detail::WakeReason::ready;
}

} // namespace platform
