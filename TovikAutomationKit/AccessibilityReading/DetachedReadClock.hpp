#pragma once

#include <memory>
#include <optional>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

namespace tovik::automation {

// The clock a detached read races its budget on. The budget is a budget on an answer from the
// platform, counted on the read-budget clock, which a simulated desktop and a held host keep
// still; the operation the read serves has a deadline of its own in real time (a request's,
// desktopOperationDeadline; a dialog operation's), past which nobody waits for the read. So the
// read's clock is its budget's clock cut short at those deadlines: the read ends at the earlier
// of the two, each judged on the clock it was counted on, and an application that never answers
// is answered by the operation's deadline on a held host too. Made in the caller's task, which
// is where the operation's deadline is bound.
class DetachedReadClock {
public:
    using Clock = std::shared_ptr<const ElementDetectionClock>;

    DetachedReadClock() = delete;

    // `budget` cut short at the deadline of the desktop operation the calling task runs for, an
    // instant of `deadlineClock`; `budget` itself when none is bound.
    static Clock boundedByOperation(Clock budget,
                                    const Clock& deadlineClock = platform::StateWaitClock::shared());

    // `budget` cut short at `limit`, an instant of `limitClock`; `budget` itself for none or a
    // limit that never comes.
    static Clock bounded(Clock budget, const std::optional<platform::Deadline>& limit,
                         const Clock& limitClock);
};

} // namespace tovik::automation
