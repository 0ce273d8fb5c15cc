/*
 * Makes one capture attempt and gives up on it when a stop is requested or the deadline passes.
 * Three tasks, for the capture, the stop signal and the deadline, report to one shared
 * continuation, and the attempt acts on the result it yields. Whatever the outcome, all three are
 * then cancelled, and a capture whose result was not taken is handed over for retirement. While
 * such a capture is still retiring, a further attempt fails instead of starting a second one
 * beside it.
 */
#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureAttemptContinuation.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using AttemptOutcome = std::variant<WatchCaptureSession::CaptureAttemptResult, std::exception_ptr>;

// A stop or deadline task that ended: stopped, unless it was cancelled meanwhile.
AttemptOutcome stopUnlessAttemptCancelled() {
    if (platform::isCancelled())
        return std::make_exception_ptr(platform::CancellationError());
    return WatchCaptureSession::CaptureAttemptResult::stopRequested();
}

WatchCaptureSession::CaptureAttemptResult attemptResultOrThrow(const AttemptOutcome& outcome) {
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    return std::get<WatchCaptureSession::CaptureAttemptResult>(outcome);
}

} // namespace

WatchCaptureSession::CaptureAttemptResult WatchCaptureSession::captureFrameOrStop(std::uint64_t deadlineNs) {
    return platform::MainActor::run([&]() -> CaptureAttemptResult {
        // Stop and deadline are checked before the retiring captures, so a session that is ending
        // gets a plain stop and not the error below.
        if (stopSignal_->isRequested())
            return CaptureAttemptResult::stopRequested();
        const std::uint64_t now = clock_->nowNanoseconds();
        if (now >= deadlineNs)
            return CaptureAttemptResult::stopRequested();
        if (!retiringCaptureTasks_.empty())
            throw TovikError::captureFailed(
                "A previous capture request is still retiring after cancellation");

        // Shared with the tasks, because a losing task may still resume it after this call has
        // returned.
        const auto continuation = std::make_shared<WatchCaptureAttemptContinuation>();
        // The capture works on copies, so a capture that loses the race never holds the session.
        auto capture = platform::Task<CaptureAttemptCompletion>::start([provider = frameProvider_,
                                                                        clock = clock_, continuation] {
            // A placeholder that either the try or the catch replaces. It must not reach the
            // reader, since rethrowing a null exception pointer is undefined.
            AttemptOutcome outcome = std::exception_ptr();
            try {
                auto captured = provider.captureFrame();
                outcome = CaptureAttemptResult::frame(std::move(captured.frame), std::move(captured.warning));
            } catch (...) {
                // The error travels as a value, so a failed capture also gets a finishing time and
                // is held to the deadline like a frame.
                outcome = platform::normalizeError(std::current_exception());
            }
            CaptureAttemptCompletion completion{std::move(outcome), clock->nowNanoseconds()};
            continuation->resume(CaptureAttemptRaceResult::capture(completion));
            return completion;
        });
        auto stop = platform::Task<void>::start([signal = stopSignal_, continuation] {
            platform::MainActor::run([&] {
                signal->wait();
                continuation->resume(CaptureAttemptRaceResult::stop(stopUnlessAttemptCancelled()));
            });
        });
        // The wait is measured from the reading taken above, which was already found to lie before
        // the deadline, so it is at least 1 ns.
        auto deadline = platform::Task<void>::start(
            [clock = clock_, continuation,
             wait = WatchCaptureMonotonicClock::flooredDifference(deadlineNs, now)] {
                platform::MainActor::run([&] {
                    try {
                        clock->sleep(wait);
                    } catch (...) {
                        // A sleep that throws, as it does on cancellation, reports its error
                        // through the race and does not pass for a deadline reached.
                        continuation->resume(CaptureAttemptRaceResult::deadline(
                            platform::normalizeError(std::current_exception())));
                        return;
                    }
                    continuation->resume(CaptureAttemptRaceResult::deadline(stopUnlessAttemptCancelled()));
                });
            });

        bool consumed = false;
        // Called on both ways out. Cancelling does not wait for the capture to end, so one that
        // did not deliver the result is kept track of as retiring.
        const auto settle = [&] {
            capture.cancel();
            stop.cancel();
            deadline.cancel();
            if (!consumed)
                retireCaptureTask(capture);
        };
        try {
            const CaptureAttemptRaceResult race = continuation->wait();
            // Cancellation of the caller outranks whoever won. It is checked before the result is
            // taken, so even a capture that won is then retired.
            platform::checkCancellation();
            // Stands for a late capture as well as for a stop or deadline that won. With a
            // deadline of 5,000, a capture finished at 4,999 counts and one at 5,000 leaves this
            // value, even if it failed.
            CaptureAttemptResult result = CaptureAttemptResult::stopRequested();
            if (const auto* won = race.as<CaptureAttemptRaceResult::Capture>()) {
                // Set before the outcome is opened, because that may throw the capture's error,
                // and the handler must not retire a capture that has already reported.
                consumed = true;
                // A frame that arrives at or after the deadline came too late.
                if (won->completion.finishedAtNs < deadlineNs)
                    result = attemptResultOrThrow(won->completion.result);
            } else if (const auto* stopped = race.as<CaptureAttemptRaceResult::Stop>()) {
                // Called only for the error it may throw; a normal outcome is the stop already
                // held in the result.
                attemptResultOrThrow(stopped->result);
            } else if (const auto* timedOut = race.as<CaptureAttemptRaceResult::Deadline>()) {
                attemptResultOrThrow(timedOut->result);
            }
            settle();
            return result;
        } catch (...) {
            settle();
            throw;
        }
    });
}

} // namespace tovik::automation
