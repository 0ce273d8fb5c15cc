#include "TovikBridge/OperationResultSemantics/TovikBridgeDesktopObservationBinding.hpp"

#include <cmath>
#include <set>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationEvidencePolicy.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputPathResolver.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"

namespace tovik::bridge::TovikBridgeDesktopObservationBinding {

namespace {

using namespace automation;
using Target = DesktopObservationTargetRequest;
using Kind = ResolvedObservationKind;

Facet facet(const char* text) { return std::string(text); }

bool isValidBounds(const platform::Rect& rect) {
    return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
           std::isfinite(rect.size.height) && rect.size.width > 0 && rect.size.height > 0;
}

bool isValidBounds(const std::optional<platform::Rect>& rect) { return rect && isValidBounds(*rect); }

bool sameRect(const platform::Rect& a, const platform::Rect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

bool sameRect(const std::optional<platform::Rect>& a, const std::optional<platform::Rect>& b) {
    if (!a || !b) return !a && !b;
    return sameRect(*a, *b);
}

bool sameText(const std::string& a, const std::string& b) { return platform::text::canonicallyEquals(a, b); }

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return sameText(*a, *b);
}

bool isWindowServerID(std::int64_t windowID) {
    return windowID >= 1 && windowID <= std::int64_t{std::numeric_limits<std::uint32_t>::max()};
}

std::string trimmed(const std::string& text) { return platform::text::trimmingWhitespacesAndNewlines(text); }

std::vector<const WindowContext*> windowContexts(const DesktopObservationResult& result) {
    std::vector<const WindowContext*> contexts;
    if (const auto& context = result.target.detectionContext()) contexts.push_back(&*context);
    if (result.elements && result.elements->metadata.windowContext)
        contexts.push_back(&*result.elements->metadata.windowContext);
    return contexts;
}

const WindowContext* detectionResultContext(const DesktopObservationResult& result) {
    if (!result.elements || !result.elements->metadata.windowContext) return nullptr;
    return &*result.elements->metadata.windowContext;
}

// The host's own selection, which reads a "PID:" selector as the matcher alone reads it: a
// process id to both or to neither, and one naming no process matches nothing.
bool applicationMatches(const ApplicationIdentity& application, const std::string& identifier) {
    return ApplicationIdentifierMatcher::matches(application, trimmed(identifier));
}

Facet validateResolvedKindInternals(const ResolvedObservationTarget& target) {
    const auto& kind = target.kind();
    if (const auto* byID = kind.as<Kind::WindowID>()) {
        if (!target.window() || target.window()->windowID != std::int64_t{byID->value} || !target.app())
            return facet("resolved exact-window identity");
    } else if (const auto* area = kind.as<Kind::Area>()) {
        if (!target.bounds() || !sameRect(*target.bounds(), area->value)) return facet("resolved area identity");
    } else if (kind.is<Kind::Frontmost>() || kind.is<Kind::AppWindow>()) {
        if (!target.app()) return facet("resolved application identity");
    } else if (kind.is<Kind::Menubar>() || kind.is<Kind::MenubarPopover>()) {
        if (!isValidBounds(target.bounds())) return facet("resolved menu bounds");
    }
    if (target.window() && !sameRect(target.bounds(), target.window()->bounds)) return facet("resolved window bounds");
    return std::nullopt;
}

Facet validateWindowSelection(const std::optional<WindowSelection>& selection, const DesktopObservationResult& result) {
    const auto& kind = result.target.kind();
    if (!kind.is<Kind::WindowID>() && !kind.is<Kind::AppWindow>()) return facet("application window target kind");
    if (!selection) return std::nullopt;
    const auto& window = result.target.window();
    if (const auto* index = selection->as<WindowSelection::Index>()) {
        if (!window || window->index != index->value) return facet("application window index selector");
    } else if (const auto* title = selection->as<WindowSelection::Title>()) {
        // A blank title selects no window, though every title holds the empty text.
        if (!window || isBlankTarget(title->value) ||
            !platform::text::caseInsensitiveContains(window->title, title->value))
            return facet("application window title selector");
    } else if (const auto* id = selection->as<WindowSelection::Id>()) {
        const auto* byID = kind.as<Kind::WindowID>();
        if (!byID || byID->value != id->value || !window || window->windowID != std::int64_t{id->value})
            return facet("application window ID selector");
    }
    return std::nullopt;
}

Facet validateFrontmost(const DesktopObservationResult& result) {
    const auto& kind = result.target.kind();
    if (!kind.is<Kind::Frontmost>() && !kind.is<Kind::AppWindow>() && !kind.is<Kind::WindowID>())
        return facet("frontmost target kind");
    const auto& app = result.target.app();
    if (!app) return facet("frontmost application identity");
    const auto& snapshot = result.diagnostics.stateSnapshot;
    if (!snapshot || !snapshot->frontmostApplication()) return facet("frontmost application snapshot");
    if (*snapshot->frontmostApplication() != *app) return facet("frontmost application snapshot identity");
    return std::nullopt;
}

bool isValidMenuBounds(const std::optional<platform::Rect>& bounds) { return isValidBounds(bounds); }

Facet requestedTargetFacet(const Target& target, const DesktopObservationResult& result) {
    const auto& resolved = result.target;
    const auto& kind = resolved.kind();
    if (const auto* screen = target.as<Target::Screen>()) {
        const auto* resolvedScreen = kind.as<Kind::Screen>();
        if (!resolvedScreen || resolvedScreen->index != screen->index || resolved.app() || resolved.window() ||
            resolved.bounds() || resolved.detectionContext())
            return facet("screen target kind or index");
    } else if (const auto* app = target.as<Target::App>()) {
        if (!resolved.app() || !applicationMatches(*resolved.app(), app->identifier)) return facet("application selector");
        if (auto found = validateWindowSelection(app->window, result)) return found;
    } else if (const auto* pid = target.as<Target::Pid>()) {
        if (!resolved.app() || resolved.app()->processIdentifier != pid->processIdentifier)
            return facet("process selector");
        if (auto found = validateWindowSelection(pid->window, result)) return found;
    } else if (const auto* byID = target.as<Target::WindowID>()) {
        const auto* resolvedID = kind.as<Kind::WindowID>();
        if (!resolvedID || resolvedID->value != byID->windowID || !resolved.window() ||
            resolved.window()->windowID != std::int64_t{byID->windowID})
            return facet("window ID selector");
    } else if (const auto* area = target.as<Target::Area>()) {
        const auto* resolvedArea = kind.as<Kind::Area>();
        if (!resolvedArea || !sameRect(resolvedArea->value, area->rect) || !resolved.bounds() ||
            !sameRect(*resolved.bounds(), area->rect) || !isValidBounds(area->rect) || resolved.app() ||
            resolved.window() || resolved.detectionContext())
            return facet("area target bounds");
    } else if (const auto* popover = target.as<Target::MenubarPopover>()) {
        if (!kind.is<Kind::MenubarPopover>() || !isValidMenuBounds(resolved.bounds()))
            return facet("menu-bar popover target");
        const auto& diagnostics = result.diagnostics.target;
        if (!diagnostics) return facet("menu-bar popover request diagnostics");
        if (diagnostics->hints != popover->hints) return facet("menu-bar popover hints");
        if (diagnostics->openIfNeeded != popover->openIfNeeded.has_value())
            return facet("menu-bar popover open-if-needed policy");
        std::optional<std::string> expectedHint;
        if (popover->openIfNeeded && popover->openIfNeeded->clickHint)
            expectedHint = trimmed(*popover->openIfNeeded->clickHint);
        if (!sameText(diagnostics->clickHint, expectedHint)) return facet("menu-bar popover click hint");
    } else if (target.is<Target::AllScreens>()) {
        return facet("all-screens composite target");
    } else if (target.is<Target::Frontmost>()) {
        if (auto found = validateFrontmost(result)) return found;
    } else if (target.is<Target::Menubar>()) {
        if (!kind.is<Kind::Menubar>() || !isValidMenuBounds(resolved.bounds()) || resolved.app() || resolved.window())
            return facet("menu-bar target");
    }
    return validateResolvedKindInternals(resolved);
}

bool isCanonicalDigest(const std::string& digest) {
    if (digest.size() != 64) return false;
    return std::all_of(digest.begin(), digest.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Facet validateCaptureContentDigest(const DesktopObservationResult& result) {
    const auto& digest = result.captureContentDigest;
    if (!digest || !isCanonicalDigest(digest->captureImageSHA256)) return facet("capture-content digest");
    const auto presentAndCanonical = [](const std::optional<std::string>& value, const std::optional<std::string>& path) {
        return value.has_value() == path.has_value() && (!value || isCanonicalDigest(*value));
    };
    if (!presentAndCanonical(digest->rawScreenshotSHA256, result.files.rawScreenshotPath))
        return facet("raw screenshot content digest");
    if (!presentAndCanonical(digest->annotatedScreenshotSHA256, result.files.annotatedScreenshotPath))
        return facet("annotated screenshot content digest");
    return std::nullopt;
}

bool containsMidpoint(const platform::Rect& bounds, const platform::Rect& frame) {
    return bounds.contains(platform::Point{frame.midX(), frame.midY()});
}

Facet validateScreenSemanticOwner(const WindowContext* context) {
    const Facet owner = facet("screen accessibility owner");
    if (!context) return std::nullopt;
    if (!context->applicationProcessId) {
        if (context->applicationProcessStartIdentity || context->windowID || context->windowMutationIdentity ||
            context->focusedElement)
            return owner;
        return std::nullopt;
    }
    const std::int32_t processIdentifier = *context->applicationProcessId;
    if (context->windowID && !isWindowServerID(*context->windowID)) return owner;
    if (context->windowBounds && !isValidBounds(*context->windowBounds)) return owner;
    if (const auto& element = context->focusedElement) {
        if (element->processIdentifier != processIdentifier || !isWindowServerID(element->windowID) ||
            trimmed(element->role).empty() || !isValidBounds(element->frame) ||
            (context->windowID && *context->windowID != element->windowID) ||
            (context->windowBounds && !containsMidpoint(*context->windowBounds, element->frame)))
            return owner;
    }
    try {
        (void)DesktopTargetPlanning::DesktopTargetIdentityCoalescer::resolve(
            {DesktopTargetPlanning::DesktopTargetEvidenceAdapter::evidence(*context)});
    } catch (const platform::Error&) {
        return owner;
    }
    return std::nullopt;
}

// The window receipt conditions shared by the window contexts and the captured window.
bool bindsExactWindow(const WindowMutationIdentity& identity, const WindowIdentity& window,
                      const std::optional<ApplicationIdentity>& app) {
    return identity.windowID == window.windowID && app && identity.ownerProcessIdentifier == app->processIdentifier &&
           identity.capturedBounds && sameRect(*identity.capturedBounds, window.bounds);
}

std::string resolvedKindName(const Kind& kind) {
    return kind.visit(platform::Overloaded{
        [](const Kind::Screen&) { return "screen"; }, [](const Kind::WindowID&) { return "window-id"; },
        [](const Kind::Area&) { return "area"; }, [](const Kind::Frontmost&) { return "frontmost"; },
        [](const Kind::AppWindow&) { return "app-window"; }, [](const Kind::Menubar&) { return "menubar"; },
        [](const Kind::MenubarPopover&) { return "menubar-popover"; }});
}

std::string requestedKindName(const Target& target) {
    return target.visit(platform::Overloaded{
        [](const Target::Screen&) { return "screen"; }, [](const Target::App&) { return "app"; },
        [](const Target::Pid&) { return "pid"; }, [](const Target::WindowID&) { return "window-id"; },
        [](const Target::Area&) { return "area"; }, [](const Target::MenubarPopover&) { return "menubar-popover"; },
        [](const Target::AllScreens&) { return "all-screens"; }, [](const Target::Frontmost&) { return "frontmost"; },
        [](const Target::Menubar&) { return "menubar"; }});
}

} // namespace

bool pathsMatch(const std::string& a, const std::string& b) {
    const auto absolute = [](const std::string& path) -> std::optional<std::string> {
        const std::string text = trimmed(path);
        if (text.empty()) return std::nullopt;
        if (text.starts_with('~') || text.starts_with('/')) return platform::fs::standardizedPath(text);
        try {
            return platform::fs::standardizedPath(platform::Url::fileURL(text).path());
        } catch (const platform::Error&) {
            return std::nullopt;
        }
    };
    const auto first = absolute(a);
    const auto second = absolute(b);
    return first && second && *first == *second;
}

Facet validateMutationTarget(const DesktopObservationRequest& request, const DesktopObservationResult& result) {
    const auto& mutation = result.target.mutationTargetIdentity();
    if (!mutation) return std::nullopt;
    const auto* popover = request.target.as<Target::MenubarPopover>();
    if (!popover || !popover->openIfNeeded) return facet("unexpected observation mutation target");
    if (mutation->processIdentity.processIdentifier <= 0) return facet("menu-bar mutation owner identity");
    const auto& window = mutation->windowIdentity;
    const auto& bounds = mutation->windowBounds;
    const bool bound = window ? window->windowID > 0 && window->processIdentity() == mutation->processIdentity &&
                                    isValidBounds(bounds) && window->capturedBounds &&
                                    sameRect(*bounds, *window->capturedBounds)
                              : !bounds;
    if (!bound) return facet("menu-bar mutation window identity");
    return std::nullopt;
}

Facet validateRequestedTarget(const Target& target, const DesktopObservationResult& result) {
    return requestedTargetFacet(target, result);
}

Facet validateCaptureMode(CaptureMode mode, const DesktopObservationRequest& request,
                          const DesktopObservationResult& result) {
    const auto& target = request.target;
    std::optional<CaptureMode> expected;
    if (target.is<Target::Screen>()) {
        expected = CaptureMode::screen;
    } else if (target.is<Target::App>() || target.is<Target::Pid>() || target.is<Target::WindowID>()) {
        expected = CaptureMode::window;
    } else if (target.is<Target::Area>() || target.is<Target::Menubar>()) {
        expected = CaptureMode::area;
    } else if (target.is<Target::MenubarPopover>()) {
        expected = result.target.window() ? CaptureMode::window : CaptureMode::area;
    } else if (target.is<Target::Frontmost>()) {
        expected = CaptureMode::frontmost;
    }
    if (expected != mode) return facet("capture mode");
    return std::nullopt;
}

Facet validateCaptureOptions(const DesktopCaptureOptions& capture, const DesktopObservationResult& result) {
    const auto& metadata = result.capture.metadata;
    const auto& diagnostics = metadata.diagnostics();
    if (!diagnostics) return facet("capture diagnostics");
    if (diagnostics->requestedScale != capture.scale) return facet("capture scale");
    const auto& pixels = diagnostics->finalPixelSize;
    const auto finitePositive = [](double value) { return std::isfinite(value) && value > 0; };
    if (!finitePositive(pixels.width) || !finitePositive(pixels.height) || pixels.width != metadata.size().width ||
        pixels.height != metadata.size().height || !finitePositive(diagnostics->nativeScale) ||
        !finitePositive(diagnostics->outputScale))
        return facet("capture raster diagnostics");
    const auto& engine = diagnostics->engine;
    const bool modern = engine == "ScreenCaptureKit";
    const bool legacy = engine == "CGWindowList";
    bool accepted = false;
    switch (capture.engine) {
    case CaptureEnginePreference::auto_:
        accepted = modern || legacy;
        break;
    case CaptureEnginePreference::modern:
        accepted = modern;
        break;
    case CaptureEnginePreference::legacy:
        accepted = legacy;
        break;
    }
    if (!accepted) return facet("capture engine");
    return std::nullopt;
}

Facet validateDetectionOptions(const DesktopDetectionOptions& detection, const DesktopObservationResult& result) {
    if (detection.mode == DetectionMode::none) {
        if (detection.requiresFreshAccessibilityTree) return facet("fresh accessibility request without detection");
        if (result.elements || result.ocr) return facet("unexpected detection result");
        return std::nullopt;
    }
    if (!result.elements) return facet("accessibility detection result");
    const auto& metadata = result.elements->metadata;
    if (DesktopObservationEvidencePolicy::freshAccessibilityEvidenceError(metadata,
                                                                          detection.requiresFreshAccessibilityTree))
        return facet("fresh accessibility detection result");
    if ((detection.mode == DetectionMode::accessibilityAndOCR || detection.preferOCR) && !result.ocr)
        return facet("OCR detection result");
    const auto& context = metadata.windowContext;
    if (!context || context->shouldFocusWebContent != detection.allowWebFocusFallback ||
        context->includeMenuBarElements != detection.includeMenuBarElements ||
        context->traversalBudget != detection.traversalBudget)
        return facet("detection request options");
    return std::nullopt;
}

Facet validateOutputOptions(const DesktopObservationOutputOptions& output, const DesktopObservationResult& result,
                            bool requireContentDigest) {
    const auto& files = result.files;
    if (output.includeImageData && result.capture.imageData.empty()) return facet("requested inline capture pixels");
    const bool writesFiles = output.saveRawScreenshot || output.saveAnnotatedScreenshot || output.saveSnapshot;
    if (writesFiles) {
        if (!files.rawScreenshotPath || trimmed(*files.rawScreenshotPath).empty())
            return facet("requested raw screenshot output");
        if (output.path && !trimmed(*output.path).empty()) {
            const std::string raw = *files.rawScreenshotPath;
            std::optional<std::string> expected;
            try {
                expected = ObservationOutputPathResolver::resolve(
                               output.path, output.format, [&] { return platform::fs::lastPathComponent(raw); }, false)
                               .path();
            } catch (const platform::Error&) {
            }
            if (!expected || !pathsMatch(raw, *expected)) return facet("raw screenshot output path");
        }
    } else if (files.rawScreenshotPath) {
        if (!result.capture.savedPath || !pathsMatch(*result.capture.savedPath, *files.rawScreenshotPath))
            return facet("unexpected raw screenshot output");
    }
    if (output.saveAnnotatedScreenshot) {
        if (!files.rawScreenshotPath || !files.annotatedScreenshotPath ||
            !pathsMatch(*files.annotatedScreenshotPath,
                        ObservationOutputWriter::annotatedScreenshotPath(*files.rawScreenshotPath)))
            return facet("requested annotated screenshot output");
    } else if (files.annotatedScreenshotPath) {
        return facet("unexpected annotated screenshot output");
    }
    std::optional<std::string> snapshotID;
    if (output.snapshotID) {
        if (result.elements && result.elements->snapshotId != *output.snapshotID) return facet("requested snapshot ID");
        snapshotID = output.snapshotID;
    } else if (output.saveSnapshot) {
        if (!result.elements) return facet("snapshot publication");
        snapshotID = result.elements->snapshotId;
    }
    if (output.saveSnapshot) {
        if (!snapshotID || trimmed(*snapshotID).empty() || files.publishedSnapshotID != snapshotID)
            return facet("snapshot publication");
    } else if (files.publishedSnapshotID) {
        return facet("unexpected snapshot publication");
    }
    if (requireContentDigest) {
        if (auto found = validateCaptureContentDigest(result)) return found;
        if (output.includeImageData) {
            try {
                (void)result.verifiedCaptureImageData(DesktopObservationContentVerificationRequirement::requireDigest);
            } catch (const platform::Error&) {
                return facet("inline capture content digest");
            }
        }
    }
    return std::nullopt;
}

Facet validateApplicationEvidence(const DesktopObservationResult& result) {
    const auto& app = result.target.app();
    const auto& info = result.capture.metadata.applicationInfo();
    const auto& detectionContext = result.target.detectionContext();
    if (!app) {
        if (info || (detectionContext && detectionContext->applicationProcessId))
            return facet("unexpected application evidence");
        const WindowContext* context = detectionResultContext(result);
        if (result.target.kind().is<Kind::Screen>()) return validateScreenSemanticOwner(context);
        if (context && context->applicationProcessId) return facet("unexpected application evidence");
        return std::nullopt;
    }
    const auto agrees = [&] {
        return info->processIdentifier == app->processIdentifier && sameText(info->bundleIdentifier, app->bundleIdentifier) &&
               sameText(info->name, app->name);
    };
    if (result.target.window() && (!info || !app->processStartIdentity || !info->processStartIdentity ||
                                   info->processStartIdentity != app->processStartIdentity || !agrees()))
        return facet("captured application identity");
    if (info && !agrees()) return facet("captured application identity");
    for (const WindowContext* context : windowContexts(result)) {
        if (context->applicationProcessId && *context->applicationProcessId != app->processIdentifier)
            return facet("window-context process identity");
        if (context->applicationBundleId &&
            (!app->bundleIdentifier || !sameText(*context->applicationBundleId, *app->bundleIdentifier)))
            return facet("window-context application bundle");
        if (context->applicationName && !sameText(*context->applicationName, app->name))
            return facet("window-context application name");
    }
    std::set<std::uint64_t> generations;
    const auto collect = [&](const std::optional<std::uint64_t>& value) {
        if (value) generations.insert(*value);
    };
    collect(app->processStartIdentity);
    if (info) collect(info->processStartIdentity);
    if (detectionContext && detectionContext->windowMutationIdentity)
        collect(detectionContext->windowMutationIdentity->ownerProcessStartIdentity);
    const auto& windowInfo = result.capture.metadata.windowInfo();
    if (windowInfo && windowInfo->mutationIdentity) collect(windowInfo->mutationIdentity->ownerProcessStartIdentity);
    if (const WindowContext* context = detectionResultContext(result); context && context->windowMutationIdentity)
        collect(context->windowMutationIdentity->ownerProcessStartIdentity);
    if (generations.size() > 1) return facet("application process generation");
    return std::nullopt;
}

Facet validateWindowEvidence(const DesktopObservationResult& result) {
    const auto& window = result.target.window();
    const auto& info = result.capture.metadata.windowInfo();
    const auto& detectionContext = result.target.detectionContext();
    if (!window) {
        const WindowContext* context = detectionResultContext(result);
        if (info || (detectionContext && detectionContext->windowID) ||
            (!result.target.kind().is<Kind::Screen>() && context && context->windowID))
            return facet("unexpected window evidence");
        return std::nullopt;
    }
    if (!info || !detectionContext || !detectionContext->windowMutationIdentity || !info->mutationIdentity ||
        *detectionContext->windowMutationIdentity != *info->mutationIdentity || info->windowID != window->windowID ||
        !sameText(info->title, window->title) || !sameRect(info->bounds, window->bounds) || info->index != window->index)
        return facet("captured window identity");
    const auto& app = result.target.app();
    for (const WindowContext* context : windowContexts(result)) {
        if (context->windowID && *context->windowID != window->windowID) return facet("window-context window ID");
        if (context->windowTitle && !sameText(*context->windowTitle, window->title))
            return facet("window-context window title");
        if (context->windowBounds && !sameRect(*context->windowBounds, window->bounds))
            return facet("window-context window bounds");
        if (context->windowMutationIdentity && !bindsExactWindow(*context->windowMutationIdentity, *window, app))
            return facet("window-context exact-window receipt");
    }
    if (info->mutationIdentity && !bindsExactWindow(*info->mutationIdentity, *window, app))
        return facet("captured exact-window receipt");
    return std::nullopt;
}

Facet validateDisplayEvidence(const Target& target, const DesktopObservationResult& result) {
    const auto& display = result.capture.metadata.displayInfo();
    const auto& bounds = result.target.bounds();
    if (const auto* screen = target.as<Target::Screen>()) {
        if (!display) return facet("captured screen identity");
        if (display->index != screen->index.value_or(0) || !isValidBounds(display->bounds))
            return facet("captured screen index");
    } else if (const auto* area = target.as<Target::Area>()) {
        if (!display) return facet("captured area identity");
        if (!sameRect(display->bounds, area->rect)) return facet("captured area bounds");
    } else if (target.is<Target::MenubarPopover>()) {
        if (!display) return facet("captured menu identity");
        if (result.target.window()) {
            if (!isValidBounds(display->bounds)) return facet("captured menu display bounds");
        } else if (!bounds || !sameRect(*bounds, display->bounds)) {
            return facet("captured menu bounds");
        }
    } else if (target.is<Target::Menubar>()) {
        if (!display) return facet("captured menu identity");
        if (!bounds || !sameRect(*bounds, display->bounds)) return facet("captured menu bounds");
    }
    return std::nullopt;
}

Facet validateDiagnosticEvidence(const Target& target, const DesktopObservationResult& result) {
    const auto& diagnostics = result.diagnostics.target;
    if (!diagnostics) return std::nullopt;
    const auto& window = result.target.window();
    const bool consistent =
        diagnostics->requestedKind == requestedKindName(target) &&
        diagnostics->resolvedKind == resolvedKindName(result.target.kind()) &&
        (diagnostics->windowID ? window && window->windowID == *diagnostics->windowID : !window) &&
        (diagnostics->bounds ? sameRect(result.target.bounds(), diagnostics->bounds) : !result.target.bounds());
    if (!consistent) return facet("observation target diagnostics");
    return std::nullopt;
}

} // namespace tovik::bridge::TovikBridgeDesktopObservationBinding
