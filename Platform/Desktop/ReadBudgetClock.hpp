#pragma once

#include <memory>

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
