/*
 * Decides whether a bridge request may run, before anything is dispatched. One check looks at who
 * the connected peer is; the other takes a planned request through a fixed series of gates:
 * advertised operations, readiness, browser hand-off, certification, negotiated session, element
 * mutation, window pinning and permissions. The first gate that fails throws, so the order decides
 * which error a client sees. Most refusals are bridge error envelopes, but some called checks let
 * their own error types through. The attested flag, the negotiated session and the hand-off come
 * from the request context, so these checks must run while that context is bound.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <algorithm>

#include "Platform/Core/RealUserID.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostCapability.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

namespace {

using Op = TovikBridgeOperation;
using Keys = TovikBridgeRequest::CodingKeys;
using Permission = TovikBridgePermissionKind;
using Capabilities = TovikBridgeNegotiatedSessionCapabilities;

std::string name(Op op) { return std::string(platform::rawValue(op)); }

std::string versionText(const TovikBridgeProtocolVersion& version) {
    return platform::text::describe(version.major) + "." + platform::text::describe(version.minor);
}

// Builds the envelope without throwing it; callers write `throw refusal(...)`. The permission is
// filled in only where one particular grant would have changed the answer.
TovikBridgeErrorEnvelope refusal(TovikBridgeErrorCode code, std::string message,
                                 std::optional<Permission> permission = std::nullopt) {
    return TovikBridgeErrorEnvelope(code, std::move(message), std::nullopt, permission);
}

// The major version is fixed at 1, so callers pass just the minor: `isAtLeast(version, 38)` asks
// for 1.38 or later.
bool isAtLeast(const TovikBridgeProtocolVersion& version, std::int64_t minor) {
    return version >= TovikBridgeProtocolVersion{1, minor};
}

// Gives null when the carried request is some other operation. The pointer refers into `carried`,
// so it must not outlive that request.
const TovikBridgeExactWindowHotkeyRequest* exactWindowHotkey(const TovikBridgeRequest& carried) {
    return carried.payload<TovikBridgeRequest::ExactWindowTargetedHotkey>();
}

// Either part is enough: a claim on the clipboard or a background preparation. This only chooses
// the wording of a refusal; `sessionCoversRequest` tests the two parts against separate session
// flags.
bool isClipboardGuardedHotkey(const TovikBridgeRequest& carried) {
    const auto* hotkey = exactWindowHotkey(carried);
    return hotkey != nullptr && (hotkey->clipboardClaim || hotkey->backgroundPreparation);
}

bool isSnapshotNamedHotkey(const TovikBridgeRequest& carried) {
    const auto* hotkey = exactWindowHotkey(carried);
    return hotkey != nullptr && hotkey->snapshotId.has_value();
}

// The session flags the carried request needs, in the order they are checked; false where the
// session lacks one.
bool sessionCoversRequest(const TovikBridgeRequest& request, const TovikBridgeRequest& carried,
                          const std::optional<Capabilities>& session) {
    // Reads one capability through a member pointer. With no session it answers false, so a
    // request that needs any flag is refused for a peer that has none, whatever version that peer
    // negotiated.
    const auto flag = [&](bool Capabilities::*member) { return session && (*session).*member; };
    const auto* hotkey = exactWindowHotkey(carried);
    // The two hotkey conditions are independent. A hotkey with both a background preparation and a
    // clipboard claim needs both flags, and a hotkey with neither needs none of them.
    if (hotkey && hotkey->backgroundPreparation && !flag(&Capabilities::preparedClipboardGuardedExactWindowHotkeys))
        return false;
    if (hotkey && hotkey->clipboardClaim && !flag(&Capabilities::clipboardGuardedExactWindowHotkeys)) return false;
    // Asked of the outer request, while the hotkey, snapshot, click and held-pointer conditions
    // look at the carried one. Keep the two apart when adding a condition, since a wrapping
    // request reports its own operation.
    if (request.requiresNativeBrowserConnectionBinding() && !flag(&Capabilities::nativeBrowserConnectionBinding))
        return false;
    const Op carriedOp = carried.operation();
    if (carriedOp == Op::ownsSnapshot && !flag(&Capabilities::producerBoundSnapshotReferences)) return false;
    if (const auto* click = carried.payload<TovikBridgeRequest::TargetedClick>()) {
        if (click->allowsAccessibilityValueDelivery && !flag(&Capabilities::targetedClickAccessibilityValueDelivery))
            return false;
        // Depends on the click type alone, separately from the accessibility value flag above. A
        // middle click, for example, is refused without `statelessClickVariants` even if it never
        // asked for value delivery.
        if (requiresStatelessVariantSupport(click->clickType) && !flag(&Capabilities::statelessClickVariants))
            return false;
    }
    // The whole held-pointer family, from creating an owner to disconnecting it, hangs on one
    // flag, so a session can use all five operations or none of them.
    if ((carriedOp == Op::createExactWindowHeldPointerOwner || carriedOp == Op::beginExactWindowHeldPointer ||
         carriedOp == Op::releaseExactWindowHeldPointer || carriedOp == Op::revokeExactWindowHeldPointer ||
         carriedOp == Op::disconnectExactWindowHeldPointerOwner) &&
        !flag(&Capabilities::exactWindowHeldPointerLifecycle))
        return false;
    if (request.operation() == Op::exactWindowDrag && !flag(&Capabilities::exactWindowDrag)) return false;
    return true;
}

// A scroll without a point, and a request that is no targeted scroll, both give false. The answer
// selects the stricter session requirement and the matching refusal text.
bool hasScrollPoint(const TovikBridgeRequest& carried) {
    const auto* scroll = carried.payload<TovikBridgeRequest::TargetedScroll>();
    return scroll != nullptr && scroll->request.point.has_value();
}

} // namespace

// Returns normally for an accepted peer and throws `unauthorizedClient` otherwise. The order is
// connection, team, bundle, user: a peer with both a wrong team and a wrong user is told only
// about the team.
void TovikBridgeServer::validatePeerAuthorization(const std::optional<TovikBridgePeer>& peer) const {
    const auto unauthorized = [](std::string message) {
        return refusal(TovikBridgeErrorCode::unauthorizedClient, std::move(message));
    };
    // Empty allow-lists waive only the code identity checks: an unauthenticated connection and
    // another user's process are refused on every listener.
    if (!peer) throw unauthorized("Unsigned bridge clients are not allowed for this listener");
    // A peer without a team identifier counts as a mismatch once a list exists and is reported as
    // `<unknown>`. The bundle check below works the same way.
    if (!allowlistedTeams_.empty() &&
        (!peer->teamIdentifier || !allowlistedTeams_.contains(*peer->teamIdentifier)))
        throw unauthorized("Team " + peer->teamIdentifier.value_or("<unknown>") + " is not authorized");
    if (!allowlistedBundles_.empty() &&
        (!peer->bundleIdentifier || !allowlistedBundles_.contains(*peer->bundleIdentifier)))
        throw unauthorized("Bundle " + peer->bundleIdentifier.value_or("<unknown>") + " is not authorized");
    // A missing user is refused on its own first, because the comparison below dereferences the
    // optional.
    if (!peer->userIdentifier)
        throw unauthorized("UID <unknown> is not authorized for this listener");
    // The comparison uses the host's real user ID. Where real and effective user differ, a peer
    // running as the effective user is refused.
    if (*peer->userIdentifier != platform::realUserID())
        throw unauthorized("UID " + platform::text::describe(*peer->userIdentifier) + " is not authorized for this listener");
}

// Returns the envelope and leaves throwing to the caller. Only the message depends on
// `requiresCoordinates`; the code, the hint and the context string are the same for both, so a
// client can match on the context without parsing text.
TovikBridgeErrorEnvelope TovikBridgeServer::requestPinnedExactWindowScrollRuntimeIncompatibleEnvelope(
    bool requiresCoordinates) {
    const auto failure = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
        requiresCoordinates ? "This Bridge session does not support background coordinate scroll."
                            : "This Bridge session cannot preserve an exact-window scroll receipt.",
        "Update and relaunch Tovik before retrying background scroll.", std::nullopt, std::nullopt);
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::versionMismatch, failure, std::nullopt, std::nullopt,
                                    std::nullopt, "bridge_exact_scroll_receipt:runtime_incompatible");
}

// Works in two steps. Any background scroll needs the receipt capability and protocol 1.35; one
// aimed at a point also needs the coordinate capability and 1.43. On a 1.40 session with both
// flags set, a scroll without a point passes and one with a point does not.
bool TovikBridgeServer::isBackgroundScrollRuntimeCompatible(const TovikBridgeRequest& request,
                                                            const std::optional<Capabilities>& capabilities) {
    if (!capabilities || !capabilities->requestPinnedExactWindowScrollReceipt ||
        !isAtLeast(capabilities->protocolVersion, 35))
        return false;
    if (hasScrollPoint(request.unwrappedOperationRequest()))
        return capabilities->backgroundCoordinateScroll && isAtLeast(capabilities->protocolVersion, 43);
    return true;
}

// `effectiveOps` is the set of operations usable under the current permissions and is consulted
// only in the last step. `request` is what the client sent and `carried` is the operation inside
// it; error messages name the outer operation.
void TovikBridgeServer::validateOperationAccess(const TovikBridgeRequestPlan& plan,
                                               const std::optional<TovikBridgePeer>& peer,
                                               const automation::PermissionsStatus& permissions,
                                               const std::set<TovikBridgeOperation>& effectiveOps) {
    const TovikBridgeRequest& request = plan.request();
    const TovikBridgeRequest& carried = request.unwrappedOperationRequest();
    const Op op = request.operation();
    // A handshake skips every gate below, including the advertised list and the permissions, so it
    // works for a peer that has no negotiated session yet.
    if (request.caseKey() == Keys::handshake) return;

    // Tests the advertised set rather than the configured one. An operation that fails here is
    // reported as unsupported, whereas one that is advertised but unusable at the moment is
    // reported by the last step as a permission problem.
    if (!allowedOperationsToAdvertise().contains(op))
        throw refusal(TovikBridgeErrorCode::operationNotSupported,
                      "Operation " + name(op) + " is not supported by this host");
    validateScreenCaptureKitReadiness(request);
    // Called only for the exception it throws on an incomplete connection receipt; the validated
    // value is dropped. That exception is a `DesktopActionFailure`, not an envelope.
    if (const auto* execute = request.payload<TovikBridgeRequest::BrowserExecute>())
        static_cast<void>(validatedBrowserExecutionReceipt(*execute));

    const bool attested = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
    const auto session = TovikBridgeRequestContext::negotiatedSessionCapabilities().get();
    if (request.requiresBrowserConnectionHandoff()) {
        const auto handoff = TovikBridgeRequestContext::browserHandoffOperation().get();
        // All parts must be present at once: attested semantics, a session at 1.38 or later with
        // the hand-off flag, a peer and a bound hand-off context. This test also guards the
        // dereferences of `peer` and `handoff` below it.
        if (!attested || !session || !isAtLeast(session->protocolVersion, 38) || !session->browserConnectionHandoff ||
            !peer || !handoff)
            throw refusal(TovikBridgeErrorCode::operationNotSupported,
                          "Browser handoff requires an authenticated protocol 1.38 capability session");
        // The returned caller is not needed; the call is made because it refuses a peer that may
        // not own a browser session.
        static_cast<void>(peer->browserSessionCaller(handoff->clientInstanceID));
        validateBrowserSessionRequest(request);
    }

    // The caller is checked before the receipt, so a wrong caller gets `unauthorizedClient` even
    // when the receipt is missing too.
    if (op == Op::observeProcessGeneration || op == Op::certificationProducerAttestation) {
        requireCertificationCaller(peer);
        if (!TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get())
            throw refusal(TovikBridgeErrorCode::operationNotSupported,
                          "Certification operations require a signed Bridge operation receipt");
    }

    // Must stay ahead of the general version gate. A scroll the session cannot serve then gets
    // `versionMismatch` with its own context string instead of the generic
    // `operationNotSupported`.
    if (carried.operation() == Op::targetedScroll && !isBackgroundScrollRuntimeCompatible(request, session))
        throw requestPinnedExactWindowScrollRuntimeIncompatibleEnvelope(hasScrollPoint(carried));

    // A request with no minimum version skips this whole block, including `sessionCoversRequest`.
    // A new session flag therefore takes effect only for requests that also report a minimum.
    if (const auto minimum = request.minimumNegotiatedProtocolVersion()) {
        // The version comes from the session if there is one, else from what a receiptless peer
        // negotiated earlier, else it is 0.0, which is below any real minimum.
        const TovikBridgeProtocolVersion negotiated =
            session ? session->protocolVersion : receiptlessProtocolVersion(peer).value_or(TovikBridgeProtocolVersion{0, 0});
        if (negotiated < *minimum || !sessionCoversRequest(request, carried, session)) {
            // Tested before the clipboard case and only when the version is the cause. A key that
            // names a snapshot on a 1.43 session gets this text; if the version suffices and a
            // flag is missing, control falls through to the refusals below.
            if (isSnapshotNamedHotkey(carried) && negotiated < TovikBridgeConstants::snapshotNamedExactWindowHotkeyVersion) {
                const auto failure = DesktopActionFailure::preDispatchRefusal(
                    DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
                    "This Bridge session did not negotiate keys proven against the snapshot they name.",
                    "Handshake at protocol 1.44 or later before sending keys that name a snapshot.",
                    std::nullopt, std::nullopt);
                throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported, failure);
            }
            if (isClipboardGuardedHotkey(carried)) {
                const auto failure = DesktopActionFailure::preDispatchRefusal(
                    DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
                    "This Bridge session did not negotiate clipboard-guarded exact-window paste.",
                    "Update and relaunch the selected Tovik host before writing a temporary payload.", std::nullopt,
                    std::nullopt);
                throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported, failure);
            }
            throw refusal(TovikBridgeErrorCode::operationNotSupported,
                          "Operation " + name(op) + " requires its negotiated Bridge protocol " +
                              versionText(*minimum) + " capability");
        }
    }

    validateProcessGenerationBoundElementMutationAccess(request, peer);

    // Limited to attested requests, which need a dialog provider able to type in the background.
    // The provider may be null, which counts as unsupported.
    if (TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get() && op == Op::exactDialogEnterText) {
        const auto dialogs = services_->dialogs();
        if (dialogs == nullptr || !dialogs->supportsBackgroundExactDialogInput())
            throw refusal(TovikBridgeErrorCode::operationNotSupported,
                          "Operation " + name(op) + " is not supported by this host's background dialog provider");
    }
    // The plan has already worked out whether the operation must be tied to a particular window
    // and whether the request supplied that tie. A demand without a tie is a malformed request, so
    // the code is `invalidRequest`.
    if (plan.target().requiresPinnedWindowMutation && !plan.target().pinnedWindowMutation)
        throw refusal(TovikBridgeErrorCode::invalidRequest,
                      "Operation " + name(op) + " requires a process-generation window mutation receipt");
    if (const auto* click = request.payload<TovikBridgeRequest::TargetedClick>())
        validateTargetedClickAccess(*click, permissions);
    request.validateScrollDeliveryMode();
    // Comes last, so a missing permission is reported only for a request that is otherwise
    // acceptable.
    validateOperationPermissions(request, permissions, effectiveOps);
}

// Covers setting a value, selecting text and performing an action; every other carried operation
// returns at once. The peer argument is unused.
void TovikBridgeServer::validateProcessGenerationBoundElementMutationAccess(
    const TovikBridgeRequest& request, const std::optional<TovikBridgePeer>&) const {
    const Op carriedOp = request.unwrappedOperationRequest().operation();
    if (carriedOp != Op::setValue && carriedOp != Op::selectText && carriedOp != Op::performAction) return;
    const auto unsupported = [](std::string message) {
        return refusal(TovikBridgeErrorCode::operationNotSupported, std::move(message));
    };
    const Op op = request.operation();
    // The services are asked again here, so the answer reflects the facade of this moment, which
    // can differ from the one behind the advertised list. The local also keeps the facade alive
    // while `elementActions` points into it.
    const auto automation = services_->automation();
    // The result is null if there is no facade or if it does not implement the element action
    // protocol. The conditions below treat null as not capable.
    const auto* elementActions = dynamic_cast<const automation::ElementActionAutomationServiceProtocol*>(automation.get());
    const auto session = TovikBridgeRequestContext::negotiatedSessionCapabilities().get();
    if (op == Op::selectText &&
        (elementActions == nullptr || !elementActions->supportsTextSelection() || !session ||
         !isAtLeast(session->protocolVersion, 42)))
        throw unsupported("Text selection requires a capable protocol 1.42 host");
    // A host whose own highest version is below 1.37 stops here and does not ask for the bound
    // session. The text selection check stands above this line, so it applies to such a host as
    // well.
    if (!isAtLeast(supportedVersions_.upperBound, 37)) return;
    if (op == Op::setValue && (elementActions == nullptr || !elementActions->supportsSetValueResultTargetBinding()))
        throw unsupported("Operation setValue requires verifiable result target binding");
    if (!TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get() ||
        !supportsProcessGenerationBoundElementMutationProvider(automation) || !session ||
        !isAtLeast(session->protocolVersion, 37) || !session->processGenerationBoundElementMutations)
        throw unsupported("Operation " + name(op) + " requires an authenticated protocol " +
                          "1.37 process-generation-bound element mutation session");
}

// Accessibility is checked first, so a client lacking both permissions is told about that one.
// Only then does the kind of click decide whether event posting is needed as well.
void TovikBridgeServer::validateTargetedClickAccess(const TovikBridgeTargetedClickRequest& request,
                                                    const automation::PermissionsStatus& permissions) {
    if (!permissions.accessibility)
        throw refusal(TovikBridgeErrorCode::permissionDenied, "Background clicks require Accessibility permission",
                      Permission::accessibility);
    bool needsEventPosting = false;
    // A right click needs event posting only when aimed at coordinates; on another kind of target
    // it does not. The switch has no default, so a new click type left out here would pass without
    // the posting permission.
    switch (request.clickType) {
    case ClickType::single:
        break;
    case ClickType::right:
        needsEventPosting = request.target.is<automation::ClickTarget::Coordinates>();
        break;
    case ClickType::double_:
    case ClickType::middle:
    case ClickType::triple:
    case ClickType::longPress:
        needsEventPosting = true;
        break;
    }
    if (needsEventPosting && !permissions.postEvent)
        throw refusal(TovikBridgeErrorCode::permissionDenied, "This background click requires Event Synthesizing permission",
                      Permission::postEvent);
}

// The answer for dialog text depends on the request context: attested input needs Accessibility
// alone, while the unattested form also needs event posting. Other operations take their set from
// the descriptor table.
std::set<TovikBridgePermissionKind> TovikBridgeServer::requiredPermissions(const TovikBridgeRequest& request) {
    const Op op = request.operation();
    if (op == Op::exactDialogEnterText) {
        if (TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get()) return {Permission::accessibility};
        return {Permission::accessibility, Permission::postEvent};
    }
    return TovikBridgeOperationResultSemantics::operationDescriptor(op).requiredPermissions;
}

// True only for an observation that asks for the legacy engine, on a host that reports at least
// one of the two capabilities and allows the operation. An automatic engine choice does not
// qualify.
bool TovikBridgeServer::defersClassicScreenRecordingPermission(const TovikBridgeRequest& request,
                                                               const HostCapabilities& hostCapabilities,
                                                               const std::set<TovikBridgeOperation>& allowedOperations) {
    const auto* observation = request.payload<TovikBridgeRequest::DesktopObservation>();
    return observation != nullptr && observation->capture.engine == automation::CaptureEnginePreference::legacy &&
           (hostCapabilities.contains(std::string(TovikBridgeHostCapability::screenCaptureKitProcessOwnership)) ||
            hostCapabilities.contains(std::string(TovikBridgeHostCapability::classicCaptureWithoutScreenCaptureKit))) &&
           allowedOperations.contains(Op::desktopObservation);
}

void TovikBridgeServer::validateOperationPermissions(const TovikBridgeRequest& request,
                                                     const automation::PermissionsStatus& permissions,
                                                     const std::set<TovikBridgeOperation>& effectiveOps) const {
    const bool deferred = defersClassicScreenRecordingPermission(request, hostCapabilities_, allowedOperations_);
    const auto granted = grantedPermissions(permissions);
    std::set<Permission> missing;
    for (const Permission kind : requiredPermissions(request)) {
        // Deferral forgives screen recording and nothing else, so another missing permission still
        // refuses a deferred observation.
        if (!granted.contains(kind) && !(deferred && kind == Permission::screenRecording)) missing.insert(kind);
    }
    const Op op = request.operation();
    // A deferred request may be absent from `effectiveOps`. For others, holding every permission
    // is not enough: an operation outside the set is refused with no permission named.
    if (missing.empty() && (effectiveOps.contains(op) || deferred)) return;
    std::optional<Permission> first;
    for (const Permission kind : missing) {
        // One envelope names one permission. Picking the lowest raw value keeps that choice stable
        // and independent of the enum's declaration order.
        if (!first || platform::rawValue(kind) < platform::rawValue(*first)) first = kind;
    }
    throw refusal(TovikBridgeErrorCode::permissionDenied,
                  "Operation " + name(op) + " is not allowed with current permissions", first);
}

} // namespace tovik::bridge
