/*
 * Compares a capture result with the request that asked for it and returns a short text for the
 * first disagreement, or nothing when they match. Scale and raster come first, then the rules for
 * the kind of target, then the selector proofs, and last the general selector binding. The order
 * matters, because the proof step leaves a missing application or window to the target step before
 * it. A request that is not a capture passes the scale and target steps unexamined.
 */
#include "TovikBridge/OperationResultSemantics/TovikBridgeCaptureBinding.hpp"

#include <cmath>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeSelectorResolutionBinding.hpp"

namespace tovik::bridge {

namespace {

using Request = TovikBridgeRequest;
using automation::CaptureMode;
using automation::SelectorResolutionProof;

// NaN, zero and negative values fail the comparison; isfinite is there to refuse positive
// infinity.
bool isPositiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

// The scale preference of a capture request; nothing for any other request.
std::optional<automation::CaptureScalePreference> requestedCaptureScale(const Request& request) {
    if (const auto* screen = request.payload<Request::CaptureScreen>())
        return screen->scale;
    if (const auto* window = request.payload<Request::CaptureWindow>())
        return window->scale;
    if (const auto* frontmost = request.payload<Request::CaptureFrontmost>())
        return frontmost->scale;
    if (const auto* area = request.payload<Request::CaptureArea>())
        return area->scale;
    return std::nullopt;
}

} // namespace

std::optional<std::string> TovikBridgeCaptureBinding::mismatch(const TovikBridgeRequest& request,
                                                               const automation::CaptureResult& result,
                                                               bool requireSelectorResolutionProof) {
    const Metadata& metadata = result.metadata;
    if (auto text = validateScale(request, metadata))
        return text;
    std::optional<std::string> kind;
    if (const auto* screen = request.payload<Request::CaptureScreen>()) {
        kind = validateScreen(*screen, metadata);
    } else if (const auto* window = request.payload<Request::CaptureWindow>()) {
        kind = validateWindow(*window, metadata);
    } else if (request.is<Request::CaptureFrontmost>()) {
        kind = validateFrontmost(metadata);
    } else if (const auto* area = request.payload<Request::CaptureArea>()) {
        kind = validateArea(*area, metadata);
    }
    // Stays empty when the target agrees, and also when no branch applied because the request is
    // not a capture.
    if (kind)
        return kind;
    if (auto text = validateWindowSelectorEvidence(request, metadata, requireSelectorResolutionProof))
        return text;
    // This is the only way to reach a match, so the answer of the selector binding becomes the
    // answer of the whole check.
    return TovikBridgeSelectorResolutionBinding::captureMismatch(request, result,
                                                                 requireSelectorResolutionProof);
}

std::optional<std::string> TovikBridgeCaptureBinding::validateScale(const TovikBridgeRequest& request,
                                                                    const Metadata& metadata) {
    const auto scale = requestedCaptureScale(request);
    // Only capture requests carry a scale, so its absence means there is nothing to compare. Once
    // there is one, missing diagnostics are a mismatch and not a reason to skip.
    if (!scale)
        return std::nullopt;
    const auto& diagnostics = metadata.diagnostics();
    if (!diagnostics)
        return "capture diagnostics";
    if (diagnostics->requestedScale != *scale)
        return "capture scale";
    const platform::Size& size = metadata.size();
    // The pixel size must equal the metadata size exactly, with no tolerance for rounding. The two
    // scales need only be positive and finite.
    const bool consistent = diagnostics->finalPixelSize.width == size.width &&
                            diagnostics->finalPixelSize.height == size.height &&
                            isPositiveFinite(size.width) && isPositiveFinite(size.height) &&
                            isPositiveFinite(diagnostics->nativeScale) &&
                            isPositiveFinite(diagnostics->outputScale);
    if (!consistent)
        return "capture raster diagnostics";
    return std::nullopt;
}

std::optional<std::string>
TovikBridgeCaptureBinding::validateScreen(const TovikBridgeCaptureScreenRequest& request,
                                          const Metadata& metadata) {
    if (metadata.mode() != CaptureMode::screen)
        return "screen mode";
    const auto& display = metadata.displayInfo();
    if (!display)
        return "screen display identity";
    // Without a requested index the capture must come from display 0. A request for 1 matches
    // display 1, and a request for -1 is refused even if the display reports -1.
    const bool indexed = request.displayIndex
                             ? *request.displayIndex >= 0 && *request.displayIndex == display->index
                             : display->index == 0;
    if (!indexed)
        return "screen display index";
    if (!isValidBounds(display->bounds))
        return "screen display bounds";
    if (metadata.applicationInfo() || metadata.windowInfo())
        return "unexpected screen application or window identity";
    return std::nullopt;
}

std::optional<std::string>
TovikBridgeCaptureBinding::validateWindow(const TovikBridgeCaptureWindowRequest& request,
                                          const Metadata& metadata) {
    if (metadata.mode() != CaptureMode::window)
        return "window mode";
    const auto& application = metadata.applicationInfo();
    const auto& window = metadata.windowInfo();
    // Must come before the selector checks, which read both the application and the window without
    // testing them again.
    if (!application || !window || !hasStableWindowIdentity(*application, *window))
        return "window target identity";
    // Without a window ID the application identifier is the selector. It is trimmed first, so one
    // made only of spaces counts as missing and is refused.
    if (!request.windowId) {
        const std::string selector = platform::text::trimmingWhitespacesAndNewlines(request.appIdentifier);
        if (selector.empty() || !automation::ApplicationIdentifierMatcher::matches(*application, selector))
            return "window application selector";
        // The index is optional: without it, any window of the matching application will do.
        if (request.windowIndex && (*request.windowIndex < 0 || *request.windowIndex != window->index))
            return "window index selector";
        return std::nullopt;
    }
    // A window ID must be the only selector. The identifier is not trimmed here, so even a single
    // space is refused.
    if (!request.appIdentifier.empty() || request.windowIndex)
        return "window ID selector carriage";
    if (*request.windowId < 1 || *request.windowId != window->windowID)
        return "window ID selector";
    return std::nullopt;
}

// The request names no target to compare with, so only the mode and the identity of the window can
// be tested.
std::optional<std::string> TovikBridgeCaptureBinding::validateFrontmost(const Metadata& metadata) {
    if (metadata.mode() != CaptureMode::frontmost)
        return "frontmost mode";
    const auto& application = metadata.applicationInfo();
    const auto& window = metadata.windowInfo();
    if (!application || !window || !hasStableWindowIdentity(*application, *window))
        return "frontmost target identity";
    return std::nullopt;
}

std::optional<std::string>
TovikBridgeCaptureBinding::validateArea(const TovikBridgeCaptureAreaRequest& request,
                                        const Metadata& metadata) {
    // The requested rectangle is tested first, because a result equal to an unusable rectangle
    // would prove nothing.
    if (!isValidBounds(request.rect))
        return "area request bounds";
    if (metadata.mode() != CaptureMode::area)
        return "area mode";
    const auto& display = metadata.displayInfo();
    // For an area capture the display's bounds must hold the requested rectangle itself, equal in
    // every coordinate, and not those of the whole display.
    if (!display || !(display->bounds == request.rect))
        return "area bounds";
    if (metadata.applicationInfo() || metadata.windowInfo())
        return "unexpected area application or window identity";
    return std::nullopt;
}

// The capture engines hand the application's proof on with the captured window pinned into its
// `selectedWindowIdentity`, so the first capture proof is compared with the application's proof
// as it names that window; any other difference is a mismatch.
std::optional<std::string>
TovikBridgeCaptureBinding::validateWindowSelectorEvidence(const TovikBridgeRequest& request,
                                                          const Metadata& metadata, bool requireProof) {
    const auto* capture = request.payload<Request::CaptureWindow>();
    const auto& application = metadata.applicationInfo();
    const auto& window = metadata.windowInfo();
    // A window ID leaves no application selector to prove. A missing application or window has
    // already been refused by validateWindow.
    if (!requireProof || !capture || capture->windowId || !application || !window)
        return std::nullopt;
    const auto& applicationProofs = application->selectorResolutionProofs;
    // The count is tested before front() is called, since that call needs at least one element.
    if (!applicationProofs || applicationProofs->size() != 1 ||
        applicationProofs->front().scope != SelectorResolutionProof::Scope::application)
        return "applicationInfo selector proof carriage";
    const auto& proofs = metadata.selectorResolutionProofs();
    // The order of the two proofs is fixed, with the application's first and the window's second.
    // The count is tested first so that both indexes exist.
    if (!proofs || proofs->size() != 2 ||
        (*proofs)[0] != applicationProofs->front().selecting(window->mutationIdentity) ||
        (*proofs)[1].scope != SelectorResolutionProof::Scope::window)
        return "windowInfo selector proof carriage";
    return std::nullopt;
}

// Taking the absolute value admits rectangles with a negative extent: a width of -200 passes,
// while 0 or NaN fails.
bool TovikBridgeCaptureBinding::isValidBounds(const platform::Rect& bounds) {
    return std::isfinite(bounds.origin.x) && std::isfinite(bounds.origin.y) &&
           isPositiveFinite(std::fabs(bounds.size.width)) && isPositiveFinite(std::fabs(bounds.size.height));
}

// Ties the window to one running process through both the process identifier and its start
// identity, because an identifier can be reused.
bool TovikBridgeCaptureBinding::hasStableWindowIdentity(const automation::ServiceApplicationInfo& application,
                                                        const automation::ServiceWindowInfo& window) {
    const auto& identity = window.mutationIdentity;
    // The presence tests stand to the left of the reads that depend on them, so their order must
    // be kept. The captured bounds must equal the window's exactly, so a window that moved or was
    // resized between the two readings is refused.
    return application.processStartIdentity && identity && window.windowID > 0 &&
           isValidBounds(window.bounds) && identity->windowID == window.windowID &&
           identity->ownerProcessIdentifier == application.processIdentifier &&
           identity->ownerProcessStartIdentity == *application.processStartIdentity &&
           identity->capturedBounds && *identity->capturedBounds == window.bounds;
}

} // namespace tovik::bridge
