#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureEnginePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CategoryLogger.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureAPI.hpp"
#include "TovikAutomationKit/AutomationVocabulary/RetryHandler.hpp"

namespace tovik::automation {

// Tries a capture with one engine at a time, in order: a transient ScreenCaptureKit denial gets
// one more attempt with the same engine after a pause, any other failure moves on to the next
// engine, and cancellation stops at once. The error that ends a run is the cancellation error
// or the last attempt's, unchanged. An immutable value; every run keeps its state in its own
// call, runs in the main domain and suspends (never blocks) in its attempts and its pause.
class ScreenCaptureFallbackRunner {
public:
    // Told after every attempt: the operation, the engine, the attempt's seconds (0 for a
    // failure), whether it succeeded and its error. Called in the main domain.
    using Observer = std::function<void(const std::string& operationName, ScreenCaptureAPI api, double duration,
                                        bool succeeded, std::exception_ptr error)>;

    // `apis`, the base order, must not be empty. `pause` waits before a transient retry and
    // `clock` times the attempts; tests pass their own.
    explicit ScreenCaptureFallbackRunner(
        std::vector<ScreenCaptureAPI> apis, Observer observer = nullptr, RetrySleeper pause = RetryHandler::taskSleeper(),
        std::shared_ptr<const ElementDetectionClock> clock = ElementDetectionClock::continuous());

    const std::vector<ScreenCaptureAPI>& apis() const { return apis_; }
    const Observer& observer() const { return observer_; }

    // The engines one capture tries: the one engine `modern` or `legacy` names, or for `auto`
    // the base order, ScreenCaptureKit moved first while the task prefers it.
    std::vector<ScreenCaptureAPI> apis(CaptureEnginePreference preference) const;

    // Runs `attempt` with the engines of `apis` (absent: the base order; a given list must not
    // be empty) and returns the first success.
    template <typename T>
    T run(const std::string& operationName, const CategoryLogger& logger, const std::string& correlationId,
          const std::optional<std::vector<ScreenCaptureAPI>>& apis,
          const std::function<T(ScreenCaptureAPI)>& attempt) const {
        std::optional<T> value;
        runAttempts(operationName, logger, correlationId, apis,
                    [&](ScreenCaptureAPI api) { value.emplace(attempt(api)); }, nullptr);
        return std::move(*value);
    }

    // The same for a capture, whose result records the engine that made it and why an earlier
    // engine was given up.
    CaptureResult runCapture(const std::string& operationName, const CategoryLogger& logger,
                             const std::string& correlationId, const std::optional<std::vector<ScreenCaptureAPI>>& apis,
                             const std::function<CaptureResult(ScreenCaptureAPI)>& attempt) const;

private:
    // The engine whose attempt succeeded; `fallbackReason`, when given, receives the reason of
    // the last engine given up.
    ScreenCaptureAPI runAttempts(const std::string& operationName, const CategoryLogger& logger,
                                 const std::string& correlationId,
                                 const std::optional<std::vector<ScreenCaptureAPI>>& apis,
                                 const std::function<void(ScreenCaptureAPI)>& attempt,
                                 std::optional<std::string>* fallbackReason) const;

    std::vector<ScreenCaptureAPI> apis_;
    Observer observer_;
    RetrySleeper pause_;
    std::shared_ptr<const ElementDetectionClock> clock_;
};

} // namespace tovik::automation
