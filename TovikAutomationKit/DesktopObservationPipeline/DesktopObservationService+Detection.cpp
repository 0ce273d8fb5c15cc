#include <exception>
#include <utility>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"

namespace tovik::automation {

namespace {

// The first of two optional values that is present.
template <typename T>
std::optional<T> detectionPreferred(const std::optional<T>& first, const std::optional<T>& second) {
    return first ? first : second;
}

} // namespace

std::optional<WindowContext> DesktopObservationService::windowContext(const CaptureResult& capture) {
    const auto& app = capture.metadata.applicationInfo();
    const auto& window = capture.metadata.windowInfo();
    if (!app && !window)
        return std::nullopt;
    // The window's identity counts only when it names this window of this application.
    std::optional<WindowMutationIdentity> accepted;
    if (window && window->mutationIdentity && window->mutationIdentity->windowID == window->windowID &&
        (!app || window->mutationIdentity->ownerProcessIdentifier == app->processIdentifier))
        accepted = window->mutationIdentity;

    WindowContext context;
    if (app) {
        context.applicationName = app->name;
        context.applicationBundleId = app->bundleIdentifier;
        context.applicationProcessId = app->processIdentifier;
    } else if (accepted) {
        context.applicationProcessId = accepted->ownerProcessIdentifier;
    }
    if (window) {
        context.windowTitle = window->title;
        context.windowID = window->windowID;
        context.windowBounds = window->bounds;
    }
    context.windowMutationIdentity = accepted;
    context.requiresFreshAccessibilityTree = false;
    return context;
}

std::optional<WindowContext> DesktopObservationService::windowContext(const ResolvedObservationTarget& target,
                                                                      const CaptureResult& capture) {
    const std::optional<WindowContext> captured = windowContext(capture);
    if (!target.detectionContext() && !captured)
        return std::nullopt;
    const WindowContext base = target.detectionContext().value_or(WindowContext());
    const WindowContext shown = captured.value_or(WindowContext());
    WindowContext merged;
    merged.applicationName = detectionPreferred(base.applicationName, shown.applicationName);
    merged.applicationBundleId = detectionPreferred(base.applicationBundleId, shown.applicationBundleId);
    merged.applicationProcessId = detectionPreferred(base.applicationProcessId, shown.applicationProcessId);
    merged.windowTitle = detectionPreferred(base.windowTitle, shown.windowTitle);
    merged.windowID = detectionPreferred(shown.windowID, base.windowID);
    merged.windowBounds = detectionPreferred(shown.windowBounds, base.windowBounds);
    // A receipt read before capture says nothing about the window the capture shows.
    merged.windowMutationIdentity = shown.windowMutationIdentity;
    merged.requiresFreshAccessibilityTree = base.requiresFreshAccessibilityTree.value_or(false);
    return merged;
}

std::optional<DesktopObservationService::DetectionActionResult> DesktopObservationService::detectIfNeeded(
    const CaptureResult& capture, const ResolvedObservationTarget& target,
    const DesktopObservationRequest& request, DesktopObservationTraceRecorder& tracer) {
    const auto& detection = request.detection;
    if (detection.mode == DetectionMode::none)
        return std::nullopt;
    WindowContext context = windowContext(target, capture).value_or(WindowContext());
    context.shouldFocusWebContent = detection.allowWebFocusFallback;
    context.includeMenuBarElements = detection.includeMenuBarElements;
    context.traversalBudget = detection.traversalBudget;
    context.requiresFreshAccessibilityTree =
        detection.requiresFreshAccessibilityTree || context.requiresFreshAccessibilityTree == true;
    context.accessibilityTimeoutSeconds = request.timeout.detection;

    const auto start = platform::ContinuousClock::now();
    try {
        auto result = detectElementsResult(capture.imageData, request.output.snapshotID, context,
                                           request.timeout.detection);
        tracer.record("detection.ax", start, {});
        return result;
    } catch (...) {
        tracer.record("detection.ax", start, {{"success", "false"}});
        throw;
    }
}

DesktopObservationService::DetectionActionResult DesktopObservationService::detectElementsResult(
    const platform::Bytes& imageData, const std::optional<std::string>& snapshotID,
    const std::optional<WindowContext>& windowContext, std::optional<double> timeout) {
    if (!timeout)
        return automation_->detectElementsResult(imageData, snapshotID, windowContext, std::nullopt);
    const double seconds = *timeout;
    // The call may outlive this one when the deadline wins: it keeps its own copies.
    return ElementDetectionTimeoutRunner::run(
        seconds,
        [automation = automation_, imageData, snapshotID, windowContext, seconds] {
            return automation->detectElementsResult(imageData, snapshotID, windowContext, seconds);
        },
        clock_);
}

} // namespace tovik::automation
