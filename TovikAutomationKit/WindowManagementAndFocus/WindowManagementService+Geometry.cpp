/*
 * Moves, resizes, sets the bounds of or maximizes one pinned window. Plain forms pin the target
 * and pass it on, the void and outcome forms unwrap a result, and each operation reduces its
 * request to one full rectangle. That rectangle goes to completeWindowGeometry inside the callback
 * given to pinnedWindowActionResult. There the write, the read-back and the no-change proof are
 * plugged into completePinnedWindowGeometry, and what it reports becomes an outcome. The receipt
 * travels the whole way, and its captured frame fills in whatever a move or resize leaves alone.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometry.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryFailure.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedBackgroundWindowAX.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementActionOutcome.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationGeometryPostcondition.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/PinnedWindowLiveState.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using platform::MainActor;
using Route = DesktopActionOutcome::Route;

// Every step of one geometry change, the read-back included, shares this much time.
constexpr std::chrono::seconds kGeometryTimeout(2);

// The frame a move or resize asks for; both keep the part of the captured frame they do not
// change, so they need one.
const platform::Rect& capturedBounds(const WindowMutationIdentity& identity) {
    // The frame is worked out as an argument of completeWindowGeometry, so this throws before that
    // method is entered and a receipt without bounds leads to no write.
    if (!identity.capturedBounds)
        throw TovikError::commandFailed("Window mutation receipt lacks capture-time bounds");
    // The reference points into the caller's identity and must not outlive it; the move and resize
    // lambdas copy the size or origin out at once.
    return *identity.capturedBounds;
}

// Runs one geometry change inside the window's lanes and reports it: a dispatch failure as it
// came, a cancellation as a fresh one, and any other error (nothing was dispatched) as a refusal.
DesktopActionResult<>
geometryActionResult(WindowManagementService& service, const std::string& action, const WindowTarget& target,
                     const WindowMutationIdentity& expectedIdentity,
                     const std::function<platform::Rect(const WindowMutationIdentity&)>& frame) {
    // Validation and the frame calculation sit inside the callback, so they run under the same
    // lanes as the write and their errors are reported the same way.
    return service.pinnedWindowActionResult(action, expectedIdentity, [&] {
        // The last step that sees the target: after it the receipt alone decides which window is
        // written, so a mismatch between the two has to be caught here.
        service.validatePinnedWindowMutation(target, expectedIdentity);
        return service.completeWindowGeometry(action, expectedIdentity, frame(expectedIdentity));
    });
}

} // namespace

// ---- Layering: a target alone is pinned first; a pinned form runs its action result.

void WindowManagementService::moveWindow(const WindowTarget& target, platform::Point to) {
    // Pinning and moving share one main-actor block, and the pinned target replaces the caller's,
    // which may be as loose as an application name.
    MainActor::run([&] {
        const PinnedWindowMutation pinned = pinnedWindowMutation(target);
        moveWindow(pinned.target, pinned.identity, to);
    });
}
void WindowManagementService::moveWindow(const WindowTarget& target,
                                         const WindowMutationIdentity& expectedIdentity, platform::Point to) {
    // The result can be dropped because failure arrives as a thrown DesktopActionFailure or a
    // cancellation; a normal return already means the move was confirmed or was not needed.
    MainActor::run([&] { moveWindowActionResult(target, expectedIdentity, to); });
}
void WindowManagementService::resizeWindow(const WindowTarget& target, platform::Size to) {
    MainActor::run([&] {
        const PinnedWindowMutation pinned = pinnedWindowMutation(target);
        resizeWindow(pinned.target, pinned.identity, to);
    });
}
void WindowManagementService::resizeWindow(const WindowTarget& target,
                                           const WindowMutationIdentity& expectedIdentity,
                                           platform::Size to) {
    MainActor::run([&] { resizeWindowActionResult(target, expectedIdentity, to); });
}
void WindowManagementService::setWindowBounds(const WindowTarget& target, platform::Rect bounds) {
    MainActor::run([&] {
        // The bounds are complete in themselves, yet a receipt is still needed: it says which
        // window they are for and where that window stood when it was pinned.
        const PinnedWindowMutation pinned = pinnedWindowMutation(target);
        setWindowBounds(pinned.target, pinned.identity, bounds);
    });
}
void WindowManagementService::setWindowBounds(const WindowTarget& target,
                                              const WindowMutationIdentity& expectedIdentity,
                                              platform::Rect bounds) {
    MainActor::run([&] { setWindowBoundsActionResult(target, expectedIdentity, bounds); });
}

// Hands back only the outcome held in the result; failures still leave as exceptions, exactly as
// in the action-result form.
std::optional<DesktopActionOutcome> WindowManagementService::moveWindowWithOutcome(
    const WindowTarget& target, const WindowMutationIdentity& expectedIdentity, platform::Point to) {
    return MainActor::run([&] { return moveWindowActionResult(target, expectedIdentity, to).outcome; });
}
std::optional<DesktopActionOutcome> WindowManagementService::resizeWindowWithOutcome(
    const WindowTarget& target, const WindowMutationIdentity& expectedIdentity, platform::Size to) {
    return MainActor::run([&] { return resizeWindowActionResult(target, expectedIdentity, to).outcome; });
}
std::optional<DesktopActionOutcome> WindowManagementService::setWindowBoundsWithOutcome(
    const WindowTarget& target, const WindowMutationIdentity& expectedIdentity, platform::Rect bounds) {
    return MainActor::run(
        [&] { return setWindowBoundsActionResult(target, expectedIdentity, bounds).outcome; });
}

// ---- The operations proper.

DesktopActionResult<> WindowManagementService::moveWindowActionResult(
    const WindowTarget& target, const WindowMutationIdentity& expectedIdentity, platform::Point to) {
    return MainActor::run([&] {
        // A move keeps the captured size: a window pinned at (100, 100, 600, 400) and moved to
        // (300, 300) is asked for (300, 300, 600, 400).
        return geometryActionResult(*this, "move window", target, expectedIdentity,
                                    [to](const WindowMutationIdentity& identity) {
                                        return platform::Rect(to, capturedBounds(identity).size);
                                    });
    });
}

DesktopActionResult<> WindowManagementService::resizeWindowActionResult(
    const WindowTarget& target, const WindowMutationIdentity& expectedIdentity, platform::Size to) {
    return MainActor::run([&] {
        // A resize keeps the captured origin: the same window resized to 300 by 200 is asked for
        // (100, 100, 300, 200).
        return geometryActionResult(*this, "resize window", target, expectedIdentity,
                                    [to](const WindowMutationIdentity& identity) {
                                        return platform::Rect(capturedBounds(identity).origin, to);
                                    });
    });
}

DesktopActionResult<> WindowManagementService::setWindowBoundsActionResult(
    const WindowTarget& target, const WindowMutationIdentity& expectedIdentity, platform::Rect bounds) {
    return MainActor::run([&] {
        // The rectangle is captured by value and the receipt's frame plays no part in it, so
        // capturedBounds is not demanded here as it is for a move or resize.
        return geometryActionResult(*this, "set window bounds", target, expectedIdentity,
                                    [bounds](const WindowMutationIdentity&) { return bounds; });
    });
}

DesktopActionResult<>
WindowManagementService::maximizeWindowActionResult(const WindowTarget& target,
                                                    const WindowMutationIdentity& expectedIdentity) {
    // This text ends up in the failure messages, such as "The maximize window request was
    // accepted", so changing it changes what callers read.
    static const std::string action = "maximize window";
    return pinnedWindowActionResult(action, expectedIdentity, [&] {
        validatePinnedWindowMutation(target, expectedIdentity);
        // Maximize needs the frame as it is now to choose a display and to see whether there is
        // anything to do, so the window is listed afresh rather than read from the receipt.
        const std::vector<ServiceWindowInfo> listed = listWindows(target);
        if (listed.empty())
            throw TovikError::windowNotFound(
                std::string("No exact window identity was available for maximize"));
        const ServiceWindowInfo& window = listed.front();
        // Validated a second time because the window may have changed while it was being listed;
        // the work area must not be chosen from a frame the receipt no longer matches.
        validatePinnedWindowMutation(target, expectedIdentity);
        PinnedWindowLiveState::requireShownAsListed(expectedIdentity);
        const std::optional<platform::Rect> workArea =
            WindowMutationGeometryPostcondition::currentMaximizedVisibleWorkArea(window.bounds);
        if (!workArea)
            throw TovikError::commandFailed("No display is available for window maximize");
        // A window that already fills the work area within the tolerance ends here as a confirmed
        // no change, before the window server lookup and without entering the write path.
        if (WindowMutationGeometryPostcondition::boundsMatch(
                window.bounds, *workArea, WindowMutationGeometryPostcondition::canonicalTolerance))
            return DesktopActionOutcome::confirmedNoChange(Route::local);
        // The listed id is narrowed to the 32 bits the window server uses; an id that does not fit
        // gives no value and is reported like a window the server does not know.
        const auto windowServerID = platform::narrow<std::uint32_t>(window.windowID);
        if (!windowServerID || !WindowIdentityService::exactWindowServerInfo(*windowServerID))
            throw TovikError::windowNotFound("windowId " + std::to_string(window.windowID));
        return completeWindowGeometry(action, expectedIdentity, *workArea);
    });
}

// The common end of all four operations. It expects the receipt to have been validated by the
// caller, and it either returns a confirmed outcome or throws.
DesktopActionOutcome WindowManagementService::completeWindowGeometry(
    const std::string& action, const WindowMutationIdentity& expectedIdentity, const platform::Rect& bounds) {
    return MainActor::run([&] {
        // Each write and the unchanged proof run where the window can answer (a worker, or inline
        // for this process's own windows); the read-back polls the window list from here.
        PinnedWindowGeometryOperations operations;
        // The shared deadline and the read-back's polls run on the service's wait clock, so a
        // test drives both and a starved machine never ends a change that is going well.
        operations.now = waitTiming_.now;
        // Captures nothing and passes the admission through untouched, so whether the write may
        // still go out is settled beside the write itself and not here.
        operations.dispatchWrite = [](const WindowMutationIdentity& identity,
                                      const PinnedWindowGeometryValue& value,
                                      const PinnedWindowGeometryAdmission& admission) {
            return BoundedBackgroundWindowAX::setGeometryValue(identity, value, admission);
        };
        // The read-back gets the requested frame, the deadline as an instant on the clock set
        // above, and the captured frame the window started from.
        operations.confirmWrite = [this](const WindowMutationIdentity& identity,
                                         const platform::Rect& expected,
                                         PinnedWindowGeometryOperations::Instant deadline) {
            return waitForRepinnedWindowMutation(identity, expected, deadline, identity.capturedBounds);
        };
        // Receives the receipt but no requested frame, so it can only vouch for the window against
        // what was pinned.
        operations.confirmUnchanged = [](const WindowMutationIdentity& identity,
                                         const PinnedWindowGeometryAdmission& admission) {
            return BoundedBackgroundWindowAX::validateGeometryNoChange(identity, admission);
        };

        // Declared outside the try so that it can be read after it. Both ways out of the catch
        // throw, so it holds a value whenever the visit below is reached.
        std::optional<DesktopActionMutationDisposition> disposition;
        try {
            disposition =
                completePinnedWindowGeometry(expectedIdentity, bounds, operations, kGeometryTimeout);
        } catch (const PinnedWindowGeometryFailure& failure) {
            // Nothing was written because the window is no longer the one listed where it was
            // (its last proof before the write failed): a stale target, told as what became of it.
            if (failure.mutation.is<DesktopActionMutationDisposition::None>() && expectedIdentity.isMinimized != true &&
                expectedIdentity.capturedBounds &&
                !SystemIdentityResolver::validateWindowMutationIdentity(expectedIdentity,
                                                                        *expectedIdentity.capturedBounds))
                throw staleWindowRefusal(expectedIdentity);
            // Every other failure keeps its account of what was written: a size write that was
            // accepted but never showed becomes a dispatched, unverified outcome of one unit.
            std::rethrow_exception(WindowManagementActionOutcome::geometryFailure(action, failure));
        }
        // The three lambdas must agree on one return type; the last never returns, so it has to
        // spell DesktopActionOutcome out.
        return disposition->visit(platform::Overloaded{
            [](const DesktopActionMutationDisposition::Definite& definite) {
                // The unit count is the number of writes: going from (100, 100, 600, 400) to (10,
                // 20, 800, 600) takes a position and a size write, so it is 2, while a pure move
                // gives 1.
                return DesktopActionOutcome::confirmedChange(
                    Route::local,
                    DesktopActionOutcome::Delivery{
                        DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                        DesktopActionOutcome::Delivery::Mode::background},
                    definite.unitCount);
            },
            [](const DesktopActionMutationDisposition::None&) {
                // Reached when neither origin nor size differed from the request, for instance
                // when a window is moved to where it already stands.
                return DesktopActionOutcome::confirmedNoChange(Route::local);
            },
            [&](const DesktopActionMutationDisposition::Possible&) -> DesktopActionOutcome {
                // A write that may have happened is never reported as a success.
                std::rethrow_exception(WindowManagementActionOutcome::geometryFailure(
                    action, PinnedWindowGeometryFailure(*disposition,
                                                        std::make_exception_ptr(TovikError::commandFailed(
                                                            "Geometry completion is unknown")))));
            },
        });
    });
}

} // namespace tovik::automation
