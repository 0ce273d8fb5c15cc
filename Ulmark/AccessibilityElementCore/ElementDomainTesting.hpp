#pragma once

#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"

namespace ulmark::testing {

// Runs `body` on the calling thread, which must be outside every domain, as the system's read
// lanes are when they read elements: a test asks the applications of its desktop from there,
// never from the main domain, where one that hangs would hold up every other request.
template <typename Body> decltype(auto) outsideEveryDomain(Body&& body) {
    PLATFORM_PRECONDITION(platform::Actor::current() == nullptr, "the test reads outside every domain");
    return std::forward<Body>(body)();
}

// Runs `body` on a thread outside every domain and waits for it, from wherever the caller is: a
// test whose observers live in the main domain changes its desktop from there this way, the
// domain free for other work while it waits. `body` may capture by reference: it has ended
// before this returns.
template <typename Body> auto offTheCallersDomain(Body body) {
    using Result = std::invoke_result_t<Body&>;
    if constexpr (std::is_void_v<Result>) {
        platform::Task<bool>::detached([&body] {
            body();
            return true;
        }).value();
    } else {
        return platform::Task<Result>::detached([&body] { return body(); }).value();
    }
}

// Moves a desktop's read-budget clock past a budget of `seconds` counted from `start`, once the
// budget's timer sleeps on it: a read waiting on an application that hangs then ends as its
// budget says, without the test waiting for any real time.
inline void passReadBudget(const std::shared_ptr<platform::ManualDeadlineClock>& clock,
                           platform::DeadlineClock::Instant start, double seconds) {
    clock->waitForSleeperAt(platform::DeadlineClock::instantAfter(start, seconds));
    clock->advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

// Hangs process `pid` of `desktop` for the scope; at its end releases it and waits until the
// reads it held have ended, so that no read left behind reaches the next test, which meets the
// same process ids.
class ScopedHang {
public:
    ScopedHang(platform::sim::Desktop& desktop, std::int32_t pid) : desktop_(desktop), pid_(pid) {
        desktop_.setHung(pid_, true);
    }
    ~ScopedHang() {
        desktop_.setHung(pid_, false);
        BoundedApplicationRead::waitUntilNoneUnderWay(pid_);
    }
    ScopedHang(const ScopedHang&) = delete;
    ScopedHang& operator=(const ScopedHang&) = delete;

private:
    platform::sim::Desktop& desktop_;
    std::int32_t pid_;
};

} // namespace ulmark::testing
