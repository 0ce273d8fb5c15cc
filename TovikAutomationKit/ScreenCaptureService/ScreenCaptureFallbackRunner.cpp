/*
 * Runs one capture operation over a list of engines until an attempt succeeds, turning each
 * attempt's exception into a value so that the loop can choose between retry, next engine and
 * giving up. The typed entry points wrap their attempt in a lambda that stores the result, and
 * share a single loop that knows only success or failure. The loop reports to the logger and the
 * observer as it goes, and leaves either by returning the successful engine or by throwing.
 */
#include "Platform/Core/LoggedError.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureFallbackRunner.hpp"

#include <chrono>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureExecutionContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureKitTransientError.hpp"

namespace tovik::automation {

namespace {

using API = ScreenCaptureAPI;

// A null result means success. Keeping the exception as a pointer lets the caller inspect it, hand
// it to the observer and later rethrow the same object.
std::exception_ptr fallbackAttemptFailure(const std::function<void(API)>& attempt, API api) {
    try {
        attempt(api);
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

bool isFallbackCancellation(const std::exception_ptr& error) {
    return platform::errorAs<platform::CancellationError>(error) != nullptr;
}

} // namespace

ScreenCaptureFallbackRunner::ScreenCaptureFallbackRunner(std::vector<ScreenCaptureAPI> apis, Observer observer,
                                                         RetrySleeper pause,
                                                         std::shared_ptr<const ElementDetectionClock> clock)
    : apis_(std::move(apis)), observer_(std::move(observer)), pause_(std::move(pause)), clock_(std::move(clock)) {
    // Tests the member, since the parameter has already been moved from.
    PLATFORM_PRECONDITION(!apis_.empty(), "a capture fallback runner needs at least one engine");
}

std::vector<ScreenCaptureAPI> ScreenCaptureFallbackRunner::apis(CaptureEnginePreference preference) const {
    switch (preference) {
    case CaptureEnginePreference::modern:
        return {API::modern};
    case CaptureEnginePreference::legacy:
        return {API::legacy};
    case CaptureEnginePreference::auto_:
        break;
    }
    // The flag is read from the current task on each call, so one runner can give different orders
    // to different tasks.
    if (!ScreenCaptureExecutionContext::prefersModernFirstAutomaticCapture().get()) return apis_;
    // Two passes put modern before legacy and keep just what the base contains: {legacy, modern}
    // becomes {modern, legacy}, and {legacy} stays as it is. An engine of a further kind would be
    // dropped here.
    std::vector<API> reordered;
    for (const API api : apis_)
        if (api == API::modern) reordered.push_back(api);
    for (const API api : apis_)
        if (api == API::legacy) reordered.push_back(api);
    return reordered;
}

CaptureResult ScreenCaptureFallbackRunner::runCapture(const std::string& operationName, const CategoryLogger& logger,
                                                      const std::string& correlationId,
                                                      const std::optional<std::vector<ScreenCaptureAPI>>& apis,
                                                      const std::function<CaptureResult(ScreenCaptureAPI)>& attempt) const {
    std::optional<CaptureResult> value;
    std::optional<std::string> fallbackReason;
    // This returns only after an attempt has succeeded, and a failing attempt throws before the
    // emplace, so the value is set when it is read below.
    const API engine = runAttempts(
        operationName, logger, correlationId, apis, [&](API api) { value.emplace(attempt(api)); }, &fallbackReason);
    return value->withCaptureDiagnostics(std::string(displayName(engine)), fallbackReason);
}

ScreenCaptureAPI ScreenCaptureFallbackRunner::runAttempts(const std::string& operationName, const CategoryLogger& logger,
                                                          const std::string& correlationId,
                                                          const std::optional<std::vector<ScreenCaptureAPI>>& apis,
                                                          const std::function<void(ScreenCaptureAPI)>& attempt,
                                                          std::optional<std::string>* fallbackReason) const {
    return platform::MainActor::run([&] {
        // Refers to the caller's list or the base order without copying. A given list is checked
        // here because the constructor vouches only for the base order.
        const std::vector<API>& engines = apis ? *apis : apis_;
        PLATFORM_PRECONDITION(!engines.empty(), "a capture fallback run needs at least one engine");
        const auto observe = [&](API api, double duration, bool succeeded, const std::exception_ptr& error) {
            if (observer_) observer_(operationName, api, duration, succeeded, error);
        };
        const auto succeeded = [&](API api, ElementDetectionClock::Instant start, const std::string& message) {
            // Log and observer share this duration, but the log rounds it to two decimals.
            const double duration = std::chrono::duration<double>(clock_->now() - start).count();
            logger.info(message,
                        {{"engine", std::string(displayName(api))}, {"duration", platform::text::fixed(duration, 2)}},
                        correlationId);
            observe(api, duration, true, nullptr);
        };
        // The loop needs no end condition: the last engine's failure is rethrown below before the
        // position can pass the end of the list.
        for (std::size_t position = 0;; ++position) {
            const API api = engines[position];
            const std::string engine(displayName(api));
            // Keeps a task that is already cancelled from starting an attempt, the first one
            // included.
            platform::checkCancellation();
            logger.debug("Attempting " + operationName + " via " + engine, {}, correlationId);
            auto start = clock_->now();
            std::exception_ptr failure = fallbackAttemptFailure(attempt, api);
            if (!failure) {
                succeeded(api, start, operationName + " succeeded via " + engine);
                return api;
            }
            // Reported before the retry decision, so an engine that fails, pauses and fails again
            // is observed twice.
            observe(api, 0.0, false, failure);
            if (const auto delay = ScreenCaptureKitTransientError::retryDelayNanoseconds(failure)) {
                logger.warning(engine + " capture hit transient ScreenCaptureKit denial; retrying once",
                               {{"error", platform::loggedDescriptionOf(failure)}}, correlationId);
                pause_(std::chrono::nanoseconds(*delay));
                // A cancellation that arrived during the pause must not lead to another capture.
                platform::checkCancellation();
                // Restarting the clock leaves the failed attempt and the pause out of the reported
                // duration.
                start = clock_->now();
                // The second outcome replaces the first, and its error is what the steps below
                // judge. A second transient denial gets no further pause; it moves on like any
                // other failure.
                failure = fallbackAttemptFailure(attempt, api);
                if (!failure) {
                    succeeded(api, start, operationName + " succeeded via " + engine + " after transient retry");
                    return api;
                }
                observe(api, 0.0, false, failure);
            }
            // Goes before the fallback steps so that a cancelled attempt is not taken for a broken
            // engine and followed by the next one.
            if (isFallbackCancellation(failure)) std::rethrow_exception(failure);
            // Covers a task cancelled while its attempt failed with some other error; on the last
            // engine, too, the cancellation is then what the caller sees.
            platform::checkCancellation();
            if (position + 1 == engines.size()) std::rethrow_exception(failure);
            // Written only when another engine follows, and overwritten by each later one given
            // up. If legacy fails and modern succeeds, the reason begins "CGWindowList failed: ";
            // if the first engine succeeds, it stays absent.
            if (fallbackReason) *fallbackReason = engine + " failed: " + platform::descriptionOf(failure);
            logger.warning(engine + " capture failed, retrying with fallback API",
                           {{"error", platform::loggedDescriptionOf(failure)}}, correlationId);
        }
    });
}

} // namespace tovik::automation
