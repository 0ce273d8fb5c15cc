#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Work that an application answers itself (its accessibility tree, its presses) made on the
// application's read lane, the worker lane of its process generation, and never on the calling
// thread, which may hold the main actor: the caller suspends until the work answers, its time-out
// passes on the read-budget clock, or the request's deadline passes. A hung application keeps
// only its own lane busy, and every other application is still answered. The work holds values
// and shared pointers only (it may outlive its caller) and never enters the main actor, which
// its caller may be waiting in.
class ApplicationReadLane {
public:
    ApplicationReadLane() = delete;

    // How many calls into one generation may wait on its lane: beyond them a call is refused at
    // once, as its time-out, rather than queued behind calls that do not come back.
    static constexpr std::int64_t kPendingCalls = 2;

    // `work`'s value or error, run on the lane of `processIdentifier` (the generation of
    // `processStartIdentity`, read from the pid when none is given). Throws TovikError.timeout
    // "<subject> did not answer within <seconds>s" when the application did not answer in time,
    // and `laneFull(subject)` at once when the lane already holds its `kPendingCalls`.
    template <typename F, typename R = std::invoke_result_t<F>>
    static R run(std::int32_t processIdentifier, std::optional<std::uint64_t> processStartIdentity,
                 double seconds, const std::string& subject, F work) {
        try {
            return ElementDetectionTimeoutRunner::runDetached(
                processIdentifier, processStartIdentity, seconds, kPendingCalls, std::move(work),
                DetachedReadDefaults::pool(), DetachedReadDefaults::clock(), platform::StateWaitClock::shared(),
                std::make_exception_ptr(laneFull(subject)));
        } catch (const CaptureError& error) {
            if (!error.is<CaptureError::DetectionTimedOut>())
                throw;
            throw timedOut(subject, seconds);
        }
    }

    class DispatchGate;

    // `work(gate)`'s value or error, run on the lane as by `run`, `gate` a fresh `DispatchGate`
    // that the work passes before each input it sends. When the caller stops waiting without the
    // work's answer, the gate closes and `stopped(inputsAdmitted, cancellation)` answers instead,
    // by its value or its error: `cancellation` is the caller's CancellationError, or null when
    // the application did not answer within `seconds`. Work left behind sends nothing more.
    template <typename F, typename S,
              typename R = std::invoke_result_t<F&, const std::shared_ptr<DispatchGate>&>>
    static R gated(std::int32_t processIdentifier, std::optional<std::uint64_t> processStartIdentity,
                   double seconds, F work, S stopped) {
        const auto gate = std::make_shared<DispatchGate>();
        std::exception_ptr cancellation;
        try {
            return ElementDetectionTimeoutRunner::runDetached(
                processIdentifier, processStartIdentity, seconds, kPendingCalls,
                [gate, work = std::move(work)]() mutable -> R { return work(gate); });
        } catch (const CaptureError& error) {
            if (!error.is<CaptureError::DetectionTimedOut>())
                throw;
        } catch (const platform::CancellationError&) {
            cancellation = std::current_exception();
        }
        return stopped(gate->close(), cancellation);
    }

    // A read refused at once, nothing asked of the application, because its lane already holds
    // the calls that wait for it: a time-out that says so, as retry-safe as one.
    static TovikError laneFull(const std::string& subject) {
        return TovikError::timeout(fmt::format("{} could not be read: {} earlier requests are still waiting for the "
                                               "application to answer, so this one was refused at once. Try again "
                                               "once they have ended.",
                                               subject, kPendingCalls));
    }

    // "<subject> did not answer within <seconds>s", the seconds with two decimals.
    static TovikError timedOut(const std::string& subject, double seconds) {
        return TovikError::timeout(fmt::format("{} did not answer within {:.2f}s", subject, seconds));
    }

    // Whether an input that work on a lane is about to send still goes out: the caller closes the
    // gate once its wait has ended without the work's answer (a time-out, a cancellation), and
    // from then on nothing more is sent; an input that passed the gate before counts as sent,
    // whatever became of it. So the caller knows whether anything was dispatched. Shared by the
    // caller and the work.
    class DispatchGate {
    public:
        // Before each input: true while the caller still waits.
        bool admit() {
            std::lock_guard guard(lock_);
            if (closed_)
                return false;
            ++admitted_;
            return true;
        }
        // Before each input, for work whose inputs end where they are refused: throws
        // CancellationError, nothing sent, once the caller stopped waiting.
        void pass() {
            if (!admit())
                throw platform::CancellationError();
        }
        // The caller's, once it stopped waiting: the inputs admitted so far, none after.
        std::int64_t close() {
            std::lock_guard guard(lock_);
            closed_ = true;
            return admitted_;
        }

    private:
        std::mutex lock_;
        bool closed_ = false;
        std::int64_t admitted_ = 0;
    };
};

} // namespace tovik::automation
