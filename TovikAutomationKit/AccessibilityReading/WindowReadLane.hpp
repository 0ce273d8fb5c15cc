#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Reads and changes of one application's windows, which that application answers itself, kept
// off the main actor: made there, they run on the application's read lane while the main actor
// stays free, for at most a budget on the read-budget clock; made anywhere else (on that lane
// already, or a thread outside every domain) they run right where they are asked for, since no
// domain waits on them there. The work holds values and shared pointers only and never enters
// the main actor.
class WindowReadLane {
public:
    WindowReadLane() = delete;

    // What one body of reads, or one change, of a window's owner may take on its lane at most:
    // each message to it is capped below a second, and a body sends a handful of them for each
    // window it looks at.
    static constexpr double kOwnerSeconds = 5.0;

    // Whether work for `processIdentifier` asked for here goes to the application's lane.
    static bool goesToLane(std::int32_t processIdentifier) {
        return processIdentifier > 0 && platform::MainActor::isCurrent();
    }

    // "<what> of <application>", the application named by what the process seam says of it,
    // never by asking the application itself.
    static std::string subject(const std::string& what, std::int32_t processIdentifier) {
        return what + " of " +
               DetachedAXActionRunner::applicationName(DetachedAXActionRunner::CallTarget{processIdentifier, std::nullopt});
    }

    // `work`'s value or error; TovikError.timeout "<what> of <application> did not answer within
    // <seconds>s" when the application kept the lane past `seconds`.
    template <typename F, typename R = std::invoke_result_t<F&>>
    static R run(std::int32_t processIdentifier, double seconds, const std::string& what, F work) {
        if (!goesToLane(processIdentifier))
            return work();
        return ApplicationReadLane::run(processIdentifier, std::nullopt, seconds, subject(what, processIdentifier),
                                        std::move(work));
    }

    // The same for a read whose failure is an absent answer: nothing once `seconds` passed.
    template <typename F, typename R = std::invoke_result_t<F&>>
    static std::optional<R> read(std::int32_t processIdentifier, double seconds, F work) {
        if (!goesToLane(processIdentifier))
            return work();
        try {
            return ElementDetectionTimeoutRunner::runDetached(processIdentifier, std::nullopt, seconds,
                                                              ApplicationReadLane::kPendingCalls, std::move(work));
        } catch (const CaptureError& error) {
            if (error.is<CaptureError::DetectionTimedOut>())
                return std::nullopt;
            throw;
        }
    }

    // A change made through `work`, which asks the gate it is handed before each input it sends.
    // Once the caller stops waiting without the work's answer (its time-out, its cancellation),
    // `stopped(inputsAdmitted)` learns how many inputs went out before the error goes on.
    template <typename F, typename S,
              typename R = std::invoke_result_t<F&, ApplicationReadLane::DispatchGate&>>
    static R change(std::int32_t processIdentifier, double seconds, const std::string& what, F work, S stopped) {
        const auto gate = std::make_shared<ApplicationReadLane::DispatchGate>();
        if (!goesToLane(processIdentifier))
            return work(*gate);
        try {
            return ApplicationReadLane::run(processIdentifier, std::nullopt, seconds, subject(what, processIdentifier),
                                            [work = std::move(work), gate]() mutable { return work(*gate); });
        } catch (const TovikError& error) {
            if (!error.is<TovikError::Timeout>())
                throw;
            stopped(gate->close());
            throw;
        } catch (const platform::CancellationError&) {
            stopped(gate->close());
            throw;
        }
    }
};

} // namespace tovik::automation
