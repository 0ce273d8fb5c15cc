#pragma once

#include <algorithm>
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

    // Sets the value unless one is set; true when it did. Allocates nothing, so the racer that
    // ends a hold whose button is down never fails to wake whoever waits for the end.
    bool resolve(T value) noexcept {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(),
                              "a held-pointer one-shot resolves in the main domain");
        if (value_)
            return false;
        value_ = std::move(value);
        // The waiter list was made with the one-shot; its turn to be woken needs nothing new.
        wakeFirst(waiters_);
        return true;
    }

private:
    struct Waiters;
    using Turn = std::shared_ptr<platform::OneShot<std::shared_ptr<Waiters>>>;

public:
    // A place in line for the value, taken before whatever the waiter then does to have it
    // resolved: taking it is the one step of a wait that may fail (its memory), so a waiter that
    // asks for an end and then waits never fails after asking. Empty once the value is set.
    class Place {
    public:
        Place() = default;
        Place(Place&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), turn_(std::move(other.turn_)) {}
        Place& operator=(Place&&) = delete;
        // A place given up unused leaves the line, or, when its turn came already, hands it on:
        // the waiters behind it still wake.
        ~Place() {
            if (!turn_ || owner_ == nullptr)
                return;
            if (turn_->isDelivered()) {
                wakeFirst(turn_->wait());
                return;
            }
            auto& turns = owner_->waiters_->turns;
            if (const auto found = std::find(turns.begin(), turns.end(), turn_); found != turns.end())
                turns.erase(found);
        }

    private:
        friend class HeldPointerOneShot;
        Place(HeldPointerOneShot* owner, Turn turn) : owner_(owner), turn_(std::move(turn)) {}
        HeldPointerOneShot* owner_ = nullptr;
        Turn turn_;
    };

    [[nodiscard]] Place line() {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(),
                              "a held-pointer one-shot is awaited in the main domain");
        if (value_)
            return Place();
        auto turn = platform::OneShot<std::shared_ptr<Waiters>>::make();
        waiters_->turns.push_back(turn);
        return Place(this, std::move(turn));
    }

    // The value, at once when set, otherwise once `resolve` has set it; allocates nothing. The
    // value lives as long as the one-shot.
    const T& await(Place place) {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(),
                              "a held-pointer one-shot is awaited in the main domain");
        if (const Turn turn = std::exchange(place.turn_, nullptr)) {
            const std::shared_ptr<Waiters> later = turn->wait();
            wakeFirst(later);
        }
        return *value_;
    }

    // `line` and `await` in one.
    const T& wait() { return await(line()); }

private:
    // The waiters still to wake, first in line at the front.
    struct Waiters {
        std::deque<Turn> turns;
    };

    // Hands the rest of the line to the first waiter, who wakes the next once it is back in the
    // main domain. Neither step allocates: the line is passed on, not copied.
    static void wakeFirst(const std::shared_ptr<Waiters>& waiters) noexcept {
        if (waiters->turns.empty())
            return;
        const Turn first = waiters->turns.front();
        waiters->turns.pop_front();
        first->deliver(waiters);
    }

    std::optional<T> value_;
    std::shared_ptr<Waiters> waiters_ = std::make_shared<Waiters>();
};

} // namespace tovik::automation
