#pragma once

#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/DeadlineRace.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

// The race of one detection read against its time-out: a deadline `seconds` after now, the
// time-out answered as CaptureError::detectionTimedOut(seconds), and an answer at or after the
// deadline counted as the time-out. The time-out is a budget on an answer from the platform,
// counted on the read-budget clock, which a simulated desktop and a held host keep still; the
// request the work serves has a deadline of its own in real time (desktopOperationDeadline), past
// which nobody waits for the work. So the race also ends at that deadline, judged on the clock it
// was counted on: a hung application is answered by the request's deadline on a held host too.
// Made in the caller's task, which is where the request's deadline is bound.
template <typename Result> class ElementDetectionDeadline : public DeadlineRace<Result> {
public:
    using Instant = ElementDetectionClock::Instant;
    using Clock = std::shared_ptr<const ElementDetectionClock>;
    using Continuation = typename DeadlineRace<Result>::Continuation;

    // Throws CaptureError::detectionTimedOut(seconds) unless `seconds` is greater than zero and
    // finite. A time-out beyond what the clock can hold gives a deadline that never comes. The
    // request's deadline is an instant of `deadlineClock`.
    explicit ElementDetectionDeadline(double seconds, Clock clock = platform::ReadBudgetClock::shared(),
                                      const Clock& deadlineClock = platform::StateWaitClock::shared())
        : ElementDetectionDeadline(seconds, clock->now(), clock, deadlineClock) {}

    // The same counted from `start`, an instant read from `clock` earlier.
    ElementDetectionDeadline(double seconds, Instant start, Clock clock,
                             const Clock& deadlineClock = platform::StateWaitClock::shared())
        : DeadlineRace<Result>(deadlineAfter(seconds, start),
                               DetachedReadClock::boundedByOperation(std::move(clock), deadlineClock),
                               std::make_exception_ptr(CaptureError::detectionTimedOut(seconds)),
                               DeadlineRace<Result>::LateAnswers::timeOut),
          seconds_(seconds) {}

    static std::shared_ptr<ElementDetectionDeadline>
    make(double seconds, Clock clock = platform::ReadBudgetClock::shared(),
         const Clock& deadlineClock = platform::StateWaitClock::shared()) {
        return std::make_shared<ElementDetectionDeadline>(seconds, std::move(clock), deadlineClock);
    }
    static std::shared_ptr<ElementDetectionDeadline>
    make(double seconds, Instant start, Clock clock,
         const Clock& deadlineClock = platform::StateWaitClock::shared()) {
        return std::make_shared<ElementDetectionDeadline>(seconds, start, std::move(clock), deadlineClock);
    }

    double seconds() const { return seconds_; }

    // Registers the waiting caller; one whose race is already decided is resumed at once with
    // the outcome that decided it.
    void install(Continuation continuation) { this->setContinuation(std::move(continuation)); }

private:
    static Instant deadlineAfter(double seconds, Instant start) {
        if (!(seconds > 0) || !std::isfinite(seconds))
            throw CaptureError::detectionTimedOut(seconds);
        return ElementDetectionClock::instantAfter(start, seconds);
    }

    const double seconds_;
};

} // namespace tovik::automation
