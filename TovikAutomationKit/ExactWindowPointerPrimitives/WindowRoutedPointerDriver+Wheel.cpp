/*
 * Sends scroll ticks to one window of one process without moving the pointer or falling back to
 * global events. The public entry wraps a worker that resolves the route once, then proves it
 * again for each tick, and the two share a running count of posted ticks. That count decides the
 * kind of error: with none posted the failure is a refusal before dispatch, and after that it is a
 * partial failure carrying the number already sent. Even full delivery is reported as unverified,
 * since an accepted post does not show that the content scrolled.
 */
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver+Routing.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using WheelRefusalReason = DesktopActionOutcome::RefusalReason;

// Used whether the first or a later tick is refused. The kind of failure around it tells the two
// apart.
constexpr std::string_view kWheelPrivatePostUnavailable =
    "SkyLight PID wheel routing is unavailable; no global fallback was used";
// Given when ticks have already gone out, where repeating the whole request could scroll too far.
constexpr std::string_view kWheelHint = "Observe the target before taking another scroll action.";

// Applied between ticks and not after the last, so three ticks pause twice.
const auto kWheelPauseBetweenTicks = std::chrono::milliseconds(12);

// Expects the number of ticks already accepted, which is at least one wherever it is called. Ticks
// count from zero, so a failure at index 3 passes 3: indices 0, 1 and 2 went out.
DesktopActionFailure wheelPartialFailure(std::int64_t postedTicks, std::string cause) {
    return DesktopActionFailure::partial(DesktopActionOutcome::Route::local,
                                         window_routed::windowTargetedBackgroundDelivery(),
                                         DesktopActionOutcome::DispatchUnitCount::make(postedTicks),
                                         "Window-routed wheel delivery stopped after an accepted prefix",
                                         std::string(kWheelHint), std::move(cause));
}

// Why a wheel that posted nothing was turned away, as the outcome vocabulary names it.
WheelRefusalReason wheelRefusalReason(const TovikError& error) {
    // A missing application, window or snapshot and a stale snapshot all mean that the target must
    // be observed again, so they share one reason.
    if (error.is<TovikError::AppNotFound>() || error.is<TovikError::WindowNotFound>() ||
        error.is<TovikError::SnapshotNotFound>() || error.is<TovikError::SnapshotStale>())
        return WheelRefusalReason::targetUnavailable;
    if (error.is<TovikError::InvalidInput>() || error.is<TovikError::InvalidCoordinates>())
        return WheelRefusalReason::invalidRequest;
    if (error.is<TovikError::PermissionDenied>() || error.is<TovikError::PermissionDeniedScreenRecording>() ||
        error.is<TovikError::PermissionDeniedAccessibility>() ||
        error.is<TovikError::PermissionDeniedEventSynthesizing>())
        return WheelRefusalReason::permissionDenied;
    // Everything not named above ends here, including the service-unavailable and operation errors
    // that the worker throws for a first tick it cannot stamp, post or create.
    return WheelRefusalReason::runtimeIncompatible;
}

DesktopActionFailure wheelRefusal(const TovikError& error) {
    // A stale snapshot is given its code explicitly; other errors keep the one they report
    // themselves.
    const StandardErrorCode code =
        error.is<TovikError::SnapshotStale>() ? StandardErrorCode::snapshotStale : error.standardCode();
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    wheelRefusalReason(error), error.localizedDescription(),
                                                    error.suggestedAction(), std::nullopt, code);
}

} // namespace

// Turns errors from before the first post into refusals and lets later ones through unchanged,
// because a refusal promises that nothing was dispatched.
DesktopActionOutcome WindowRoutedPointerDriver::scroll(platform::Point at, ScrollDirection direction,
                                                       std::int64_t ticks,
                                                       std::int32_t targetProcessIdentifier,
                                                       std::uint32_t targetWindowID,
                                                       const WindowMutationIdentity& expectedWindowIdentity,
                                                       const platform::Rect& expectedWindowBounds,
                                                       const std::function<void(std::int64_t)>& beforeTick) const {
    // Lives out here and is passed by reference, so its value survives when the worker throws.
    std::int64_t postedTicks = 0;
    try {
        return postWheelTicks(at, direction, ticks, targetProcessIdentifier, targetWindowID,
                              expectedWindowIdentity, expectedWindowBounds, beforeTick, postedTicks);
    } catch (const TovikError& error) {
        if (postedTicks > 0)
            throw;
        throw wheelRefusal(error);
    } catch (const platform::CancellationError&) {
        // Covers a cancellation raised by beforeTick on a later tick, which passes through as it
        // is. The loop's own cancellation check reports a partial failure instead.
        if (postedTicks > 0)
            throw;
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, WheelRefusalReason::requestCancelled,
            "Window-routed scroll was cancelled before any wheel event was dispatched", std::nullopt,
            std::nullopt, StandardErrorCode::cancelled);
    }
}

DesktopActionOutcome WindowRoutedPointerDriver::postWheelTicks(
    platform::Point at, ScrollDirection direction, std::int64_t ticks, std::int32_t targetProcessIdentifier,
    std::uint32_t targetWindowID, const WindowMutationIdentity& expectedWindowIdentity,
    const platform::Rect& expectedWindowBounds, const std::function<void(std::int64_t)>& beforeTick,
    std::int64_t& postedTicks) const {
    // These checks run from cheapest to dearest, and all come before the route is resolved. Zero
    // or negative ticks are an error, not an empty success.
    if (ticks < 1)
        throw TovikError::invalidInput("Window-routed scroll requires at least one tick");
    if (!hasPostEventAccess())
        throw TovikError::permissionDeniedEventSynthesizing();
    platform::checkCancellation();

    const RouteReceipt receipt = resolveRoute(targetProcessIdentifier, targetWindowID, at);
    // Empty when the window server names no normal level. The match below then fails, and the test
    // for it comes before the dereference.
    const auto normalLevel = window_routed::normalWindowLevel();
    // Every part has to agree: identity, ordinary window level, bounds, the point inside them, and
    // visibility of both application and window. Half a point of difference in the bounds is
    // enough to refuse.
    const bool routeMatches =
        window_routed::identitiesMatchExactly(expectedWindowIdentity, receipt.identity) && normalLevel &&
        receipt.windowLayer == *normalLevel &&
        platform::exactlyEqualBounds(receipt.bounds, expectedWindowBounds) && receipt.bounds.contains(at) &&
        applicationIsVisible(targetProcessIdentifier) && windowIsVisible(receipt);
    if (!routeMatches)
        throw TovikError::snapshotStale("Resolved background wheel route does not match the visible captured "
                                        "PID, window, bounds, or point");
    // Chosen once, so all ticks of a scroll use the same transport.
    const WindowRoutedPointerTransport transport = resolveTransport(targetProcessIdentifier);
    // Visibility is asked again along with the route, since a window can be hidden while its owner
    // and bounds stay the same.
    const auto routeHolds = [&] {
        return routeIsCurrent(receipt) && applicationIsVisible(targetProcessIdentifier) &&
               windowIsVisible(receipt);
    };

    // Every tick proves its route afresh; what stops the first one dispatched nothing.
    for (std::int64_t tick = 0; tick < ticks; ++tick) {
        // Splits every failure in the loop: on the first tick a plain error that the caller turns
        // into a refusal, later a partial failure with the count so far.
        const bool first = tick == 0;
        if (platform::isCancelled()) {
            if (first)
                throw platform::CancellationError();
            throw wheelPartialFailure(tick,
                                      "The request was cancelled after routed wheel events were emitted");
        }
        // Every tick proves its route right before it goes out, in its gate.
        const auto routeProof = proofThat([&] {
            if (!routeHolds()) {
                if (first)
                    throw TovikError::snapshotStale("Background wheel target changed visibility, owner, "
                                                    "process generation, window, or bounds");
                throw wheelPartialFailure(tick, "The exact background wheel route changed during delivery");
            }
            // The callback is optional. When present it runs after the route check, so it is not
            // called for a tick whose route has already failed.
            if (!beforeTick)
                return;
            // On the first tick the callback's error passes through unwrapped, because a partial
            // failure would claim that events had been sent.
            if (first) {
                beforeTick(tick);
                return;
            }
            try {
                beforeTick(tick);
            } catch (const platform::CancellationError&) {
                // Kept apart from the catch-all below, so a cancellation is still recognisable as
                // one to the caller.
                throw;
            } catch (...) {
                throw wheelPartialFailure(tick, platform::localizedDescriptionOf(std::current_exception()));
            }
        });
        // Built from the resolved receipt's point, and a missing event is caught before any
        // attempt to stamp or post.
        std::optional<platform::cg::Event> event = makeScrollEvent(direction, receipt.screenPoint);
        if (!event) {
            if (first)
                throw TovikError::operationError("Failed to create a window-routed wheel event");
            throw wheelPartialFailure(tick, "The next window-routed wheel event could not be constructed");
        }
        const DispatchContext context{receipt, clickGroupIdentifier(), transport};
        // The proof runs inside this call, and whatever it throws leaves the loop directly. The
        // switch handles only the failures that are returned as values.
        switch (stampAndPost(*event, context, std::nullopt, routeProof)) {
        case PostFailure::none:
            break;
        case PostFailure::stampingRefused:
            if (first)
                throw TovikError::serviceUnavailable("Window-local wheel routing is unavailable on this "
                                                     "macOS build; no scroll was dispatched");
            throw wheelPartialFailure(
                tick, "The next wheel event could not be stamped with its window-local point");
        case PostFailure::privatePostRefused:
            if (first)
                throw TovikError::serviceUnavailable(std::string(kWheelPrivatePostUnavailable));
            throw wheelPartialFailure(tick, std::string(kWheelPrivatePostUnavailable));
        }
        // Raised only after the post was accepted, and before the pause, so an error thrown from
        // the wait already sees this tick counted.
        postedTicks = tick + 1;
        if (postedTicks < ticks)
            sleep(kWheelPauseBetweenTicks);
    }

    const auto unitCount = DesktopActionOutcome::DispatchUnitCount::make(ticks);
    // One last check after all ticks. The route may have changed since the final proof, and then
    // the full count is reported as a failure whose events did go out, not as a partial one.
    if (!routeHolds())
        throw DesktopActionFailure::dispatchedUnverified(
            DesktopActionOutcome::Route::local, window_routed::windowTargetedBackgroundDelivery(),
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, unitCount,
            "Window-routed wheel delivery completed but final validation failed", std::string(kWheelHint),
            "Window-routed wheel events were posted, but final target validation failed");
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, window_routed::windowTargetedBackgroundDelivery(),
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, unitCount);
}

} // namespace tovik::automation
