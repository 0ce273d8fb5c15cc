/*
 * Sends clicks to one window by posting stamped mouse events to its owner's process, leaving the
 * global event stream alone. A click resolves a route receipt once and carries it, with a click
 * group and a transport, through all its events; before a post the live state is compared with
 * that receipt. The running count of posted events decides how an error is worded: a plain refusal
 * at zero, an indeterminate delivery with the count after that. Once a mouse-down has been handed
 * over, getting its mouse-up out takes priority over cancellation and over the route. The live
 * functions at the end answer the driver's questions from the window list, the process table and
 * the event system.
 */
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"

#include <limits>
#include <string>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedApplicationClassifier.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver+Routing.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::cg::EventField;

constexpr std::string_view kRoutedClickCancelledCause =
    "The request was cancelled after routed click events were emitted";
constexpr std::string_view kRoutedPrivatePostUnavailable =
    "SkyLight PID pointer routing is unavailable; no desktop-global fallback was used";

// The subtype a window-routed mouse event carries.
constexpr std::int64_t kRoutedMouseEventSubtype = 3;

// Together these set the pace of a click. A double click waits 12 after the primer, 28 inside the
// first press, 80 between the presses and 28 inside the second, 148 ms in all.
const auto kRoutedClickPauseAfterPrimer = std::chrono::milliseconds(12);
const auto kRoutedClickPauseBeforeMouseUp = std::chrono::milliseconds(28);
const auto kRoutedClickPauseBetweenPresses = std::chrono::milliseconds(80);

using window_routed::kTargetDisappeared;

// Thrown by the mouse-up's proof once the generation that saw the press is gone: the up is not
// retargeted.
struct ReleaseGenerationGone {};
using window_routed::windowTargetedBackgroundDelivery;

// A window id as the window server numbers windows: 1…4294967295.
std::optional<std::uint32_t> routedWindowNumber(std::int64_t windowID) {
    // Zero and negative numbers stop here, and the upper end is left to the checked narrowing, so
    // that 4294967296 cannot wrap round to 0.
    if (windowID < 1)
        return std::nullopt;
    return platform::narrow<std::uint32_t>(windowID);
}

// The live catalog entry of exactly that window, read afresh.
std::optional<SystemWindowIdentity> routedCatalogEntry(std::uint32_t windowID) {
    // An observation other than a present window counts as no entry, so callers treat a window
    // that is gone and one that could not be read alike.
    const auto observation = SystemIdentityResolver::exactWindowCatalogObservation(windowID);
    const auto* present = observation.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>();
    if (!present)
        return std::nullopt;
    // The parsed entry must name the requested window again; an entry for another number is
    // dropped, not used.
    auto entry = SystemIdentityResolver::windowIdentity(present->entry);
    if (!entry || entry->windowID != windowID)
        return std::nullopt;
    return entry;
}

} // namespace

// Posts one primer move, then a down and an up for each press, and ends with a last route check. A
// return means that all events were accepted, not that the target reacted. Errors before the first
// post leave the target untouched; later ones tell how many events it may have received. The hook
// runs ahead of every mouse-down, not once per click.
DesktopActionOutcome WindowRoutedPointerDriver::click(
    platform::Point at, ulmark::MouseButton button, std::int64_t count, std::int32_t targetProcessIdentifier,
    std::uint32_t targetWindowID, const std::optional<WindowMutationIdentity>& expectedWindowIdentity,
    const std::optional<platform::Rect>& expectedWindowBounds,
    const std::set<std::int64_t>& allowedWindowLayers, const std::function<void()>& beforeButtonDown) const {
    const std::uint32_t buttonIndex = ulmark::buttonNumber(button);
    if (count < 1 || count > 3)
        throw TovikError::invalidInput("Window-routed click count must be between 1 and 3");
    if (!hasPostEventAccess())
        throw TovikError::permissionDeniedEventSynthesizing();
    // Nothing has been resolved or posted yet, so a cancelled request can still end as a plain
    // cancellation.
    platform::checkCancellation();

    const RouteReceipt receipt = resolveRoute(targetProcessIdentifier, targetWindowID, at);
    // Process, window, layer and point are always compared. The expected identity and bounds are
    // compared only if the caller gave them, and then exactly, so a window that has moved since it
    // was captured is refused.
    const bool routeMatches =
        receipt.identity.ownerProcessIdentifier == targetProcessIdentifier &&
        receipt.identity.windowID == static_cast<std::int64_t>(targetWindowID) &&
        allowedWindowLayers.contains(receipt.windowLayer) && receipt.bounds.contains(at) &&
        (!expectedWindowIdentity ||
         window_routed::identitiesMatchExactly(*expectedWindowIdentity, receipt.identity)) &&
        (!expectedWindowBounds || platform::exactlyEqualBounds(*expectedWindowBounds, receipt.bounds));
    if (!routeMatches)
        throw TovikError::snapshotStale(
            "Resolved background pointer route does not match the requested PID, window, or point");

    // Made once, so that the primer and all presses share one click group and one transport.
    const DispatchContext context{receipt, clickGroupIdentifier(), resolveTransport(targetProcessIdentifier)};

    // The primer moves the window server's idea of the pointer into the window before the first
    // press; it is the one event whose failure still dispatched nothing.
    postPointerEvent(EventSpecification{platform::cg::EventType::mouseMoved, 0, 0, 0}, context, 0,
                     proofThat([&] {
                         if (!routeIsCurrent(receipt))
                             throw TovikError::snapshotStale(std::string(kTargetDisappeared));
                     }));
    // The primer counts as an event. From here on a failure can no longer claim that nothing was
    // sent.
    std::int64_t posted = 1;
    sleep(kRoutedClickPauseAfterPrimer);
    if (platform::isCancelled())
        throw window_routed::pointerIndeterminate(posted, std::string(kRoutedClickCancelledCause));

    for (std::int64_t press = 0; press < count; ++press) {
        // The hook may throw to stop the click. Only the description of its exception survives, as
        // the cause of an indeterminate error that carries the count so far. The button is up at
        // this point, so no release is owed.
        if (beforeButtonDown) {
            try {
                beforeButtonDown();
            } catch (...) {
                throw window_routed::pointerIndeterminate(
                    posted, platform::localizedDescriptionOf(std::current_exception()),
                    windowTargetedBackgroundDelivery());
            }
        }
        if (platform::isCancelled()) {
            if (posted == 0)
                throw platform::CancellationError();
            throw window_routed::pointerIndeterminate(posted, std::string(kRoutedClickCancelledCause),
                                                      windowTargetedBackgroundDelivery());
        }
        // Both events of the press are made and stamped before its mouse-down goes out, so a
        // mouse-up that cannot be made stops the press while the button is still up; the route
        // is proven right before each.
        const platform::cg::Event down = makeStampedEvent(
            EventSpecification{ulmark::mouseDownType(button), buttonIndex, press + 1, buttonIndex}, context, posted);
        // The count is not raised for the mouse-down, because that has not gone out yet; a failure
        // here reports only the events before this press.
        const platform::cg::Event up = makeStampedEvent(
            EventSpecification{ulmark::mouseUpType(button), buttonIndex, press + 1, buttonIndex}, context, posted);
        // Nothing may keep the button down: no cancellation check until its mouse-up is out, and a
        // mouse-down whose post was called is owed its mouse-up even when that post threw.
        bool downHandedOver = false;
        try {
            postStampedEvent(down, context, posted, currentRouteProof(receipt, posted), &downHandedOver);
        } catch (...) {
            // The post was never called, so the button is still up and the error can pass on
            // unchanged.
            if (!downHandedOver)
                throw;
            // The mouse-down is counted as sent although its post threw, since the target may have
            // received it. This call ends in a throw on every path, so the press does not go on
            // below.
            releaseAfterInterruptedDown(up, context, posted + 1, std::current_exception(),
                                        window_routed::kDownPostFailed);
        }
        // Separates a mouse-up that never left, which is still owed, from one whose post was
        // called and must not be repeated.
        bool upHandedOver = false;
        try {
            // The pause is inside the try because an exception from it would also leave the button
            // down.
            sleep(kRoutedClickPauseBeforeMouseUp);
            // The full route is still required for a normal mouse-up. If it has changed, the
            // release below asks only whether the process is the same.
            postStampedEvent(up, context, posted + 1, currentRouteProof(receipt, posted + 1), &upHandedOver);
        } catch (...) {
            // A mouse-up whose post was called is not sent twice.
            if (upHandedOver)
                throw window_routed::pointerIndeterminate(
                    posted + 2, "The paired mouse-up post failed after it was handed over. " +
                                    platform::localizedDescriptionOf(std::current_exception()));
            // Reached when the pause, the proof or the post failed before the mouse-up was handed
            // over. The event made earlier is used again, so nothing has to be built at this
            // point.
            releaseAfterInterruptedDown(up, context, posted + 1, std::current_exception(),
                                        window_routed::kRouteChangedAfterDown);
        }
        // Only a complete pair gets here. The count goes from 1 after the primer to 3 after one
        // press, 5 after two and 7 after three.
        posted += 2;
        if (press + 1 < count)
            sleep(kRoutedClickPauseBetweenPresses);
    }

    // Units are events, not presses, and the primer is among them: a single click reports 3.
    const auto unitCount = DesktopActionOutcome::DispatchUnitCount::make(posted);
    const DesktopActionOutcome outcome = DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, windowTargetedBackgroundDelivery(),
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, unitCount);
    // Everything is already out, so a late cancellation or a changed route cannot undo the click.
    // Both are thrown and caught in this block to become one failure that keeps the full count and
    // uses their text as its cause.
    try {
        if (platform::isCancelled())
            throw window_routed::pointerIndeterminate(posted, std::string(kRoutedClickCancelledCause));
        requireCurrentRoute(receipt, posted);
    } catch (...) {
        throw DesktopActionFailure::dispatchedUnverified(
            DesktopActionOutcome::Route::local, windowTargetedBackgroundDelivery(),
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, unitCount,
            "Window-routed pointer events were posted, but final delivery validation failed",
            "Observe the target before retrying this click.",
            platform::localizedDescriptionOf(std::current_exception()));
    }
    return outcome;
}

// Writes the target into the event. The window-local point comes first, so that a refusal returns
// before any other field is set. A call without a mouse specification gets the routing fields
// alone.
bool WindowRoutedPointerDriver::stampForWindow(platform::cg::Event& event, const DispatchContext& context,
                                      const std::optional<EventSpecification>& mouseSpecification) const {
    const RouteReceipt& receipt = context.receipt;
    // Local points are measured from the top left corner of the window: with a window at (100,
    // 200), the screen point (150, 260) becomes (50, 60).
    const platform::Point windowLocation{receipt.screenPoint.x - receipt.bounds.minX(),
                                         receipt.screenPoint.y - receipt.bounds.minY()};
    if (!stampWindowLocation(event, windowLocation))
        return false;
    const std::int64_t windowID = receipt.identity.windowID;
    event.setIntegerValueField(EventField::eventTargetUnixProcessID, receipt.identity.ownerProcessIdentifier);
    event.setIntegerValueField(EventField::eventWindowNumber, windowID);
    event.setIntegerValueField(EventField::eventClickGroup, context.clickGroup);
    event.setIntegerValueField(EventField::mouseEventWindowUnderMousePointer, windowID);
    event.setIntegerValueField(EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent, windowID);
    if (mouseSpecification) {
        // Empty flags make it a plain click even while the user holds a modifier key.
        event.setFlags(platform::cg::EventFlags());
        event.setIntegerValueField(EventField::mouseEventClickState, mouseSpecification->clickState);
        event.setIntegerValueField(EventField::mouseEventButtonNumber, mouseSpecification->buttonNumber);
        event.setIntegerValueField(EventField::mouseEventSubtype, kRoutedMouseEventSubtype);
    }
    return true;
}

// Returns true if the event was posted and false if the private post is not there, and throws if
// the gate lost its target or the post itself threw. The optional flag is set on all three ways
// out, because the caller decides from it whether a mouse-up is owed.
bool WindowRoutedPointerDriver::postByTransport(const platform::cg::Event& event,
                                                const DispatchContext& context,
                                                const platform::cg::InputGate::Proof& proof,
                                                bool* handedOver) const {
    const std::int32_t pid = context.receipt.identity.ownerProcessIdentifier;
    const bool privatePost = context.transport == WindowRoutedPointerTransport::skyLight;
    // Stays empty unless a posting function was set for the chosen transport; a function set for
    // the other transport is ignored.
    platform::cg::InputGate::Sink substitute;
    if (privatePost && postSkyLight)
        substitute = [post = postSkyLight, pid](const platform::cg::Event& posted) {
            return post(posted, pid);
        };
    else if (!privatePost && postPublic)
        substitute = [post = postPublic, pid](const platform::cg::Event& posted) {
            // The public post reports nothing back, so having called it counts as posted.
            post(posted, pid);
            return true;
        };
    auto gate =
        platform::cg::InputGate::process(pid,
                                         privatePost ? platform::cg::InputGate::ProcessPost::privatePost
                                                     : platform::cg::InputGate::ProcessPost::publicPost,
                                         proof, nullptr, std::move(substitute));
    platform::cg::InputGate::Run run = platform::cg::InputGate::Run::posted;
    try {
        run = gate.post(event);
    } catch (...) {
        // Taken from the gate and not from the absence of an exception: a post can be called and
        // then throw, and that event may still have arrived.
        if (handedOver)
            *handedOver = gate.posted() > 0;
        throw;
    }
    // Posted, or the private post absent: it reached nothing.
    if (handedOver)
        *handedOver = gate.posted() > 0;
    // A lost target is an error in its own right and must not come back as false, which callers
    // read as a missing private post.
    if (run == platform::cg::InputGate::Run::lost)
        throw TovikError::snapshotStale(gate.lost().value_or(std::string(kTargetDisappeared)));
    return run == platform::cg::InputGate::Run::posted;
}

// Turns a check that throws into a proof. The proof itself never gives a reason; the check's
// exception passes through the gate with its type intact, which the mouse-up cleanup relies on to
// recognise a vanished generation.
platform::cg::InputGate::Proof WindowRoutedPointerDriver::proofThat(std::function<void()> check) {
    return [check = std::move(check)](const platform::cg::Event&) -> std::optional<std::string> {
        check();
        return std::nullopt;
    };
}

platform::cg::InputGate::Proof WindowRoutedPointerDriver::currentRouteProof(const RouteReceipt& receipt,
                                                                            std::int64_t afterPosting) const {
    // The receipt is captured by value, so the proof compares against its own copy. The driver is
    // captured by pointer and must outlive the proof.
    return proofThat([this, receipt, afterPosting] { requireCurrentRoute(receipt, afterPosting); });
}

// For callers that word their own errors: a failed stamp and a missing private post come back as
// values. An exception from the proof or the post still passes through.
WindowRoutedPointerDriver::PostFailure
WindowRoutedPointerDriver::stampAndPost(platform::cg::Event& event, const DispatchContext& context,
                                        const std::optional<EventSpecification>& mouseSpecification,
                                        const platform::cg::InputGate::Proof& proof) const {
    if (!stampForWindow(event, context, mouseSpecification))
        return PostFailure::stampingRefused;
    return postByTransport(event, context, proof) ? PostFailure::none : PostFailure::privatePostRefused;
}

// Makes and stamps an event without posting it, so that a press can prepare both halves before
// either goes out. The count only selects the error: at 0 the message can promise that no click
// was dispatched, later it must report the events already sent.
platform::cg::Event WindowRoutedPointerDriver::makeStampedEvent(const EventSpecification& planned,
                                                                const DispatchContext& context,
                                                                std::int64_t postedEventCount) const {
    const bool nothingPosted = postedEventCount == 0;
    std::optional<platform::cg::Event> event = makeEvent(planned, context.receipt.screenPoint);
    if (!event) {
        if (nothingPosted)
            throw TovikError::operationError("Failed to create a window-routed pointer event");
        throw window_routed::pointerIndeterminate(
            postedEventCount, "The next window-routed pointer event could not be constructed");
    }
    if (!stampForWindow(*event, context, planned)) {
        if (nothingPosted)
            throw TovikError::serviceUnavailable(
                "Window-local pointer routing is unavailable on this macOS build; no click was dispatched");
        throw window_routed::pointerIndeterminate(
            postedEventCount, "The next pointer event could not be stamped with its window-local point");
    }
    return std::move(*event);
}

// Only the missing private post is turned into an error here. What the proof or the post throws
// passes unchanged, with the hand-over flag already set for the caller.
void WindowRoutedPointerDriver::postStampedEvent(const platform::cg::Event& event,
                                                 const DispatchContext& context,
                                                 std::int64_t postedEventCount,
                                                 const platform::cg::InputGate::Proof& proof,
                                                 bool* handedOver) const {
    if (postByTransport(event, context, proof, handedOver))
        return;
    if (postedEventCount == 0)
        throw TovikError::serviceUnavailable(std::string(kRoutedPrivatePostUnavailable));
    throw window_routed::pointerIndeterminate(postedEventCount, std::string(kRoutedPrivatePostUnavailable));
}

void WindowRoutedPointerDriver::postPointerEvent(const EventSpecification& planned,
                                                 const DispatchContext& context,
                                                 std::int64_t postedEventCount,
                                                 const platform::cg::InputGate::Proof& proof) const {
    postStampedEvent(makeStampedEvent(planned, context, postedEventCount), context, postedEventCount, proof);
}

// The count changes the meaning of the same finding: with 0 the target was merely stale, with 3
// the click stopped after three events and its effect is unknown.
void WindowRoutedPointerDriver::requireCurrentRoute(const RouteReceipt& receipt,
                                                    std::int64_t afterPosting) const {
    if (routeIsCurrent(receipt))
        return;
    if (afterPosting > 0)
        throw window_routed::pointerIndeterminate(afterPosting,
                                                  "Background pointer target changed during routed delivery");
    throw TovikError::snapshotStale(std::string(kTargetDisappeared));
}

// Sends the mouse-up still owed after a mouse-down and then throws, on every path, so callers need
// no return after it. The event must be stamped already, and the count passed in must include the
// mouse-down.
void WindowRoutedPointerDriver::releaseAfterInterruptedDown(const platform::cg::Event& up,
                                                            const DispatchContext& context,
                                                            std::int64_t postedEventCount,
                                                            const std::exception_ptr& cause,
                                                            std::string_view interruption) const {
    // No route or cancellation check here: the button must come up in the generation that saw it
    // go down, wherever its window went. Nothing is made or described before the post, so that a
    // press stopped by running out of memory still gets its mouse-up.
    bool generationGone = false;
    bool posted = false;
    std::exception_ptr failure;
    // At most two tries. The second follows only an unexpected exception raised before the event
    // was handed over; every other result ends the loop.
    for (int attempt = 0; attempt < 2 && !posted && !generationGone; ++attempt) {
        bool handedOver = false;
        try {
            // The generation is proven right before the mouse-up, in its gate.
            postStampedEvent(up, context, postedEventCount, proofThat([&] {
                                 // The only condition left is that the process is still the one
                                 // that saw the press. A reused process id would otherwise get a
                                 // mouse-up for a button it never saw go down.
                                 if (processGenerationIsCurrent(context.receipt))
                                     return;
                                 if (attempt == 0) {
                                     // The thrown marker carries no data, so this flag is what
                                     // tells the code after the loop which message to use.
                                     generationGone = true;
                                     throw ReleaseGenerationGone{};
                                 }
                                 // On the second try a vanished process is reported as a failed
                                 // cleanup, with this text as the reason, because the first try
                                 // had already failed in another way.
                                 throw TovikError::operationError(
                                     "Original process generation disappeared before mouse-up cleanup");
                             }),
                             &handedOver);
            posted = true;
        } catch (const ReleaseGenerationGone&) {
            break;
        } catch (const TovikError&) {
            // One of the driver's own errors is a definite answer, so no second try is made.
            failure = std::current_exception();
            break;
        } catch (const InputDeliveryIndeterminateError&) {
            // The driver's own refusal of the post: asking again gets the same answer.
            failure = std::current_exception();
            break;
        } catch (...) {
            failure = std::current_exception();
            // A mouse-up that was handed over is never sent twice.
            if (handedOver)
                break;
        }
    }
    const std::string causeText = platform::localizedDescriptionOf(cause);
    if (generationGone)
        throw window_routed::pointerIndeterminate(
            postedEventCount, "The original process generation disappeared after mouse-down; mouse-up was "
                              "not retargeted to a replacement PID. " +
                                  causeText);
    // Uses the reason the mouse-up failed instead of the one that interrupted the press. That
    // pointer is set whenever the loop ends without a post and with the generation still there.
    if (!posted)
        throw window_routed::pointerIndeterminate(
            postedEventCount, "Paired mouse-up could not be dispatched to the original process generation. " +
                                  platform::localizedDescriptionOf(failure));
    // The mouse-up now counts as well. If the first press is interrupted after its down, the count
    // comes in as 2, primer and down, and is reported as 3.
    throw window_routed::pointerIndeterminate(
        postedEventCount + 1,
        std::string(interruption) +
            "; paired mouse-up was dispatched non-cancellably to the original generation. " + causeText);
}

// Widened to the type used for window layers, so the two compare directly. If the window list
// knows no such level the result is empty and not an assumed 0.
std::optional<std::int64_t> window_routed::normalWindowLevel() {
    const auto level =
        platform::cg::windowListBackend()->windowLevelForKey(platform::cg::kCGNormalWindowLevelKey);
    if (!level)
        return std::nullopt;
    return std::int64_t{*level};
}

// ---- Live operations ----

bool WindowRoutedPointerDriver::livePostEventAccess() {
    // A preflight only asks whether access is granted; it does not put a permission prompt on the
    // screen.
    return platform::cg::eventSystem()->preflightPostEventAccess();
}

// Builds the receipt from two separate reads: bounds and layer come from the catalog entry, the
// identity from the resolver. Every gap ends in the same error, since a route that is only partly
// proven is no route.
WindowRoutedPointerDriver::RouteReceipt
WindowRoutedPointerDriver::resolveLiveRoute(std::int32_t pid, std::uint32_t windowID, platform::Point point) {
    const auto unproven = [] {
        return TovikError::snapshotStale("Cannot prove the exact PID/window owner, generation, and bounds "
                                         "for background pointer delivery");
    };
    if (pid <= 0 || windowID == 0)
        throw unproven();
    const auto entry = routedCatalogEntry(windowID);
    if (!entry || entry->ownerProcessIdentifier != pid || !entry->bounds.contains(point))
        throw unproven();
    // The window may have changed hands between the two reads, so the owner is checked again on
    // the second.
    const auto identity = SystemIdentityResolver::windowMutationIdentity(windowID);
    if (!identity || identity->ownerProcessIdentifier != pid)
        throw unproven();
    return RouteReceipt{*identity, entry->bounds, point, entry->layer};
}

// Compares a receipt with the live window in full. The identity must have captured bounds to be
// checked against; without them the answer is no, not a weaker check.
bool WindowRoutedPointerDriver::validateLiveRoute(const RouteReceipt& receipt) {
    const WindowMutationIdentity& identity = receipt.identity;
    if (!identity.capturedBounds ||
        !SystemIdentityResolver::validateWindowMutationIdentity(identity, *identity.capturedBounds))
        return false;
    const auto windowID = routedWindowNumber(identity.windowID);
    if (!windowID)
        return false;
    const auto entry = routedCatalogEntry(*windowID);
    if (!entry || entry->ownerProcessIdentifier != identity.ownerProcessIdentifier)
        return false;
    // A process id can be given to a new process after the old one ends, so the start identity has
    // to match too.
    const auto generation = SystemIdentityResolver::processStartIdentity(entry->ownerProcessIdentifier);
    return generation && *generation == identity.ownerProcessStartIdentity &&
           entry->layer == receipt.windowLayer &&
           platform::exactlyEqualBounds(entry->bounds, receipt.bounds) &&
           receipt.bounds.contains(receipt.screenPoint);
}

// Deliberately narrower than the full route check: it ignores the window, so a mouse-up can still
// go out after the window has moved or closed, as long as the same process is running.
bool WindowRoutedPointerDriver::liveProcessGenerationIsCurrent(const RouteReceipt& receipt) {
    const std::int32_t pid = receipt.identity.ownerProcessIdentifier;
    if (pid <= 0)
        return false;
    const auto generation = SystemIdentityResolver::processStartIdentity(pid);
    return generation && *generation == receipt.identity.ownerProcessStartIdentity;
}

std::optional<platform::cg::Event> WindowRoutedPointerDriver::liveMakeEvent(const EventSpecification& planned,
                                                                            platform::Point point) {
    const auto events = platform::cg::eventSystem();
    const auto source = events->createSource(platform::cg::EventSource::hidSystemState);
    return events->createMouseEvent(source.get(), planned.type, point, planned.button);
}

std::optional<platform::cg::Event> WindowRoutedPointerDriver::liveMakeScrollEvent(ScrollDirection direction,
                                                                                  platform::Point point) {
    // Positive values scroll up and left, negative ones down and right. One axis stays 0, and each
    // event is worth a single line.
    std::int32_t vertical = 0;
    std::int32_t horizontal = 0;
    switch (direction) {
    case ScrollDirection::up:
        vertical = 1;
        break;
    case ScrollDirection::down:
        vertical = -1;
        break;
    case ScrollDirection::left:
        horizontal = 1;
        break;
    case ScrollDirection::right:
        horizontal = -1;
        break;
    }
    const auto events = platform::cg::eventSystem();
    const auto source = events->createSource(platform::cg::EventSource::hidSystemState);
    // The 2 is the number of wheels in use: vertical comes first, horizontal second, and the third
    // value is not used.
    auto event = events->createScrollWheelEvent(source.get(), platform::cg::Event::ScrollUnit::line, 2,
                                                vertical, horizontal, 0);
    // A wheel event is created without a position, so the screen point has to be set afterwards.
    if (event)
        event->setLocation(point);
    return event;
}

// False means that the window-local point could not be set. Callers then give up, since the event
// would reach the window without a usable location.
bool WindowRoutedPointerDriver::liveStampWindowLocation(platform::cg::Event& event,
                                                        platform::Point windowLocation) {
    return platform::cg::eventSystem()->setWindowLocation(event, windowLocation);
}

// What the application says of itself is read through one bounded metadata read, never on the
// calling thread, which may hold the main actor: one that does not answer in time is classified
// by nothing it said, and is not visible.
WindowRoutedPointerTransport WindowRoutedPointerDriver::liveResolveTransport(std::int32_t pid) {
    // With no running application there is nothing to classify, so the public post is chosen;
    // refusing a vanished target is left to the route checks.
    if (!platform::workspace::backend()->runningApplication(pid))
        return WindowRoutedPointerTransport::publicCGEvent;
    switch (WindowRoutedApplicationClassifier(pid, DetachedApplicationMetadataCoordinator::answered(pid))
                .kind()) {
    case WindowRoutedApplicationKind::catalyst:
    case WindowRoutedApplicationKind::chromium:
    case WindowRoutedApplicationKind::electron:
        return WindowRoutedPointerTransport::skyLight;
    case WindowRoutedApplicationKind::standard:
        return WindowRoutedPointerTransport::publicCGEvent;
    }
    // Covers a value outside the listed kinds, so the function returns something on every path.
    return WindowRoutedPointerTransport::publicCGEvent;
}

bool WindowRoutedPointerDriver::liveApplicationIsVisible(std::int32_t pid) {
    if (!platform::workspace::backend()->runningApplication(pid))
        return false;
    // An application that has ended answers no metadata read.
    const auto metadata = DetachedApplicationMetadataCoordinator::answered(pid);
    // A missing answer counts as hidden, so a scroll is refused when the application does not
    // reply in time.
    return metadata && !metadata->isHidden;
}

// Adds what the route check leaves out, namely that the window is on screen and not fully
// transparent. An alpha of 0.1 still counts as visible, 0 does not. It does not look at the
// process generation, so it cannot replace that check.
bool WindowRoutedPointerDriver::liveWindowIsVisible(const RouteReceipt& receipt) {
    const auto windowID = routedWindowNumber(receipt.identity.windowID);
    if (!windowID)
        return false;
    const auto entry = routedCatalogEntry(*windowID);
    return entry && entry->ownerProcessIdentifier == receipt.identity.ownerProcessIdentifier &&
           platform::exactlyEqualBounds(entry->bounds, receipt.bounds) &&
           entry->layer == receipt.windowLayer && entry->isOnScreen && entry->alpha > 0 &&
           receipt.bounds.contains(receipt.screenPoint);
}

void WindowRoutedPointerDriver::liveSleep(std::chrono::nanoseconds duration) {
    // A detached task inherits no cancellation, so the pause runs its full length; waiting for
    // it lets other work into the domain meanwhile.
    try {
        // A click depends on this between down and up: a request cancelled there still holds the
        // button for the full 28 ms before it is released.
        platform::Task<void>::detached([duration] { platform::taskSleep(duration); }).value();
    } catch (const platform::Error&) {
        // A pause never fails.
    }
}

// Nanoseconds of a clock that never runs backwards, so a later draw is never smaller than an
// earlier one and setting the system time does not disturb it.
std::int64_t WindowRoutedPointerDriver::liveClickGroupIdentifier() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               platform::MonotonicClock::now().time_since_epoch())
        .count();
}

} // namespace tovik::automation
