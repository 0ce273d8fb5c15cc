/*
 * Turns one resolved observation target into a call on the capture service and flattens capture
 * diagnostics into text for a span. capture is the entry point: it rejects an all-screens request,
 * opens an engine scope when the service offers one, and hands over to captureResolvedTarget
 * inside it. Errors about missing target data are therefore raised after the engine scope has been
 * entered, while the all-screens error comes before any call to the service.
 */
#include <cstdint>
#include <limits>

#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/EngineAwareScreenCaptureServiceProtocol.hpp"

namespace tovik::automation {

namespace {

using CaptureKind = ResolvedObservationKind;

} // namespace

// Picks the service call from the resolved kind alone; the caller's original request is not seen
// here. Kinds that need an application, a window or bounds throw targetNotFound when the target
// lacks them.
CaptureResult DesktopObservationService::captureResolvedTarget(const ResolvedObservationTarget& target,
                                                               const DesktopCaptureOptions& options) {
    // A background observation shows no capture feedback on screen.
    const CaptureVisualizerMode mode =
        options.focus == CaptureFocus::background ? CaptureVisualizerMode::none : options.visualizerMode;
    // Scale comes from the options; the target's captureScaleHint is not consulted here.
    const CaptureScalePreference scale = options.scale;
    ScreenCaptureServiceProtocol& service = *screenCapture_;
    return target.kind().visit(platform::Overloaded{
        [&](const CaptureKind::Screen& kind) { return service.captureScreen(kind.index, mode, scale); },
        [&](const CaptureKind::WindowID& kind) { return service.captureWindow(kind.value, mode, scale); },
        [&](const CaptureKind::Area& kind) { return service.captureArea(kind.value, mode, scale); },
        [&](const CaptureKind::Frontmost&) { return service.captureFrontmost(mode, scale); },
        [&](const CaptureKind::AppWindow&) {
            const auto& app = target.app();
            if (!app)
                throw DesktopObservationError::targetNotFound("application window");
            // This is the window's index, not its windowID. Without a resolved window the service
            // receives no index.
            const std::optional<std::int64_t> index =
                target.window() ? std::optional<std::int64_t>(target.window()->index) : std::nullopt;
            // The bundle identifier wins over the name: an application Clock with
            // com.example.clock is asked for by the latter, and by "Clock" only when no identifier
            // is set.
            return service.captureWindow(app->bundleIdentifier.value_or(app->name), index, mode, scale);
        },
        [&](const CaptureKind::Menubar&) {
            if (!target.bounds())
                throw DesktopObservationError::targetNotFound("menu bar bounds");
            return service.captureArea(*target.bounds(), mode, scale);
        },
        [&](const CaptureKind::MenubarPopover&) {
            // A resolved window takes precedence over bounds. A bad window id throws and does not
            // fall back to the area capture below.
            if (const auto& window = target.window()) {
                // Window-list ids are unsigned 32-bit; any other id names no window we could
                // capture, and a truncated one would name another window.
                if (window->windowID < 1 || window->windowID > std::numeric_limits<std::uint32_t>::max())
                    throw DesktopObservationError::targetNotFound("menu bar popover window id " +
                                                                  platform::text::describe(window->windowID));
                // The range check makes this cast lossless: 4294967295 still passes, while
                // 4294967296 would have wrapped to 0.
                return service.captureWindow(static_cast<std::uint32_t>(window->windowID), mode, scale);
            }
            if (!target.bounds())
                throw DesktopObservationError::targetNotFound("menu bar popover bounds");
            return service.captureArea(*target.bounds(), mode, scale);
        },
    });
}

CaptureResult DesktopObservationService::capture(const ResolvedObservationTarget& target,
                                                 const DesktopObservationTargetRequest& requestedTarget,
                                                 const DesktopCaptureOptions& options,
                                                 const DesktopStateSnapshot& /*snapshot*/) {
    // Checks the request, not the resolved kind, so it also throws when the target was resolved to
    // a single screen.
    if (requestedTarget.is<DesktopObservationTargetRequest::AllScreens>())
        throw DesktopObservationError::unsupportedTarget("all screens require multi-artifact output");
    // Asked of the service for every capture: a capability is never remembered.
    if (auto* engineAware = dynamic_cast<EngineAwareScreenCaptureServiceProtocol*>(screenCapture_.get()))
        return engineAware->withCaptureEngine(options.engine,
                                              [&] { return captureResolvedTarget(target, options); });
    // Reached when the service has no engine interface; options.engine then has no effect.
    return captureResolvedTarget(target, options);
}

// Absent diagnostics add no key, so default diagnostics give an empty map.
std::map<std::string, std::string>
DesktopObservationService::observationSpanMetadata(const CaptureDiagnostics& diagnostics) {
    std::map<std::string, std::string> metadata;
    if (diagnostics.engine)
        metadata.emplace("engine", *diagnostics.engine);
    if (diagnostics.fallbackReason)
        metadata.emplace("fallback_reason", *diagnostics.fallbackReason);
    if (diagnostics.windowPlanCacheStatus)
        metadata.emplace("window_plan_cache",
                         std::string(platform::rawValue(*diagnostics.windowPlanCacheStatus)));
    // The generation is written as decimal text, up to 18446744073709551615.
    if (diagnostics.windowPlanCacheGeneration)
        metadata.emplace("window_plan_cache_generation",
                         platform::text::describe(*diagnostics.windowPlanCacheGeneration));
    return metadata;
}

} // namespace tovik::automation
