/*
 * Captures one window, found by application and index or by window ID, and returns its image data
 * with the metadata describing it. Both captureWindow overloads run on the main actor and follow
 * one path: pick an entry from the window list, snapshot its identity, read its bounds, capture
 * the pixels, then turn the snapshot into a mutation identity. The snapshot has to come before the
 * pixels and the identity after them, so that the identity is tied to the window as it was when
 * the capture began. Pixels come from the private ScreenCaptureKit lookup or from the system
 * screencapture tool, and the same geometry object checks the image on both routes.
 */
#include <algorithm>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/LoggedError.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGData.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/PrivateSingleWindowLookup.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureImageScaler.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCapturePlanner.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureEngineContext.hpp"
#include "TovikAutomationKit/ScreenCaptureService/TovikApplicationResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowFiltering.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"
#include "TovikFoundation/SharedVocabulary/GlobalScreenCoordinateGeometry.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::text::describe;
using Values = LegacyScreenCaptureOperator::WindowListValues;

std::optional<WindowSharingState> windowListSharingState(const platform::Value& entry) {
    const auto raw = Values::integer(entry, platform::cg::kCGWindowSharingState);
    // A missing field and a number without a matching enumerator both leave the sharing state
    // empty.
    return raw ? platform::fromRawValue<WindowSharingState>(*raw) : std::nullopt;
}

// The tool's bytes when the image is still the one decoded from them, else the image encoded.
platform::Bytes windowCaptureImageData(const LegacyCapturedRaster& raster) {
    if (raster.pngData) return *raster.pngData;
    // Platform errors from the encoder become a capture failure, so callers see the same error
    // kind as for other failed captures; other exceptions pass through.
    try {
        return pngData(*raster.image);
    } catch (const platform::Error&) {
        throw TovikError::captureFailed("Failed to convert image to PNG format");
    }
}

std::string windowCapturePixelText(const platform::graphics::Image& image) {
    return describe(image.width()) + "x" + describe(image.height());
}

} // namespace

// The index counts within this application's own windows, in window list order, and not within the
// whole list. Without an index a window is chosen automatically. The visualizer mode is accepted
// but not used.
CaptureResult LegacyScreenCaptureOperator::captureWindow(const ServiceApplicationInfo& app,
                                                         std::optional<std::int64_t> windowIndex,
                                                         const std::string& correlationId, CaptureVisualizerMode,
                                                         CaptureScalePreference scale) {
    return platform::MainActor::run([&] {
        std::vector<platform::Value> windows;
        for (platform::Value& entry : windowList()) {
            // An entry without an owner process compares unequal and is left out. Matches are
            // moved rather than copied, since the full list is not needed after this loop.
            if (Values::ownerProcessIdentifier(entry) == app.processIdentifier) windows.push_back(std::move(entry));
        }
        const auto count = static_cast<std::int64_t>(windows.size());
        logger_.debug("Found windows for application (legacy)", {{"count", count}}, correlationId);
        if (windows.empty()) {
            logger_.error("No windows found for application (legacy)", {{"appName", app.name}}, correlationId);
            throw TovikError::windowNotFound();
        }

        // This starting value is also the fallback when no window is renderable. It is a valid
        // position because an empty list has already thrown.
        std::int64_t index = 0;
        if (!windowIndex) {
            if (const auto renderable = firstRenderableWindowIndex(windows)) {
                index = *renderable;
                if (index > 0) logger_.debug("Auto-selected visible CGWindow", {{"index", index}}, correlationId);
            } else {
                logger_.warning("Falling back to first CGWindow; no renderable windows detected", {{"app", app.name}},
                                correlationId);
            }
        } else if (*windowIndex < 0 || *windowIndex >= count) {
            // With three windows, 0 to 2 are accepted while -1 and 3 end here. An explicit index
            // is not tested for being renderable; that filter applies to automatic selection.
            throw TovikError::invalidInput(windowIndexError(*windowIndex, count));
        } else {
            index = *windowIndex;
        }

        const platform::Value& entry = windows[static_cast<std::size_t>(index)];
        const auto windowID = Values::windowNumber(entry);
        if (!windowID) throw TovikError::captureFailed("Failed to get window ID");
        const std::string title = Values::text(entry, platform::cg::kCGWindowName).value_or("untitled");
        // An empty pin does not stop the capture; the result then carries no mutation identity.
        const auto pin = windowMutationSnapshot(entry);
        logger_.debug("Capturing window (legacy)", {{"title", title}, {"windowID", *windowID}}, correlationId);

        // Throws when the entry has no bounds or they fail validation, so no capture is started
        // for a window whose image size could not be checked.
        const platform::Rect bounds = windowBounds(entry);
        const LegacyWindowCaptureGeometry geometry(bounds, scalePlan(bounds, scale));
        const LegacyCapturedRaster raster = captureWindowWithCGWindowList(*windowID, correlationId, geometry);
        logger_.debug("Captured window via isolated legacy path", {{"windowID", describe(*windowID)}}, correlationId);

        std::optional<WindowMutationIdentity> identity;
        // A process ID can be reused after its process ends. Comparing start identities ensures
        // that the window is pinned to the same process instance the caller resolved, not to a
        // later one with the same number.
        if (pin && app.processStartIdentity && *app.processStartIdentity == pin->ownerProcessStartIdentity) {
            identity = validatedMutationIdentity(*pin);
        }
        // The proofs receive the bounds used for the capture, so they describe the window that was
        // photographed.
        auto proofs = selectorResolutionProofs(app, windows, windowIndex, {index, bounds, identity});
        const platform::Bytes imageData = windowCaptureImageData(raster);
        logger_.debug("Screenshot created (legacy)",
                      {{"imageSize", windowCapturePixelText(*raster.image)},
                       {"dataSize", static_cast<std::int64_t>(imageData.size())}},
                      correlationId);
        return windowCaptureResult(imageData, raster, entry, *windowID, title, index, geometry, identity, app, index,
                                   std::move(proofs));
    });
}

// Here the window ID is the starting point and the application is worked out from it, the reverse
// of the other overload. The visualizer mode is unused here too.
CaptureResult LegacyScreenCaptureOperator::captureWindow(std::uint32_t windowID, const std::string& correlationId,
                                                         CaptureVisualizerMode, CaptureScalePreference scale) {
    return platform::MainActor::run([&] {
        const std::vector<platform::Value> all = windowList();
        const auto target = std::find_if(all.begin(), all.end(), [windowID](const platform::Value& entry) {
            return Values::windowNumber(entry) == windowID;
        });
        if (target == all.end()) throw TovikError::windowNotFound("window_id " + describe(windowID));
        const auto owner = Values::ownerProcessIdentifier(*target);
        if (!owner) throw TovikError::captureFailed("Failed to resolve owning PID for window " + describe(windowID));
        // The owner's windows are gathered to get the window's index among them and their number
        // for the application record. If the owner has windows 40, 57 and 61, asking for 57 gives
        // index 1 and a window count of 3.
        std::vector<platform::Value> ownerWindows;
        for (const platform::Value& entry : all) {
            if (Values::ownerProcessIdentifier(entry) == owner) ownerWindows.push_back(entry);
        }
        const auto position = std::find_if(ownerWindows.begin(), ownerWindows.end(), [windowID](const platform::Value& entry) {
            return Values::windowNumber(entry) == windowID;
        });
        const std::int64_t index = position == ownerWindows.end() ? 0 : position - ownerWindows.begin();

        const platform::Value& entry = *target;
        const std::string title = Values::text(entry, platform::cg::kCGWindowName).value_or("untitled");
        const auto pin = windowMutationSnapshot(entry);
        logger_.debug("Capturing window by id (legacy)", {{"title", title}, {"windowID", windowID}}, correlationId);
        const platform::Rect bounds = windowBounds(entry);
        const LegacyWindowCaptureGeometry geometry(bounds, scalePlan(bounds, scale));
        const LegacyCapturedRaster raster = captureWindowWithCGWindowList(windowID, correlationId, geometry);
        logger_.debug("Captured window via isolated legacy path", {{"windowID", describe(windowID)}}, correlationId);

        // The caller supplies no application here, so there is no start identity to compare with
        // the pin before it is validated.
        const std::optional<WindowMutationIdentity> identity = pin ? validatedMutationIdentity(*pin) : std::nullopt;
        // Stays empty when the workspace knows no running application for the owner; the capture
        // still succeeds without it.
        std::optional<ServiceApplicationInfo> application;
        if (const auto running = platform::workspace::backend()->runningApplication(*owner)) {
            // What the owner says of itself comes from one bounded metadata read, never from the
            // owner on this thread; one that does not answer is named as the window server names it.
            const std::int32_t pid = running->processIdentifier();
            ServiceApplicationInfo record;
            if (const auto metadata = DetachedApplicationMetadataCoordinator::answered(pid)) {
                record = TovikApplicationResolver::applicationInfo(pid, *metadata);
            } else {
                record.processIdentifier = pid;
                record.name = Values::text(entry, platform::cg::kCGWindowOwnerName).value_or("Unknown");
                // Without metadata, activity is inferred by comparing process IDs with the
                // frontmost application.
                const auto frontmost = platform::workspace::backend()->frontmostApplication();
                record.isActive = frontmost && frontmost->processIdentifier() == pid;
            }
            // Taken from the validated identity, so the application record and the window's
            // mutation identity refer to the same process instance. Without that identity it is
            // cleared, even if the metadata path had filled it in.
            record.processStartIdentity =
                identity ? std::optional(identity->ownerProcessStartIdentity) : std::nullopt;
            // This and the next field are cleared for both branches, so the record does not depend
            // on whether the metadata read answered.
            record.executablePath = std::nullopt;
            record.activationPolicy = std::nullopt;
            record.windowCount = static_cast<std::int64_t>(ownerWindows.size());
            application = std::move(record);
        }
        // No proofs are passed because the window was named directly by ID and no selector had to
        // be resolved.
        return windowCaptureResult(windowCaptureImageData(raster), raster, entry, windowID, title, index, geometry,
                                   identity, std::move(application), 0, std::nullopt);
    });
}

// Assembles the result from the list entry, the geometry and the final image, without asking the
// system about the window again. The minimized, main window, level and alpha fields get fixed
// values; the layer, on-screen and sharing fields are read from the entry.
CaptureResult LegacyScreenCaptureOperator::windowCaptureResult(
    platform::Bytes imageData, const LegacyCapturedRaster& raster, const platform::Value& entry, std::uint32_t windowID,
    const std::string& title, std::int64_t index, const LegacyWindowCaptureGeometry& geometry,
    std::optional<WindowMutationIdentity> identity, std::optional<ServiceApplicationInfo> applicationInfo,
    std::int64_t displayIndex, std::optional<std::vector<SelectorResolutionProof>> proofs) {
    // An entry without the on-screen flag counts as off screen.
    const bool onScreen = Values::boolean(entry, platform::cg::kCGWindowIsOnscreen).value_or(false);
    ServiceWindowInfo window;
    window.windowID = windowID;
    window.title = title;
    window.bounds = geometry.bounds();
    window.isMinimized = false;
    window.isMainWindow = true;
    window.windowLevel = 0;
    window.alpha = 1.0;
    window.index = index;
    window.isOffScreen = !onScreen;
    window.layer = Values::integer(entry, platform::cg::kCGWindowLayer).value_or(0);
    window.isOnScreen = onScreen;
    window.sharingState = windowListSharingState(entry);
    window.isExcludedFromWindowsMenu = false;
    window.mutationIdentity = std::move(identity);

    const ScreenCaptureScaleResolver::Plan& plan = geometry.scalePlan();
    // Measured on the final image, so the metadata gives the size after any downscaling and not
    // the native size.
    const platform::Size pixels{static_cast<double>(raster.image->width()), static_cast<double>(raster.image->height())};
    CaptureMetadata metadata(pixels, CaptureMode::window, std::nullopt, std::move(applicationInfo), std::move(window),
                             DisplayInfo{displayIndex, std::nullopt, geometry.bounds(), plan.outputScale},
                             platform::WallClock::system()->now(), scaleDiagnostics(plan, pixels), std::nullopt,
                             std::move(proofs));
    // The tool's own bytes come with the image decoded from them; bytes encoded here, with the image
    // they were encoded from when it survives the PNG unchanged.
    auto image = raster.pngData ? raster.image : pngRoundTripImage(raster.image);
    return CaptureResult{std::move(imageData), std::nullopt, std::move(metadata), std::nullopt,
                         std::move(image)};
}

// Tries the private ScreenCaptureKit lookup first, unless it is disabled or the engine preference
// is legacy, and otherwise uses the screencapture tool. The image is validated before scaling,
// which catches a capture of the wrong size, and again afterwards, which checks the scaled result.
LegacyCapturedRaster LegacyScreenCaptureOperator::captureWindowWithCGWindowList(
    std::uint32_t windowID, const std::string& correlationId, const LegacyWindowCaptureGeometry& geometry) const {
    const ScreenCaptureScaleResolver::Plan& plan = geometry.scalePlan();
    const bool explicitClassic = ScreenCaptureEngineContext::captureEnginePreference().get() == CaptureEnginePreference::legacy;
    if (privateScreenCaptureKitWindowLookupEnabled() && !explicitClassic) {
        try {
            const auto image = captureWindowWithPrivateScreenCaptureKit(windowID, correlationId, plan.preference);
            // This route is given the scale preference when it captures, so its image is expected
            // at the output scale even before the scaler runs.
            geometry.validate(*image, plan.outputScale);
            auto scaled = ScreenCaptureImageScaler::maybeDownscale(image, plan.preference, plan.outputScale);
            geometry.validate(*scaled, plan.outputScale);
            return LegacyCapturedRaster(std::move(scaled));
        } catch (...) {
            // Any failure above lands here, including a failed geometry check. The policy sees
            // both the error and the current quarantine state of the gate; when it refuses the
            // fallback, the original exception is rethrown and the tool is not run.
            const std::exception_ptr error = std::current_exception();
            const bool quarantined = ScreenCaptureKitCaptureGate::currentCoordinator()->isQuarantined();
            if (!PrivateScreenCaptureKitWindowLookupPolicy::allowsSystemFallback(error, quarantined)) throw;
            logger_.warning("Private ScreenCaptureKit window capture failed, falling back to system screencapture",
                            {{"windowID", describe(windowID)}, {"error", platform::loggedDescriptionOf(error)}},
                            correlationId);
        }
    } else {
        logger_.debug("Private ScreenCaptureKit window lookup disabled, falling back to system screencapture",
                      {{"windowID", describe(windowID)}}, correlationId);
    }
    try {
        LegacyCapturedRaster raster = captureWindowWithSystemScreencapture(windowID, correlationId);
        // The tool delivers native pixels, so this check uses the native scale and the later one
        // the output scale. For a 400 by 300 point window with native scale 2 and output scale 1,
        // the expected size is 800 by 600 here and 400 by 300 after downscaling.
        geometry.validate(*raster.image, plan.nativeScale);
        auto scaled = ScreenCaptureImageScaler::maybeDownscale(raster.image, plan.preference, plan.nativeScale);
        geometry.validate(*scaled, plan.outputScale);
        // This compares pointers: the same image means nothing was scaled, so the raster keeps the
        // PNG bytes it was decoded from. After scaling those bytes no longer match the image, so a
        // new raster is built from the image alone.
        if (scaled == raster.image) return raster;
        return LegacyCapturedRaster(std::move(scaled));
    } catch (...) {
        logger_.error("Isolated system screencapture window capture failed",
                      {{"windowID", describe(windowID)}, {"error", platform::loggedDescriptionOf(std::current_exception())}},
                      correlationId);
        // Rethrows the caught exception unchanged, so callers can still tell a timeout from a
        // capture failure.
        throw;
    }
}

// Gives a snapshot when the entry has a window number, an owner and bounds, and the owner's start
// identity can be read; if one of these is missing it returns nothing. The start identity is what
// tells two processes with the same ID apart.
std::optional<LegacyScreenCaptureOperator::WindowMutationSnapshot> LegacyScreenCaptureOperator::windowMutationSnapshot(
    const platform::Value& from) {
    const auto windowID = Values::windowNumber(from);
    const auto owner = Values::ownerProcessIdentifier(from);
    if (!windowID || !owner) return std::nullopt;
    const auto startIdentity = SystemIdentityResolver::processStartIdentity(*owner);
    const auto bounds = Values::bounds(from);
    if (!startIdentity || !bounds) return std::nullopt;
    return WindowMutationSnapshot{*windowID, *owner, *startIdentity, *bounds, false};
}

// The strict reading of the bounds, for the window being captured: missing or invalid bounds
// throw, because the scale plan and the image checks are built on them.
platform::Rect LegacyScreenCaptureOperator::windowBounds(const platform::Value& from) {
    const auto bounds = Values::bounds(from);
    if (!bounds) throw TovikError::captureFailed("Exact window capture requires WindowServer bounds");
    LegacyWindowCaptureGeometry::validateBounds(*bounds);
    return *bounds;
}

// The lenient reading, for windows that are merely listed as candidates: missing bounds become an
// empty rectangle and do not fail the capture.
platform::Rect LegacyScreenCaptureOperator::windowBoundsOrZero(const platform::Value& from) {
    return Values::bounds(from).value_or(platform::Rect());
}

std::optional<WindowMutationIdentity> LegacyScreenCaptureOperator::validatedMutationIdentity(
    const WindowMutationSnapshot& snapshot) {
    return SystemIdentityResolver::windowMutationIdentity(snapshot);
}

// Builds the record of how the window was selected and appends it to the proofs the application
// already carries. Whenever the window cannot be tied to that application, its existing proofs are
// returned unchanged.
std::optional<std::vector<SelectorResolutionProof>> LegacyScreenCaptureOperator::selectorResolutionProofs(
    const ServiceApplicationInfo& app, const std::vector<platform::Value>& windows,
    std::optional<std::int64_t> requestedIndex, const SelectedWindow& selectedWindow) const {
    const auto& identity = selectedWindow.identity;
    // Both the process ID and the start identity have to agree with the application before a
    // window proof is made.
    if (!app.processStartIdentity || !identity || identity->ownerProcessIdentifier != app.processIdentifier ||
        identity->ownerProcessStartIdentity != *app.processStartIdentity) {
        return app.selectorResolutionProofs;
    }
    std::vector<ServiceWindowInfo> candidates;
    for (std::size_t position = 0; position < windows.size(); ++position) {
        const platform::Value& entry = windows[position];
        const auto number = Values::windowNumber(entry);
        if (!number) continue;
        // The index is the position in the unfiltered list, so it still agrees with a requested
        // index when entries without a number are skipped. If the first of two entries has no
        // number, the second becomes the first candidate but keeps index 1.
        const auto i = static_cast<std::int64_t>(position);
        const bool selected = i == selectedWindow.index;
        ServiceWindowInfo candidate;
        candidate.windowID = *number;
        candidate.title = Values::text(entry, platform::cg::kCGWindowName).value_or("");
        // The selected window reuses the bounds of the capture itself; the others are read from
        // their entries.
        candidate.bounds = selected ? selectedWindow.bounds : windowBoundsOrZero(entry);
        candidate.alpha = 1.0;
        candidate.index = i;
        candidate.isOnScreen = true;
        if (selected) candidate.mutationIdentity = identity;
        candidates.push_back(std::move(candidate));
    }
    // The lookup goes by window ID because a position in the candidates can differ from the window
    // index.
    const auto chosen = std::find_if(candidates.begin(), candidates.end(), [&](const ServiceWindowInfo& candidate) {
        return candidate.windowID == identity->windowID;
    });
    if (chosen == candidates.end()) return app.selectorResolutionProofs;
    // The proof keeps apart a window the caller asked for by index and one that was chosen
    // automatically.
    const WindowSelection selection =
        requestedIndex ? WindowSelection::index(*requestedIndex) : WindowSelection::automatic();
    SelectorResolutionProof windowProof = WindowSelectorResolutionProof::make(selection, candidates, *chosen,
                                                                              identity->processIdentity());
    std::vector<SelectorResolutionProof> proofs;
    // Each proof is a copy, so it can be stamped with the window identity while the caller's
    // application record stays as it was. The window's own proof goes in last.
    for (SelectorResolutionProof proof : app.selectorResolutionProofs.value_or(std::vector<SelectorResolutionProof>{})) {
        proof.selectedWindowIdentity = identity;
        proofs.push_back(std::move(proof));
    }
    proofs.push_back(std::move(windowProof));
    return proofs;
}

// Describes a list entry in the form the renderable filter takes. Without bounds there is no
// description, and the search below passes over the entry.
std::optional<ServiceWindowInfo> LegacyScreenCaptureOperator::makeFilteringInfo(const platform::Value& from,
                                                                                std::int64_t index) {
    const auto bounds = Values::bounds(from);
    if (!bounds) return std::nullopt;
    const bool onScreen = Values::boolean(from, platform::cg::kCGWindowIsOnscreen).value_or(false);
    const std::int64_t layer = Values::integer(from, platform::cg::kCGWindowLayer).value_or(0);
    ServiceWindowInfo info;
    info.windowID = Values::integer(from, platform::cg::kCGWindowNumber).value_or(index);
    info.title = Values::text(from, platform::cg::kCGWindowName).value_or("");
    info.bounds = *bounds;
    info.isMinimized = false;
    info.isMainWindow = index == 0;
    info.windowLevel = layer;
    // Missing alpha counts as fully opaque, so its absence alone does not make a window look
    // transparent to the filter.
    info.alpha = Values::real(from, platform::cg::kCGWindowAlpha).value_or(1.0);
    info.index = index;
    info.isOffScreen = !onScreen;
    info.layer = layer;
    info.isOnScreen = onScreen;
    info.sharingState = windowListSharingState(from);
    return info;
}

// Returns the position in the given list, which the caller can use directly as an index, or
// nothing when no entry passes the capture filter.
std::optional<std::int64_t> LegacyScreenCaptureOperator::firstRenderableWindowIndex(const std::vector<platform::Value>& in) {
    for (std::size_t position = 0; position < in.size(); ++position) {
        const auto index = static_cast<std::int64_t>(position);
        const auto info = makeFilteringInfo(in[position], index);
        if (info && WindowFiltering::isRenderable(*info, WindowFiltering::Mode::capture)) return index;
    }
    return std::nullopt;
}

std::string LegacyScreenCaptureOperator::windowIndexError(std::int64_t requestedIndex, std::int64_t totalWindows) {
    return ScreenCapturePlanner::windowIndexOutOfRangeMessage(requestedIndex, totalWindows);
}

// Finds the backing scale of the display a window belongs to. A window that matches no display
// takes the scale of the planner's fallback display, and 1.0 is used when the match offers
// neither.
double LegacyScreenCaptureOperator::scaleFactor(const platform::Rect& for_) const {
    const auto screens = platform::cg::displayServices()->screens();
    std::vector<platform::Rect> frames;
    for (const auto& screen : screens) frames.push_back(screen.frame);
    // The first screen serves as the primary one for the coordinate conversion; with no screens
    // there is none to pass.
    const std::optional<platform::Rect> primary = frames.empty() ? std::nullopt : std::optional(frames.front());
    // The window rectangle is converted to AppKit coordinates so that it can be compared with the
    // screen frames.
    const platform::Rect appKitBounds = GlobalScreenCoordinateGeometry::appKitRect(for_, primary);
    const ScreenCapturePlanner::WindowDisplayMatch match = ScreenCapturePlanner::matchDisplay(appKitBounds, frames);
    if (const auto* mapped = match.as<ScreenCapturePlanner::WindowDisplayMatch::Mapped>()) {
        // The displays were matched against frames built in the same order as the screens, so the
        // index fits both lists. An index out of range would throw here instead of reading past
        // the end.
        return screens.at(static_cast<std::size_t>(mapped->displayIndex)).backingScaleFactor;
    }
    if (const auto* unmapped = match.as<ScreenCapturePlanner::WindowDisplayMatch::Unmapped>()) {
        return screens.at(static_cast<std::size_t>(unmapped->fallbackDisplayIndex)).backingScaleFactor;
    }
    return 1.0;
}

ScreenCaptureScaleResolver::Plan LegacyScreenCaptureOperator::scalePlan(const platform::Rect& for_,
                                                                        CaptureScalePreference preference) const {
    const double factor = scaleFactor(for_);
    // The expected pixel width at the display's scale: a window 400 points wide at factor 2 gives
    // 800. A product that cannot be converted is passed on as 0.
    const std::int64_t fallbackPixelWidth = platform::exactInteger<std::int64_t>(factor * for_.width()).value_or(0);
    return ScreenCaptureScaleResolver::plan(preference, factor, fallbackPixelWidth, for_.width());
}

} // namespace tovik::automation
