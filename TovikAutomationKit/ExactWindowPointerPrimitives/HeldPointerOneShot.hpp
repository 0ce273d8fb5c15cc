#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Precondition.hpp"

namespace tovik::automation {

// A value resolved once, in the main domain, by whichever of a hold's racers comes first (the
// hold task, a release, the watchdog, a cancelled caller). Waiting is a suspension point that
// cancellation does not end: a waiter keeps waiting until the value is set. Waiters resume in
// the order they began waiting: each one, back in the main domain, wakes the next, so the domain
// is entered in that order too. Shared by its users through `std::shared_ptr`.
template <typename T> class HeldPointerOneShot {
public:
    HeldPointerOneShot() = default;
    HeldPointerOneShot(const HeldPointerOneShot&) = delete;
    HeldPointerOneShot& operator=(const HeldPointerOneShot&) = delete;

    const std::optional<T>& value() const { return value_; }

    // Sets the value unless one is set; true when it did.
    bool resolve(T value) {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(),
                              "a held-pointer one-shot resolves in the main domain");
        if (value_)
            return false;
        value_ = std::move(value);
        auto waiting = std::make_shared<Waiters>();
        waiting->turns.swap(waiters_.turns);
        wakeFirst(waiting);
        return true;
    }

    // The value, at once when set, otherwise once `resolve` has set it.
    T wait() {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(),
                              "a held-pointer one-shot is awaited in the main domain");
        if (value_)
            return *value_;
        auto turn = platform::OneShot<std::shared_ptr<Waiters>>::make();
        waiters_.turns.push_back(turn);
        const std::shared_ptr<Waiters> later = turn->wait();
        wakeFirst(later);
        return *value_;
    }

private:
    struct Waiters;
    using Turn = std::shared_ptr<platform::OneShot<std::shared_ptr<Waiters>>>;
    // The waiters still to wake, first in line at the front.
    struct Waiters {
        std::deque<Turn> turns;
    };

    static void wakeFirst(const std::shared_ptr<Waiters>& waiters) {
        if (waiters->turns.empty())
            return;
        const Turn first = waiters->turns.front();
        waiters->turns.pop_front();
        first->deliver(waiters);
    }

    std::optional<T> value_;
    Waiters waiters_;
};

} // namespace tovik::automation
