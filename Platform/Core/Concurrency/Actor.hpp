#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "Platform/Core/ScopeExit.hpp"

namespace platform {

// An exclusive domain: the state of an actor-like object is touched only by code that runs
// inside its domain. A thread is inside at most one domain at a time; entering another one
// releases the current one first, and every suspension point (task sleep, one-shot and
// deadline waits, task joins, queue `sync`) releases the domain while it waits and enters it
// again afterwards. So work inside a domain interleaves only at suspension points, and two
// domains can never deadlock on each other. Entry is first come, first served.
class Actor {
public:
    Actor() = default;
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;
    ~Actor();

    // Runs `fn` inside this domain on the calling thread and returns its value. Already inside,
    // `fn` simply runs; otherwise the caller's current domain is released while this one is
    // waited for and held, and entered again before returning (also when `fn` throws).
    template <typename F> std::invoke_result_t<F> run(F&& fn) {
        Actor* previous = current();
        if (previous == this)
            return std::forward<F>(fn)();
        if (previous)
            previous->leave();
        enter();
        ScopeExit restore([this, previous]() noexcept {
            leave();
            if (previous)
                previous->enter();
        });
        return std::forward<F>(fn)();
    }

    // Whether the calling thread is inside this domain.
    bool isCurrent() const noexcept { return current() == this; }

    // The domain the calling thread is inside, if any.
    static Actor* current() noexcept;

private:
    friend class DomainSuspension;

    void enter() noexcept;
    void leave() noexcept;

    std::mutex mutex_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    bool held_ = false;
};

// Leaves the calling thread's domain for the lifetime of the object and enters it again at the
// end: what every suspension point does around its wait.
class DomainSuspension {
public:
    DomainSuspension() noexcept;
    DomainSuspension(const DomainSuspension&) = delete;
    DomainSuspension& operator=(const DomainSuspension&) = delete;
    ~DomainSuspension();

private:
    Actor* domain_;
};

} // namespace platform
