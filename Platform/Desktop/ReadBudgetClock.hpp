#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "Platform/Core/Concurrency/DeadlineClock.hpp"

namespace platform {

// The one clock every budget on an answer from the platform is counted on: accessibility reads
// and calls, window-server reads, capture lookups and screenshots, pasteboard reads, text
// recognition, the application inventory. It is the clock the installed backends name
// (`Backends::readBudgets`): the continuous clock in production, held still by a simulated
// desktop, so that what a simulated scene answers never depends on how soon a loaded machine
// gets to it. A budget that takes none of its own takes this one, and so a read added later is
// covered as well.
//
// A wait that pauses for the desktop to change state (activation, launch readiness, quit, hide,
// a pointer hold) is no such budget: it takes StateWaitClock, which keeps real time whatever
// this one is.
class ReadBudgetClock {
public:
    using Instant = DeadlineClock::Instant;

    ReadBudgetClock() = delete;

    // A budget's deadline together with the clock it was counted on, so that whoever checks it
    // reads that clock and no other: the read-budget clock for an instant alone (one counted from
    // `now()`), else the clock named (a test's own, or one that an operation's deadline cuts
    // short, DeadlineClock::limitedBy). A held clock and the continuous one read far apart: an
    // instant of one judged on the other passes at once or never.
    class Deadline {
    public:
        // Implicit, so that an instant counted on the read-budget clock passes as one.
        Deadline(Instant instant, std::shared_ptr<const DeadlineClock> clock = shared())
            : instant_(instant), clock_(std::move(clock)) {}

        Instant instant() const { return instant_; }
        const std::shared_ptr<const DeadlineClock>& clock() const { return clock_; }

        bool hasPassed() const { return clock_->now() >= instant_; }
        // Time left on its clock; zero once it has passed.
        std::chrono::nanoseconds remaining() const;

    private:
        Instant instant_;
        std::shared_ptr<const DeadlineClock> clock_;
    };

    // A clock that is, at every reading and every sleep, the clock bound at that moment: for
    // what is made once and outlives any binding. Never destroyed.
    static const std::shared_ptr<const DeadlineClock>& shared();
    // `shared()->now()`, for budgets that take a reading function.
    static Instant now();

    // The clock bound now: the one `exchange` holds, else the one the installed backends name,
    // else the continuous clock.
    static std::shared_ptr<const DeadlineClock> bound();

    // Binds `held` over whatever the backends name (none: the backends' own again) and answers
    // the one it replaced; for a test that moves a clock of its own for a scope.
    static std::shared_ptr<const DeadlineClock> exchange(std::shared_ptr<const DeadlineClock> held);
};

} // namespace platform
