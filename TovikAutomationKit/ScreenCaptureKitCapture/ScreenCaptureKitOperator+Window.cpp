/*
 * Captures one window, either picked from an application's windows by index or named by window id,
 * and returns the PNG data with metadata about window, display and owner. Both public entry points
 * move to the main actor. A capture by id first tries a cached or newly built plan and takes one
 * fresh capture when no plan can be proven; a capture by application always queries the content
 * anew. The routes that query here share an order: read the window's identity, choose a display,
 * take the screenshot, then check the identity again before it goes into the metadata.
 */
#include <algorithm>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGData.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanCacheUnavailableError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCapturePlanner.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowFiltering.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::sck::SCWindow;
using platform::text::describe;

// The display's position among the content's displays by id; 0 when none has it.
std::int64_t sckDisplayIndex(const std::vector<platform::sck::SCDisplay>& displays, std::uint32_t displayID) {
    const auto it =
        std::find_if(displays.begin(), displays.end(),
                     [displayID](const platform::sck::SCDisplay& d) { return d.displayID == displayID; });
    return it == displays.end() ? 0 : it - displays.begin();
}

// The pin of a window whose owner's generation can be read now.
std::optional<SystemIdentityResolver::WindowMutationSnapshot> sckWindowSnapshot(const SCWindow& window) {
    if (!window.owningApplication)
        return std::nullopt;
    const std::int32_t owner = window.owningApplication->processID;
    const auto generation = SystemIdentityResolver::processStartIdentity(owner);
    if (!generation)
        return std::nullopt;
    // The last value is the reverse of the on-screen flag, so a visible window is pinned with
    // false.
    return SystemIdentityResolver::WindowMutationSnapshot{window.windowID, owner, *generation, window.frame,
                                                          !window.isOnScreen};
}

ScreenCaptureKitOperator::DisplayMetadataIdentity
sckDisplayIdentity(const platform::sck::SCDisplay& display) {
    return {display.displayID, display.frame};
}

} // namespace

// Selection by application. A missing index lets the code choose a window; a given one counts
// within that application's windows, not within all windows of the desktop.
CaptureResult ScreenCaptureKitOperator::captureWindow(const ServiceApplicationInfo& app,
                                                      std::optional<std::int64_t> windowIndex,
                                                      const std::string& correlationId,
                                                      CaptureVisualizerMode visualizerMode,
                                                      CaptureScalePreference scale) {
    return platform::MainActor::run(
        [&] { return captureWindowImpl(app, windowIndex, correlationId, visualizerMode, scale); });
}

// Selection by id. The plan path gives both image and metadata; just when it reports that no plan
// can be proven does the fresh path run, so one call returns one picture.
CaptureResult ScreenCaptureKitOperator::captureWindow(std::uint32_t windowID,
                                                      const std::string& correlationId,
                                                      CaptureVisualizerMode visualizerMode,
                                                      CaptureScalePreference scale) {
    return platform::MainActor::run([&] {
        std::optional<ExactWindowCaptureOutput> output;
        // Other errors pass through on purpose of this narrow catch: a window reported as not
        // found, a cancellation or a repeated change ends the capture and is not retried by the
        // fresh path.
        try {
            output = captureExactWindow(windowID, scale, correlationId);
        } catch (const ScreenCaptureWindowPlanCacheUnavailableError&) {
            // No plan can be proven now: one capture from a fresh query instead.
        }
        if (!output)
            return captureExactWindowFresh(windowID, correlationId, visualizerMode, scale);
        // Refers into the output above, which has to stay alive and unchanged until the result has
        // been built.
        const WindowMetadataContext& context = output->metadataContext;
        logger_.debug("Capturing window by id",
                      {{"title", context.window.title}, {"windowID", context.window.windowID}},
                      correlationId);
        platform::Bytes imageData = pngData(*output->image);
        // Comes after the screenshot and the encoding, so a capture that fails at either step
        // shows no feedback.
        showFeedback(visualizerMode, context.window.bounds);
        return CaptureResult{std::move(imageData), std::nullopt, windowMetadata(*output->image, context),
                             std::nullopt, pngRoundTripImage(output->image)};
    });
}

// Does the work for a capture by application and expects to be on the main actor, as its public
// caller arranges. One content query supplies the window list, the display list and the window's
// frame, so these belong to the same moment.
CaptureResult ScreenCaptureKitOperator::captureWindowImpl(const ServiceApplicationInfo& app,
                                                          std::optional<std::int64_t> windowIndex,
                                                          const std::string& correlationId,
                                                          CaptureVisualizerMode visualizerMode,
                                                          CaptureScalePreference scale) {
    const platform::sck::SCShareableContent content =
        ScreenCaptureKitCaptureGate::shareableContent(false, false);
    std::vector<SCWindow> windows;
    for (const SCWindow& window : content.windows) {
        // Windows without an owner are skipped, and the order of the content is kept. Indexes in
        // requests, metadata and proofs all refer to positions in this filtered list.
        if (window.owningApplication && window.owningApplication->processID == app.processIdentifier) {
            windows.push_back(window);
        }
    }
    logger_.debug("Found windows for application", {{"count", static_cast<std::int64_t>(windows.size())}},
                  correlationId);
    // Has to be checked before an index is resolved, because the fallback there returns 0 and
    // needs at least one window.
    if (windows.empty()) {
        logger_.error("No windows found for application", {{"appName", app.name}}, correlationId);
        throw TovikError::windowNotFound();
    }
    const std::int64_t index = resolveWindowIndex(windowIndex, windows, app.name, correlationId);
    const SCWindow& window = windows[static_cast<std::size_t>(index)];
    // Pinned before the screenshot, so that the later validation covers the time in which the
    // picture was taken.
    const auto snapshot = sckWindowSnapshot(window);
    logger_.debug("Capturing window",
                  {{"title", window.title.value_or("untitled")}, {"windowID", window.windowID}},
                  correlationId);

    const auto chosen = resolveDisplayForWindow(window, content.displays);
    if (!chosen)
        throw TovikError::captureFailed("No displays available for window capture");
    // A window outside the listed displays is still captured. The display chosen for it supplies
    // the scale and the display metadata, which is why this is a warning and not an error.
    if (!chosen->isMapped) {
        logger_.warning(
            "Window does not map to any enumerated display; using desktop-independent capture filter",
            {{"windowID", window.windowID},
             {"windowFrame", ScreenCapturePlanner::frameText(window.frame)},
             {"displayCount", static_cast<std::int64_t>(content.displays.size())}},
            correlationId);
    }
    // The scale follows the chosen display and the caller's preference. A window of 800 by 600
    // points at native scale on a display of scale 2 becomes 1600 by 1200 pixels.
    const ScalePlan plan = scalePlan(chosen->display, scale);
    const auto image = captureWindowImage(window, scale, plan);
    platform::Bytes imageData = pngData(*image);

    std::optional<WindowMutationIdentity> identity;
    // The pid matched when the windows were filtered, but it may belong to a newer process than
    // the one the caller resolved. Only with equal start identities is the pin checked again and
    // used; otherwise the result carries no mutation identity.
    if (snapshot && app.processStartIdentity &&
        *app.processStartIdentity == snapshot->ownerProcessStartIdentity) {
        identity = validatedMutationIdentity(*snapshot);
    }
    // Needs the identity, so it has to run before the identity is moved into the context below.
    auto proofs = selectorResolutionProofs(app, windows, index, windowIndex, identity);
    logger_.debug("Screenshot created",
                  {{"imageSize", describe(image->width()) + "x" + describe(image->height())},
                   {"dataSize", static_cast<std::int64_t>(imageData.size())}},
                  correlationId);
    showFeedback(visualizerMode, window.frame);

    WindowMetadataContext context;
    // Repeats what the caller passed in. The owner is not asked again on this route, unlike on the
    // fresh path by id.
    context.applicationInfo = app;
    context.window = WindowMetadataIdentity::of(window);
    context.windowIndex = index;
    context.display = sckDisplayIdentity(chosen->display);
    context.displayIndex = sckDisplayIndex(content.displays, chosen->display.displayID);
    context.scalePlan = plan;
    context.mutationIdentity = std::move(identity);
    context.selectorResolutionProofs = std::move(proofs);
    return CaptureResult{std::move(imageData), std::nullopt, windowMetadata(*image, context), std::nullopt,
                         pngRoundTripImage(image)};
}

// Turns an optional request into a valid position in the list. With three windows, requests 0 to 2
// are accepted, while -1 and 3 throw an invalid-input error instead of being clamped. Without a
// request the first renderable window wins.
std::int64_t ScreenCaptureKitOperator::resolveWindowIndex(std::optional<std::int64_t> requestedIndex,
                                                          const std::vector<SCWindow>& windows,
                                                          const std::string& appName,
                                                          const std::string& correlationId) const {
    const auto count = static_cast<std::int64_t>(windows.size());
    if (requestedIndex) {
        if (*requestedIndex < 0 || *requestedIndex >= count) {
            throw TovikError::invalidInput(windowIndexError(*requestedIndex, count));
        }
        return *requestedIndex;
    }
    const auto renderable = firstRenderableWindowIndex(windows);
    if (!renderable) {
        logger_.warning("Falling back to first SCWindow; no renderable windows detected", {{"app", appName}},
                        correlationId);
        // Position 0 is valid because the caller has already rejected an empty list. A window that
        // fails the filter is captured here rather than giving no result, which the warning
        // records.
        return 0;
    }
    if (*renderable != 0)
        logger_.debug("Auto-selected visible SCWindow", {{"index", *renderable}}, correlationId);
    return *renderable;
}

// Goes front to back and stops at the first window that passes the capture filter, so the order of
// the content decides between several candidates. An empty list gives no index.
std::optional<std::int64_t>
ScreenCaptureKitOperator::firstRenderableWindowIndex(const std::vector<SCWindow>& in) {
    for (std::size_t position = 0; position < in.size(); ++position) {
        const auto index = static_cast<std::int64_t>(position);
        const auto info = makeFilteringInfo(in[position], index);
        if (info && WindowFiltering::isRenderable(*info, WindowFiltering::Mode::capture))
            return index;
    }
    return std::nullopt;
}

// Translates a window into the type that the filter understands. Level, alpha, layer, the
// minimized flag and the menu flag are fixed values, so the filter can tell windows apart here by
// id, title, bounds, index and what follows from the on-screen flag.
std::optional<ServiceWindowInfo> ScreenCaptureKitOperator::makeFilteringInfo(const SCWindow& from,
                                                                             std::int64_t index) {
    ServiceWindowInfo info;
    info.windowID = from.windowID;
    info.title = from.title.value_or("");
    info.bounds = from.frame;
    info.index = index;
    info.isOnScreen = from.isOnScreen;
    info.isOffScreen = !from.isOnScreen;
    info.isMainWindow = from.isOnScreen;
    info.isMinimized = false;
    info.windowLevel = 0;
    info.alpha = 1.0;
    info.layer = 0;
    info.isExcludedFromWindowsMenu = false;
    return info;
}

// Extends the application's proofs with one for the window choice. This needs a mutation identity
// that belongs to the same process, by pid and by start identity; without it the application's own
// proofs are returned unchanged and no window proof is added.
std::optional<std::vector<SelectorResolutionProof>> ScreenCaptureKitOperator::selectorResolutionProofs(
    const ServiceApplicationInfo& app, const std::vector<SCWindow>& windows, std::int64_t selectedIndex,
    std::optional<std::int64_t> requestedIndex,
    const std::optional<WindowMutationIdentity>& mutationIdentity) {
    // After this check both optionals are known to be set, and the code below dereferences them.
    if (!app.processStartIdentity || !mutationIdentity ||
        mutationIdentity->ownerProcessIdentifier != app.processIdentifier ||
        mutationIdentity->ownerProcessStartIdentity != *app.processStartIdentity) {
        return app.selectorResolutionProofs;
    }
    // Rebuilds the full list the choice was made from, in the same order, so that an index in the
    // selection means the same position here. The flags are equal for all candidates; they differ
    // in id, title, bounds and index.
    std::vector<ServiceWindowInfo> candidates;
    for (std::size_t position = 0; position < windows.size(); ++position) {
        const SCWindow& window = windows[position];
        const auto index = static_cast<std::int64_t>(position);
        ServiceWindowInfo candidate;
        candidate.windowID = window.windowID;
        candidate.title = window.title.value_or("");
        candidate.bounds = window.frame;
        candidate.index = index;
        candidate.isOnScreen = true;
        candidate.isOffScreen = false;
        candidate.isMinimized = false;
        candidate.isMainWindow = false;
        candidate.windowLevel = 0;
        candidate.alpha = 1.0;
        candidate.layer = 0;
        candidate.isExcludedFromWindowsMenu = false;
        // Just the chosen window was pinned and checked, so the others stay without an identity.
        if (index == selectedIndex)
            candidate.mutationIdentity = mutationIdentity;
        candidates.push_back(std::move(candidate));
    }
    // Records how the window was asked for: an explicit request for 2 becomes an index selection
    // of 2, while a missing request becomes an automatic one, whichever position was then chosen.
    const WindowSelection selection =
        requestedIndex ? WindowSelection::index(*requestedIndex) : WindowSelection::automatic();
    SelectorResolutionProof windowProof = WindowSelectorResolutionProof::make(
        selection, candidates, candidates.at(static_cast<std::size_t>(selectedIndex)),
        ApplicationProcessIdentity{app.processIdentifier, *app.processStartIdentity});
    std::vector<SelectorResolutionProof> proofs;
    for (const SelectorResolutionProof& proof :
         app.selectorResolutionProofs.value_or(std::vector<SelectorResolutionProof>{})) {
        // The earlier proofs are tied to the chosen window's identity as well. They keep their
        // order, and the window proof goes last.
        proofs.push_back(proof.selecting(mutationIdentity));
    }
    proofs.push_back(std::move(windowProof));
    return proofs;
}

// Captures a window by id from a new content query, without the plan cache and without a second
// attempt. It works with less knowledge than the plan path: a missing owner or an unreadable start
// identity leaves parts of the metadata empty instead of failing the capture.
CaptureResult ScreenCaptureKitOperator::captureExactWindowFresh(std::uint32_t windowID,
                                                                const std::string& correlationId,
                                                                CaptureVisualizerMode visualizerMode,
                                                                CaptureScalePreference scale) {
    const platform::sck::SCShareableContent content =
        ScreenCaptureKitCaptureGate::shareableContent(false, false);
    const auto found = std::find_if(content.windows.begin(), content.windows.end(),
                                    [windowID](const SCWindow& w) { return w.windowID == windowID; });
    // The id goes into the error's criteria, for example "window_id 42", so that the caller can
    // see which window was asked for.
    if (found == content.windows.end())
        throw TovikError::windowNotFound("window_id " + describe(windowID));
    const SCWindow& window = *found;

    // Collects the owner's windows for the window count and for the index within them. If the
    // owner has windows 40 and 41 and 41 is captured, the count is 2 and the index is 1. A window
    // without an owner is counted alone, at index 0.
    std::optional<std::int32_t> owner;
    std::vector<SCWindow> ownerWindows;
    if (window.owningApplication) {
        owner = window.owningApplication->processID;
        for (const SCWindow& candidate : content.windows) {
            if (candidate.owningApplication && candidate.owningApplication->processID == *owner) {
                ownerWindows.push_back(candidate);
            }
        }
    } else {
        ownerWindows.push_back(window);
    }
    const auto position = std::find_if(ownerWindows.begin(), ownerWindows.end(),
                                       [windowID](const SCWindow& w) { return w.windowID == windowID; });
    const std::int64_t index = position == ownerWindows.end() ? 0 : position - ownerWindows.begin();
    // Read before the screenshot and validated after it, as on the application route. Here no
    // caller supplies a start identity to compare with, so the validated pin is used directly.
    const auto snapshot = sckWindowSnapshot(window);

    const auto chosen = resolveDisplayForWindow(window, content.displays);
    if (!chosen)
        throw TovikError::captureFailed("No displays available for window capture");
    const ScalePlan plan = scalePlan(chosen->display, scale);
    const auto image = captureWindowImage(window, scale, plan);
    // The check comes after the image so that it covers the whole capture. If it gives nothing,
    // the picture is still returned, without a mutation identity.
    const std::optional<WindowMutationIdentity> identity =
        snapshot ? validatedMutationIdentity(*snapshot) : std::nullopt;
    platform::Bytes imageData = pngData(*image);
    logger_.debug("Exact-window cache preflight unavailable; used one fresh ScreenCaptureKit plan",
                  {{"windowID", windowID}}, correlationId);
    showFeedback(visualizerMode, window.frame);

    WindowMetadataContext context;
    // The start identity is passed on only when it was validated. The pid, the window count and
    // the name from the content query do not depend on it, so an owner whose start cannot be read
    // can still be described.
    context.applicationInfo =
        applicationInfo(owner, identity ? std::optional(identity->ownerProcessStartIdentity) : std::nullopt,
                        static_cast<std::int64_t>(ownerWindows.size()),
                        window.owningApplication ? std::optional(window.owningApplication->applicationName)
                                                 : std::nullopt);
    context.window = WindowMetadataIdentity::of(window);
    context.windowIndex = index;
    context.display = sckDisplayIdentity(chosen->display);
    context.displayIndex = sckDisplayIndex(content.displays, chosen->display.displayID);
    context.scalePlan = plan;
    context.mutationIdentity = identity;
    return CaptureResult{std::move(imageData), std::nullopt, windowMetadata(*image, context), std::nullopt,
                         pngRoundTripImage(image)};
}

} // namespace tovik::automation
