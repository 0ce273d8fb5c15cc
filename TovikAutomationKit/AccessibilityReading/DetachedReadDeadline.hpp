#pragma once

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/DeadlineRace.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation::detail {

// The caller's side of one blocking read handed to another thread: the read's race against its
// budget of `seconds` on `clock` and against the deadline of the desktop operation the caller
// runs for, on `deadlineClock` (the time-out answered as CaptureError::detectionTimedOut(seconds)
// either way, a result at or after either deadline counted as the time-out), plus a lock of its
// own that callers take around their admission. Shared by the waiting caller and the thread that
// runs the read.
template <typename T> class DetachedReadDeadline {
public:
    using Clock = std::shared_ptr<const ElementDetectionClock>;

    // Nothing unless `seconds` is finite and above zero. Made in the caller's task, where the
    // operation's deadline is bound.
    static std::shared_ptr<DetachedReadDeadline>
    make(double seconds, Clock clock, const Clock& deadlineClock = platform::StateWaitClock::shared()) {
        return make(seconds, std::nullopt, std::move(clock), deadlineClock);
    }

    // The same, its budget ending at `notAfter` (an instant of `clock`) if that comes first.
    static std::shared_ptr<DetachedReadDeadline>
    make(double seconds, std::optional<ElementDetectionClock::Instant> notAfter, Clock clock,
         const Clock& deadlineClock = platform::StateWaitClock::shared()) {
        if (!(seconds > 0) || !std::isfinite(seconds))
            return nullptr;
        return std::shared_ptr<DetachedReadDeadline>(new DetachedReadDeadline(
            seconds, notAfter, DetachedReadClock::boundedByOperation(std::move(clock), deadlineClock)));
    }

    double seconds() const { return seconds_; }
    // When its budget ends, on its clock.
    ElementDetectionClock::Instant deadline() const { return deadline_; }
    bool hasPassed() const { return race_->hasPassed(); }
    std::mutex& mutex() { return mutex_; }

    // Whether the read may run now: neither finished nor started, and before the deadline. A
    // claim at or after the deadline finishes with the time-out.
    bool claim() {
        std::lock_guard lock(mutex_);
        return race_->claimWork();
    }

    // The read's own result; a result at or after the deadline becomes the time-out.
    void finishChecked(T value) { race_->complete(std::move(value)); }
    void finishChecked(std::exception_ptr error) { race_->complete(std::move(error)); }
    void fail(std::exception_ptr error) { race_->resume(std::move(error)); }
    void failWithTimeout() { race_->timeOut(); }

    // Suspends until the first outcome: the read's result, the deadline on the clock (a timer
    // task) or the cancellation of the waiting task. Returns the value or rethrows the error
    // that won.
    T await() {
        return race_->await([](const auto&) -> std::optional<platform::Task<void>> { return std::nullopt; });
    }

private:
    DetachedReadDeadline(double seconds, std::optional<ElementDetectionClock::Instant> notAfter, Clock clock)
        : seconds_(seconds),
          deadline_(std::min(ElementDetectionClock::instantAfter(clock->now(), seconds),
                             notAfter.value_or(ElementDetectionClock::Instant::max()))),
          race_(DeadlineRace<T>::make(deadline_, clock,
                                      std::make_exception_ptr(CaptureError::detectionTimedOut(seconds)),
                                      DeadlineRace<T>::LateAnswers::timeOut)) {}

    const double seconds_;
    const ElementDetectionClock::Instant deadline_;
    std::mutex mutex_;
    const std::shared_ptr<DeadlineRace<T>> race_;
};

} // namespace tovik::automation::detail
