/*
 * Implements the public capture calls for screen, window, frontmost application and area. Each one
 * enters performOperation, which supplies the correlation id, and then lets the fallback runner
 * choose the engine that its callback passes the request to. Application windows share one helper,
 * whether the application was looked up by identifier or is the frontmost one. A frontmost capture
 * is accepted only if the same process was in front before and after it and owns the captured
 * window.
 */
#include <utility>

#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using API = ScreenCaptureAPI;

// The same capture labelled with another mode; proofs present in the old metadata (even an
// empty list) stay, absent ones are derived again.
CaptureResult capturedWithMode(const CaptureResult& result, CaptureMode mode) {
    const CaptureMetadata& old = result.metadata;
    return CaptureResult{result.imageData, result.savedPath,
                         CaptureMetadata(old.size(), mode, old.videoTimestampMs(), old.applicationInfo(),
                                         old.windowInfo(), old.displayInfo(), old.timestamp(),
                                         old.diagnostics(), old.viewport(), old.selectorResolutionProofs()),
                         result.warning, result.image};
}

// "x,y widthxheight": the origin as given, the size standardised.
std::string capturedAreaText(const platform::Rect& rect) {
    namespace text = platform::text;
    // With a negative width the two parts differ in viewpoint: origin x 100 and width -40 are
    // written as x 100 and width 40, although the left edge lies at 60.
    return text::describe(rect.origin.x) + "," + text::describe(rect.origin.y) + " " + text::describe(rect.width()) +
           "x" + text::describe(rect.height());
}

// A process id can be reused after its process exits, so the start identity has to match as well.
// If either side lacks one the answer is false, even for equal ids: unknown counts as different.
bool isSameProcessGeneration(const ServiceApplicationInfo& a, const ServiceApplicationInfo& b) {
    return a.processStartIdentity && b.processStartIdentity && a.processIdentifier == b.processIdentifier &&
           *a.processStartIdentity == *b.processStartIdentity;
}

} // namespace

CaptureResult ScreenCaptureService::captureScreen(std::optional<std::int64_t> displayIndex,
                                                  CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) {
    // "main" appears only in the log; the engines receive the empty index itself.
    const LogEntry::Metadata metadata{{"displayIndex", displayIndex ? LogEntry::MetadataValue(*displayIndex)
                                                                    : LogEntry::MetadataValue("main")}};
    return performOperation("captureScreen", "Starting screen capture", metadata, [&](const std::string& correlationId) {
        // The callback may run several times, once for each engine and again for a transient
        // retry, so it must only forward the request and keep no state between runs.
        return fallbackRunner_.runCapture("captureScreen", logger_, correlationId, captureAPIs(),
                                          [&](API api) {
                                              if (api == API::modern)
                                                  return modernOperator_->captureScreen(displayIndex, correlationId,
                                                                                        visualizerMode, scale);
                                              return legacyOperator_->captureScreen(displayIndex, correlationId,
                                                                                    visualizerMode, scale);
                                          });
    });
}

// Finds the application first and then captures one of its windows; without an index the choice of
// window is left to the engine.
CaptureResult ScreenCaptureService::captureWindow(const std::string& appIdentifier,
                                                  std::optional<std::int64_t> windowIndex,
                                                  CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) {
    const LogEntry::Metadata metadata{
        {"appIdentifier", appIdentifier},
        {"windowIndex", windowIndex ? LogEntry::MetadataValue(*windowIndex) : LogEntry::MetadataValue("frontmost")}};
    return performOperation("captureWindow", "Starting window capture", metadata, [&](const std::string& correlationId) {
        logger_.debug("Finding application", {{"identifier", appIdentifier}}, correlationId);
        // Looked up outside the fallback runner: it happens once, all attempts use the same
        // application, and a failed lookup ends the operation without trying another engine.
        const ServiceApplicationInfo app = applicationResolver_->findApplication(appIdentifier);
        logger_.debug("Found application",
                      {{"name", app.name},
                       {"pid", app.processIdentifier},
                       {"bundleId", app.bundleIdentifier.value_or("unknown")}},
                      correlationId);
        return captureApplicationWindow("captureWindow", correlationId, app, windowIndex, visualizerMode, scale);
    });
}

// The window id goes to the engine as it is, with no application lookup beforehand.
CaptureResult ScreenCaptureService::captureWindow(std::uint32_t windowID, CaptureVisualizerMode visualizerMode,
                                                  CaptureScalePreference scale) {
    const LogEntry::Metadata metadata{{"windowID", windowID}};
    return performOperation("captureWindow", "Starting window capture", metadata, [&](const std::string& correlationId) {
        return fallbackRunner_.runCapture(
            "captureWindow", logger_, correlationId, captureAPIs(), [&](API api) {
                if (api == API::modern) {
                    logger_.debug("Using ScreenCaptureKit window-id capture path", {}, correlationId);
                    return modernOperator_->captureWindow(windowID, correlationId, visualizerMode, scale);
                }
                logger_.debug("Using legacy CGWindowList API window-id capture path", {}, correlationId);
                return legacyOperator_->captureWindow(windowID, correlationId, visualizerMode, scale);
            });
    });
}

// Reads the frontmost application, captures its window, then reads the frontmost application
// again. The capture is returned only when the process before, the process after and the owner of
// the captured window are the same.
CaptureResult ScreenCaptureService::captureFrontmost(CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) {
    return performOperation("captureFrontmost", "Starting frontmost window capture", {}, [&](const std::string& correlationId) {
        const ServiceApplicationInfo first = frontmostApplication();
        // Without a start identity the comparisons after the capture could never succeed, so the
        // operation ends before anything is captured.
        if (!first.processStartIdentity)
            throw TovikError::commandFailed("Frontmost application did not provide a stable process-generation identity");
        logger_.debug("Found frontmost application",
                      {{"name", first.name},
                       {"bundleId", first.bundleIdentifier.value_or("none")},
                       {"pid", first.processIdentifier}},
                      correlationId);
        // Passing "captureFrontmost" keeps the runner's log lines under the name of the public
        // call.
        const CaptureResult captured =
            captureApplicationWindow("captureFrontmost", correlationId, first, std::nullopt, visualizerMode, scale);
        const ServiceApplicationInfo second = frontmostApplication();
        const auto& capturedApp = captured.metadata.applicationInfo();
        // The second reading alone would miss a short switch: if A is in front, then B during the
        // capture, then A again, both readings agree, and only the owner stored in the metadata
        // shows B. A capture without application info is refused for the same reason.
        if (!isSameProcessGeneration(second, first) || !capturedApp || !isSameProcessGeneration(*capturedApp, first))
            throw TovikError::commandFailed("Frontmost application changed while its window was being captured");
        // The mode is changed last, so only a capture that passed the comparison is labelled
        // frontmost.
        return capturedWithMode(captured, CaptureMode::frontmost);
    });
}

// The engines receive the rectangle exactly as given; the standardised size is used only in the
// log text.
CaptureResult ScreenCaptureService::captureArea(const platform::Rect& rect, CaptureVisualizerMode,
                                                CaptureScalePreference scale) {
    const LogEntry::Metadata metadata{{"rect", capturedAreaText(rect)}};
    return performOperation("captureArea", "Starting area capture", metadata, [&](const std::string& correlationId) {
        return fallbackRunner_.runCapture("captureArea", logger_, correlationId, captureAPIs(),
                                          [&](API api) {
                                              if (api == API::modern)
                                                  return modernOperator_->captureArea(rect, correlationId, scale);
                                              return legacyOperator_->captureArea(rect, correlationId, scale);
                                          });
    });
}

// Shared by the identifier and frontmost captures, which have already settled on an application.
// It opens no operation of its own, so it must be called inside performOperation with that
// operation's correlation id.
CaptureResult ScreenCaptureService::captureApplicationWindow(const std::string& operationName,
                                                             const std::string& correlationId,
                                                             const ServiceApplicationInfo& app,
                                                             std::optional<std::int64_t> windowIndex,
                                                             CaptureVisualizerMode visualizerMode,
                                                             CaptureScalePreference scale) {
    return fallbackRunner_.runCapture(operationName, logger_, correlationId, captureAPIs(), [&](API api) {
        if (api == API::modern) {
            logger_.debug("Using ScreenCaptureKit window capture path", {}, correlationId);
            return modernOperator_->captureWindow(app, windowIndex, correlationId, visualizerMode, scale);
        }
        logger_.debug("Using legacy CGWindowList API", {}, correlationId);
        return legacyOperator_->captureWindow(app, windowIndex, correlationId, visualizerMode, scale);
    });
}

// Logs a failed lookup and passes the original exception on unchanged. A frontmost capture calls
// this twice, so a failure of the second lookup discards an image that was already captured.
ServiceApplicationInfo ScreenCaptureService::frontmostApplication() {
    try {
        return applicationResolver_->frontmostApplication();
    } catch (...) {
        logger_.error("No frontmost application found");
        throw;
    }
}

} // namespace tovik::automation
