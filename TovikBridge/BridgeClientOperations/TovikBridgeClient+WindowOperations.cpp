/*
 * Lists, focuses, moves, resizes, minimizes, restores, maximizes and closes windows on the host. A
 * call that gets only a target first resolves it, through resolvedPinnedWindowMutation, to a
 * window id and the identity the host listed for it; a call that gets an identity uses the
 * caller's. Apart from focus, the mutations then go through windowMutationOutcome, which sends the
 * request and returns the outcome. Focus alone has an unpinned route, taken when the session has
 * no operation attestation.
 */
#include "TovikAutomationKit/AutomationVocabulary/WindowTitleChooser.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {

using automation::ServiceWindowInfo;
using automation::UIAutomationActionResult;
using automation::WindowMutationIdentity;
using automation::WindowTarget;
using Response = TovikBridgeResponse;
using Outcome = DesktopActionOutcome;

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12 false positive: it loses which alternative of a WindowTarget a case factory moved twice.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
std::vector<ServiceWindowInfo> TovikBridgeClient::listWindows(const WindowTarget& target) {
    // Listing pins nothing, so the expected identity is left empty; the mutations below fill in
    // the same field.
    return TovikBridgeTypedOperation{"Unexpected listWindows response"}.read<Response::Windows>(
        *this, TovikBridgeRequest::listWindows(TovikBridgeWindowTargetRequest(target, std::nullopt)));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

automation::DesktopTargetPlanning::Inventory<ServiceWindowInfo>
TovikBridgeClient::listWindowMutationInventory(const WindowTarget& target) {
    // Where the transport is enabled, the inventory comes from the host with its own word on
    // completeness. Otherwise the plain listing is wrapped as partial, and the reason text goes
    // with it so that a planner can tell why.
    if (windowMutationInventoryTransportEnabled())
        return TovikBridgeTypedOperation{"Unexpected listWindowMutationInventory response"}
            .read<Response::WindowMutationInventory>(
                *this, TovikBridgeRequest::listWindowMutationInventory(TovikBridgeWindowTargetRequest(target, std::nullopt)));
    // An older host lists without saying whether the list is whole: planning must not rely on it.
    return automation::DesktopTargetPlanning::Inventory<ServiceWindowInfo>::partial(
        listWindows(target), {"Bridge host did not report window mutation inventory completeness."});
}

std::optional<ServiceWindowInfo> TovikBridgeClient::getFocusedWindow() {
    return TovikBridgeTypedOperation{"Unexpected getFocusedWindow response"}.read<Response::Window>(
        *this, TovikBridgeRequest::getFocusedWindow());
}

// Turns a target into one window id and the identity listed for it, or throws. The target-only
// mutations rely on this to send a request that names one window, whatever the target said.
TovikBridgeClient::PinnedWindow TovikBridgeClient::resolvedPinnedWindowMutation(const WindowTarget& target) {
    // Held in a local for the whole method because chosen is a reference into it. The index below
    // is not range-checked, so pinnedPosition has to give a position inside this list or throw,
    // also when the list is empty.
    const auto windows = listWindows(target);
    // The host lists every window whose title holds the text: a title names only the one titled so.
    // The host decides at mutation time whether this window is still the one listed.
    const ServiceWindowInfo& chosen =
        windows[automation::WindowTitleChooser::pinnedPosition(target, windows)];
    // The identity is what the host compares at mutation time, so a window listed without one
    // cannot be pinned. The two dereferences further down also depend on this check.
    if (!chosen.mutationIdentity)
        throw TovikError::serviceUnavailable(
            "Bridge host did not return process-generation identity for window " +
            std::to_string(chosen.windowID));
    // The host's listing found the application by its search: its window is pinned only as one of
    // the application the name names by equality.
    if (const auto named = automation::WindowTitleChooser::namedOwner(target)) {
        // Runs only when the target names an application; a target without a named owner goes
        // straight to the return.
        const automation::ServiceApplicationInfo owner = namedApplication(*named);
        // If the name belongs to PID 500 and the chosen window to PID 612, the window is refused
        // here even though its title matched.
        if (owner.processIdentifier != chosen.mutationIdentity->ownerProcessIdentifier)
            throw TovikError::serviceUnavailable("Bridge host listed window " +
                                                 std::to_string(chosen.windowID) +
                                                 " of another application than " + owner.name + " (PID " +
                                                 std::to_string(owner.processIdentifier) + ")");
    }
    // The original target is replaced by the window id, so the request that follows does not
    // depend on the title or the application search again, and a title that changes in between
    // cannot lead to another window.
    return PinnedWindow{WindowTarget::windowId(chosen.windowID), *chosen.mutationIdentity};
}

namespace {

// Shared by the pinned and the unpinned focus request, so both report an unexpected response with
// the same message.
const TovikBridgeTypedOperation focusing{"Unexpected focusWindow response"};

// Decides what counts as success for focus and for the window mutations below. An Ok and a Window
// response are equally good, and the window details are dropped: the monostate says only that the
// call succeeded. Anything else gives nullopt, which the typed operation treats as unexpected.
std::optional<std::monostate> focused(const TovikBridgeResponse& response) {
    if (response.is<Response::Ok>() || response.is<Response::Window>())
        return std::monostate{};
    return std::nullopt;
}

} // namespace

// The outcome is dropped, so a caller of this form learns about a failure only from an exception.
void TovikBridgeClient::focusWindow(const WindowTarget& target) {
    focusWindowResult(target);
}

UIAutomationActionResult<> TovikBridgeClient::focusWindowResult(const WindowTarget& target) {
    // Without attestation the target goes out as the caller gave it, with no expected identity.
    // Resolving it first would be no use, because the pinned overload refuses such a session.
    if (!operationAttestation())
        return focusing.result<std::monostate>(
            *this, TovikBridgeRequest::focusWindow(TovikBridgeWindowTargetRequest(target, std::nullopt)), focused);
    const auto pinned = resolvedPinnedWindowMutation(target);
    return focusWindowResult(pinned.target, pinned.identity);
}

// Refuses instead of falling back to the unpinned request, since the caller asked for one
// particular window. The refusal is raised before the send, and its kind tells the caller that
// nothing was dispatched.
UIAutomationActionResult<> TovikBridgeClient::focusWindowResult(const WindowTarget& target,
                                                                const WindowMutationIdentity& expectedIdentity) {
    // Unlike the exact-target gate this holds before any handshake too: a pinned focus is only
    // worth sending where its receipt can bind it to the window.
    if (!operationAttestation())
        throw DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::bridge, Outcome::RefusalReason::runtimeIncompatible,
            "The selected Bridge protocol cannot bind focus to an exact window receipt.",
            "Update the runtime host or use the explicit legacy unpinned focus API.", std::nullopt, std::nullopt);
    return focusing.result<std::monostate>(
        *this, TovikBridgeRequest::focusWindow(TovikBridgeWindowTargetRequest(target, expectedIdentity)), focused);
}

// Common send path for the macro-made mutations and for closing. The optional comes straight from
// the result, so callers must be ready for success without an outcome.
std::optional<DesktopActionOutcome> TovikBridgeClient::windowMutationOutcome(const TovikBridgeRequest& request) {
    return TovikBridgeTypedOperation{"Unexpected response for window mutation"}
        .result<std::monostate>(*this, request, focused)
        .outcome;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12 false positive: it loses which alternative of a WindowTarget a case factory moved twice.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Defines four methods for each name. The Result form sends the request, the WithOutcome form and
// the void form with an identity both call it, and the void form without an identity resolves the
// target first. The build expression is pasted into the Result form, so it may use target,
// expectedIdentity and the extra parameter only under the names declared there. The parameters and
// arguments pieces follow another parameter directly, so each must bring its own leading comma or
// be empty.
#define TOVIK_BRIDGE_WINDOW_MUTATION(name, build, parameters, arguments)                                     \
    DesktopActionResult<> TovikBridgeClient::name##Result(const WindowTarget& target,                        \
                                                          const WindowMutationIdentity& expectedIdentity     \
                                                              parameters) {                                  \
        return DesktopActionResult<>(windowMutationOutcome(build));                                          \
    }                                                                                                        \
    std::optional<DesktopActionOutcome> TovikBridgeClient::name##WithOutcome(                                \
        const WindowTarget& target, const WindowMutationIdentity& expectedIdentity parameters) {             \
        return name##Result(target, expectedIdentity arguments).outcome;                                     \
    }                                                                                                        \
    void TovikBridgeClient::name(const WindowTarget& target,                                                 \
                                 const WindowMutationIdentity& expectedIdentity parameters) {                \
        name##Result(target, expectedIdentity arguments);                                                    \
    }                                                                                                        \
    void TovikBridgeClient::name(const WindowTarget& target parameters) {                                    \
        const auto pinned = resolvedPinnedWindowMutation(target);                                            \
        name##Result(pinned.target, pinned.identity arguments);                                              \
    }

// A bare comma would split a macro argument in two. This name is replaced only after the arguments
// have been separated, so "TOVIK_COMMA to" arrives as one argument and turns into ", to" in the
// body.
#define TOVIK_COMMA ,
// This line yields moveWindowResult, moveWindowWithOutcome and two moveWindow overloads. In the
// unpinned one the last call becomes moveWindowResult(pinned.target, pinned.identity, to). The
// mutations that take no extra value leave the last two arguments empty, and the same call then
// ends after the identity.
TOVIK_BRIDGE_WINDOW_MUTATION(moveWindow,
                             TovikBridgeRequest::moveWindow(TovikBridgeWindowMoveRequest(target, expectedIdentity, to)),
                             TOVIK_COMMA const platform::Point& to, TOVIK_COMMA to)
TOVIK_BRIDGE_WINDOW_MUTATION(resizeWindow,
                             TovikBridgeRequest::resizeWindow(TovikBridgeWindowResizeRequest(target, expectedIdentity, to)),
                             TOVIK_COMMA const platform::Size& to, TOVIK_COMMA to)
TOVIK_BRIDGE_WINDOW_MUTATION(setWindowBounds,
                             TovikBridgeRequest::setWindowBounds(TovikBridgeWindowBoundsRequest(target, expectedIdentity, bounds)),
                             TOVIK_COMMA const platform::Rect& bounds, TOVIK_COMMA bounds)
TOVIK_BRIDGE_WINDOW_MUTATION(minimizeWindow,
                             TovikBridgeRequest::minimizeWindow(TovikBridgeWindowTargetRequest(target, expectedIdentity)), , )
TOVIK_BRIDGE_WINDOW_MUTATION(restoreWindow,
                             TovikBridgeRequest::restoreWindow(TovikBridgeWindowTargetRequest(target, expectedIdentity)), , )
TOVIK_BRIDGE_WINDOW_MUTATION(maximizeWindow,
                             TovikBridgeRequest::maximizeWindow(TovikBridgeWindowTargetRequest(target, expectedIdentity)), , )
#undef TOVIK_COMMA
#undef TOVIK_BRIDGE_WINDOW_MUTATION

void TovikBridgeClient::closeWindow(const WindowTarget& target) {
    // Closing is written out by hand because it chooses between two requests. This form sends the
    // background close, the same request the next overload sends when the foreground fallback is
    // not allowed.
    const auto pinned = resolvedPinnedWindowMutation(target);
    windowMutationOutcome(
        TovikBridgeRequest::backgroundCloseWindow(TovikBridgeWindowTargetRequest(pinned.target, pinned.identity)));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void TovikBridgeClient::closeWindow(const WindowTarget& target, bool allowForegroundFallback) {
    // The target is resolved whichever way the window will be closed, so a permitted foreground
    // fallback still acts on a pinned window.
    const auto pinned = resolvedPinnedWindowMutation(target);
    closeWindowResult(pinned.target, pinned.identity, allowForegroundFallback);
}

void TovikBridgeClient::closeWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                                    bool allowForegroundFallback) {
    closeWindowResult(target, expectedIdentity, allowForegroundFallback);
}

DesktopActionResult<> TovikBridgeClient::closeWindowResult(const WindowTarget& target,
                                                           const WindowMutationIdentity& expectedIdentity,
                                                           bool allowForegroundFallback) {
    // Although the payload is moved in both arms below, only one arm of the conditional is
    // evaluated, so it is moved once.
    TovikBridgeWindowTargetRequest payload(target, expectedIdentity);
    return DesktopActionResult<>(windowMutationOutcome(allowForegroundFallback
                                                           ? TovikBridgeRequest::closeWindow(std::move(payload))
                                                           : TovikBridgeRequest::backgroundCloseWindow(std::move(payload))));
}

// Passes false for the fallback, so this form asks for a background close; a caller that accepts
// the foreground has to use closeWindowResult.
std::optional<DesktopActionOutcome> TovikBridgeClient::closeWindowWithOutcome(const WindowTarget& target,
                                                                              const WindowMutationIdentity& expectedIdentity) {
    return closeWindowResult(target, expectedIdentity, false).outcome;
}

} // namespace tovik::bridge
