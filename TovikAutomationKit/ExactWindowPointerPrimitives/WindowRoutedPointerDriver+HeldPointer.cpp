#include <cmath>
#include <string>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver+Routing.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr std::string_view kHeldRouteMismatch =
    "Resolved held pointer route does not match the requested process generation, window, bounds, or point";

const auto kHeldPointerPauseAfterPrimer = std::chrono::milliseconds(12);

// The window server numbers windows 1…4294967295; a pinned id outside that names no window the
// route could reach, and cutting it down would aim at another one.
std::optional<std::uint32_t> heldPointerWindowNumber(std::int64_t windowID) {
    if (windowID < 1)
        return std::nullopt;
    return platform::narrow<std::uint32_t>(windowID);
}

} // namespace

WindowRoutedPointerDriver::HeldPointerDispatch
WindowRoutedPointerDriver::prepareHold(platform::Point at, ulmark::MouseButton button,
                                       const ExactWindowPointerTarget& target) const {
    if (button == ulmark::MouseButton::middle)
        throw TovikError::serviceUnavailable(
            "Exact-window held pointer delivery supports left and right buttons only");
    if (!hasPostEventAccess())
        throw TovikError::permissionDeniedEventSynthesizing();
    platform::checkCancellation();
    const auto windowNumber = heldPointerWindowNumber(target.identity.windowID);
    if (!windowNumber)
        throw TovikError::snapshotStale(std::string(kHeldRouteMismatch));

    const RouteReceipt receipt = resolveRoute(target.identity.ownerProcessIdentifier, *windowNumber, at);
    const auto normalLevel = window_routed::normalWindowLevel();
    const bool routeMatches = window_routed::identitiesMatchExactly(target.identity, receipt.identity) &&
                              platform::exactlyEqualBounds(receipt.bounds, target.bounds) &&
                              receipt.screenPoint == at && normalLevel &&
                              receipt.windowLayer == *normalLevel && receipt.bounds.contains(at);
    if (!routeMatches)
        throw TovikError::snapshotStale(std::string(kHeldRouteMismatch));

    const std::uint32_t buttonIndex = ulmark::buttonNumber(button);
    const EventSpecification down{ulmark::mouseDownType(button), buttonIndex, 1, buttonIndex};
    const EventSpecification up{ulmark::mouseUpType(button), buttonIndex, 1, buttonIndex};
    const DispatchContext context{receipt, clickGroupIdentifier(),
                                  resolveTransport(target.identity.ownerProcessIdentifier)};
    // The mouse-up is made before the mouse-down can go out: a hold whose release cannot be made
    // never presses the button.
    platform::cg::Event upEvent = makeStampedEvent(up, context, 0);
    return HeldPointerDispatch{receipt, context.clickGroup, context.transport, down, up, std::move(upEvent)};
}

std::int64_t WindowRoutedPointerDriver::postHeldDown(const HeldPointerDispatch& dispatch) const {
    const DispatchContext context{dispatch.receipt, dispatch.clickGroup, dispatch.transport};
    postPointerEvent(EventSpecification{platform::cg::EventType::mouseMoved, 0, 0, 0}, context, 0,
                     proofThat([&] {
                         if (!routeIsCurrent(dispatch.receipt))
                             throw TovikError::snapshotStale(std::string(window_routed::kTargetDisappeared));
                     }));
    sleep(kHeldPointerPauseAfterPrimer);
    // A mouse-down whose post was called but threw may still have pressed the button, and its
    // holder never gets a dispatch to release: the mouse-up goes out here, before the error.
    bool downHandedOver = false;
    try {
        postStampedEvent(makeStampedEvent(dispatch.down, context, 1), context, 1,
                         currentRouteProof(dispatch.receipt, 1), &downHandedOver);
    } catch (const InputDeliveryIndeterminateError& failure) {
        if (downHandedOver)
            releaseAfterInterruptedDown(dispatch.upEvent, context, 2, std::current_exception(),
                                        window_routed::kDownPostFailed);
        throw window_routed::pointerIndeterminate(
            1, "The held-pointer routing primer was posted, but mouse-down failed. " +
                   failure.localizedDescription());
    } catch (...) {
        if (downHandedOver)
            releaseAfterInterruptedDown(dispatch.upEvent, context, 2, std::current_exception(),
                                        window_routed::kDownPostFailed);
        throw;
    }
    return 2;
}

WindowRoutedPointerDriver::HeldPointerDispatch
WindowRoutedPointerDriver::postHeldMove(const HeldPointerDispatch& dispatch, platform::Point to) const {
    if (!std::isfinite(to.x) || !std::isfinite(to.y) || !dispatch.receipt.bounds.contains(to))
        throw TovikError::operationError("Drag sample must be finite and inside the exact window");
    if (!hasPostEventAccess())
        throw TovikError::permissionDeniedEventSynthesizing();
    RouteReceipt moved = dispatch.receipt;
    moved.screenPoint = to;

    const bool rightButton = dispatch.down.button == 1;
    const EventSpecification sample{rightButton ? platform::cg::EventType::rightMouseDragged
                                                : platform::cg::EventType::leftMouseDragged,
                                    dispatch.down.button, 1, dispatch.down.buttonNumber};
    // A sample that cannot be made or posted reaches nothing, so it is refused like the first
    // event of a click; the held button itself stays the holder's to release. The mouse-up for
    // the new point is made before the sample goes out, so the holder always has one for the
    // point the pointer last went to.
    // The answer is made before the sample goes out too: once it is posted, nothing may fail
    // on the way back and leave the holder releasing at a point the pointer has left.
    const DispatchContext context{moved, dispatch.clickGroup, dispatch.transport};
    HeldPointerDispatch result = dispatch;
    result.receipt = moved;
    result.upEvent = makeStampedEvent(dispatch.up, context, 0);
    // Right before the sample: the generation that holds the button, and the route at the new
    // point.
    postPointerEvent(sample, context, 0, proofThat([&] {
                         if (!processGenerationIsCurrent(dispatch.receipt))
                             throw TovikError::snapshotStale(
                                 "Original held-pointer process generation changed");
                         if (!routeIsCurrent(moved))
                             throw TovikError::snapshotStale(std::string(window_routed::kTargetDisappeared));
                     }));
    return result;
}

void WindowRoutedPointerDriver::postHeldUp(const HeldPointerDispatch& dispatch, bool* handedOver) const {
    postStampedEvent(dispatch.upEvent,
                     DispatchContext{dispatch.receipt, dispatch.clickGroup, dispatch.transport}, 0,
                     proofThat([&] {
                         if (!processGenerationIsCurrent(dispatch.receipt))
                             throw TovikError::operationError(
                                 "Original process generation disappeared before mouse-up cleanup");
                     }),
                     handedOver);
}

} // namespace tovik::automation
