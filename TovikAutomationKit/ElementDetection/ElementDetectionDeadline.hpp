#pragma once

#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "TovikAutomationKit/ElementDetection/DeadlineRace.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

// The race of one detection read against its time-out: a deadline `seconds` after now, the
// time-out answered as CaptureError::detectionTimedOut(seconds), and an answer at or after the
// deadline counted as the time-out.
template <typename Result> class ElementDetectionDeadline : public DeadlineRace<Result> {
public:
    using Instant = ElementDetectionClock::Instant;
    using Continuation = typename DeadlineRace<Result>::Continuation;

    // Throws CaptureError::detectionTimedOut(seconds) unless `seconds` is greater than zero and
    // finite. A time-out beyond what the clock can hold gives a deadline that never comes.
    explicit ElementDetectionDeadline(double seconds, std::shared_ptr<const ElementDetectionClock> clock =
                                                          platform::ReadBudgetClock::shared())
        : ElementDetectionDeadline(seconds, clock->now(), clock) {}

    // The same counted from `start`, an instant read from `clock` earlier.
    ElementDetectionDeadline(double seconds, Instant start,
                             std::shared_ptr<const ElementDetectionClock> clock)
        : DeadlineRace<Result>(deadlineAfter(seconds, start), std::move(clock),
                               std::make_exception_ptr(CaptureError::detectionTimedOut(seconds)),
                               DeadlineRace<Result>::LateAnswers::timeOut),
          seconds_(seconds) {}

    static std::shared_ptr<ElementDetectionDeadline> make(
        double seconds, std::shared_ptr<const ElementDetectionClock> clock = platform::ReadBudgetClock::shared()) {
        return std::make_shared<ElementDetectionDeadline>(seconds, std::move(clock));
    }
    static std::shared_ptr<ElementDetectionDeadline>
    make(double seconds, Instant start, std::shared_ptr<const ElementDetectionClock> clock) {
        return std::make_shared<ElementDetectionDeadline>(seconds, start, std::move(clock));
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
