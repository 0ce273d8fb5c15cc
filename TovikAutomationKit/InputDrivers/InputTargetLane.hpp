#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// The reads and presses of one input (a click, a scroll, a hotkey) that an application answers
// itself, made on that application's read lane and never on the calling thread, which may hold
// the main actor: a hung application keeps only its own lane busy while every other request is
// answered, and the input ends at its time-out (or the request's deadline) saying whether
// anything went out. The work holds values and shared pointers only, since it may outlive its
// caller, and never enters the main actor.
class InputTargetLane {
public:
    InputTargetLane() = delete;

    using Gate = ApplicationReadLane::DispatchGate;

    // How long one input's reads and presses of one application may keep it waiting.
    static constexpr double kSeconds = 10.0;
    static constexpr const char* kRetryHint = "Retry once the application answers again.";
    static constexpr const char* kObserveHint = "Observe the target before retrying this input.";

    // `work(gate)`'s value or error, run on the lane of `processIdentifier` (its generation
    // `processStartIdentity`, read from the pid when none is given). `work` passes `gate` (see
    // `admit`) before every input it sends. When the application does not answer in time:
    // with nothing through the gate, the retry-safe refusal "<action> timed out before input.";
    // after input, the indeterminate failure "<action> timed out after dispatch started." with
    // the inputs that went out. A cancelled caller after input gets the indeterminate failure
    // "<action> was cancelled after dispatch started.", before input the cancellation itself.
    // Work left behind runs on as a cancelled task: the cancellation checks of the drivers it
    // calls stop it before their next input.
    template <typename F, typename R = std::invoke_result_t<F, Gate&>>
    static R run(std::int32_t processIdentifier, std::optional<std::uint64_t> processStartIdentity,
                 const std::string& action, F work, double seconds = kSeconds) {
        const auto abandoned = std::make_shared<std::stop_source>();
        return ApplicationReadLane::gated(
            processIdentifier, processStartIdentity, seconds,
            [abandoned, work = std::move(work)](const std::shared_ptr<Gate>& gate) mutable -> R {
                const platform::detail::ScopedTaskContext cancellable(
                    {abandoned->get_token(), platform::detail::currentTaskContext().locals});
                return work(*gate);
            },
            [&](std::int64_t sent, const std::exception_ptr& cancellation) -> R {
                abandoned->request_stop();
                if (cancellation) {
                    if (sent < 1)
                        std::rethrow_exception(cancellation);
                    throw DesktopActionFailure::indeterminate(
                        DesktopActionOutcome::Route::local, std::nullopt,
                        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                        DesktopActionOutcome::DispatchUnitCount::make(sent),
                        action + " was cancelled after dispatch started.", kObserveHint, std::nullopt);
                }
                const std::string cause = ApplicationReadLane::timedOut(
                                              "Application PID " + platform::text::describe(processIdentifier), seconds)
                                              .localizedDescription();
                if (sent < 1)
                    throw DesktopActionFailure::preDispatchRefusal(
                        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
                        action + " timed out before input.", kRetryHint, cause, std::nullopt);
                throw DesktopActionFailure::indeterminate(
                    DesktopActionOutcome::Route::local, std::nullopt,
                    DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                    DesktopActionOutcome::DispatchUnitCount::make(sent), action + " timed out after dispatch started.",
                    kObserveHint, cause);
            });
    }

    // For work on a lane, right before one input: throws CancellationError once its caller has
    // stopped waiting, so that nothing goes out that nobody will account for.
    static void admit(Gate* gate) {
        if (gate)
            gate->pass();
    }
};

} // namespace tovik::automation
