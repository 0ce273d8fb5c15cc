/*
 * Answers a client's handshake by settling, in one pass, what that client may use. Version and
 * caller checks come first and refuse by throwing. The operation list is then pruned by protocol
 * version, caller, client capabilities and service support. Permission tags and capability tags
 * are derived from the pruned list, so the stages cannot be reordered freely. Last, the outcome is
 * either bound into a receipt session or recorded as a receiptless negotiation for the peer.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <algorithm>
#include <initializer_list>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/RealUserID.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CompositeTypeDeliveryServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBrowserConnectionResultProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeReceiptArchiveRoom.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerCapabilityProbe.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostCapability.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

namespace tovik::bridge {

namespace {

using Op = TovikBridgeOperation;
using Capability = TovikBridgeHostCapability;
using detail::automationSupports;
using Operations = std::set<TovikBridgeOperation>;

// Treated as one unit: without receipts the whole group is dropped from 1.30 on, and the lifecycle
// tag survives only while the entire group is still advertised.
constexpr std::initializer_list<Op> kHeldPointerOperations = {
    Op::createExactWindowHeldPointerOwner, Op::beginExactWindowHeldPointer, Op::releaseExactWindowHeldPointer,
    Op::revokeExactWindowHeldPointer, Op::disconnectExactWindowHeldPointerOwner};

// Inclusive bound: atLeast(V, 29) holds for 1.29 and 1.43 but not for 1.28.
bool atLeast(TovikBridgeProtocolVersion version, std::int64_t minor) {
    return version >= TovikBridgeProtocolVersion{1, minor};
}

std::string versionText(TovikBridgeProtocolVersion version) {
    return platform::text::describe(version.major) + "." + platform::text::describe(version.minor);
}

// Only builds the envelope; each caller has to write the throw itself.
TovikBridgeErrorEnvelope unauthorized(std::string message) {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::unauthorizedClient, std::move(message));
}

// The advertised list and the enabled set of one handshake, adjusted together.
struct Offer {
    // Sorted by raw value once, before pruning. Erasing keeps the relative order, so drops need no
    // second sort.
    std::vector<Op> advertised;
    // Ordered by the enum's own comparison rather than by raw value, which is why the response
    // sorts a copy of it.
    Operations enabled;

    bool isAdvertised(Op op) const { return std::find(advertised.begin(), advertised.end(), op) != advertised.end(); }
    // Stricter than isAdvertised: an operation can stay in the list while it is disabled, and then
    // it is not offered. Tags that test isOffered vanish with the enabling, while tags that test
    // isAdvertised remain.
    bool isOffered(Op op) const { return isAdvertised(op) && enabled.contains(op); }
    bool allAdvertised(std::initializer_list<Op> ops) const {
        return std::all_of(ops.begin(), ops.end(), [&](Op op) { return isAdvertised(op); });
    }
    bool allOffered(std::initializer_list<Op> ops) const {
        return std::all_of(ops.begin(), ops.end(), [&](Op op) { return isOffered(op); });
    }
    bool anyAdvertised(std::initializer_list<Op> ops) const {
        return std::any_of(ops.begin(), ops.end(), [&](Op op) { return isAdvertised(op); });
    }
    // Removes from both collections, so an operation dropped here cannot linger as enabled but
    // unlisted. Dropping one that is already gone changes nothing, so the pruning steps may
    // overlap.
    void drop(Op op) {
        std::erase(advertised, op);
        enabled.erase(op);
    }
};

} // namespace

// Turns a failure to open the session into the envelope the client sees. The out-of-room test
// guards the first branch because a full disk also arrives as ArchiveWriteFailed; such an error
// matches none of the later branches and keeps the default code.
TovikBridgeErrorEnvelope TovikBridgeServer::handshakeSessionFailure(const TovikBridgeOperationReceiptError& error) {
    using E = TovikBridgeOperationReceiptError;
    // Stands for whatever no branch below claims, for example a replayed request or an archive
    // that is out of room.
    TovikBridgeErrorCode code = TovikBridgeErrorCode::internalError;
    // A full disk is no busy host: a retry later meets it again.
    if (!receiptArchiveIsOutOfRoom(error) &&
        (error.is<E::ArchiveWriteFailed>() || error.is<E::InvalidOperationSessionConfiguration>() ||
         error.is<E::OperationSessionRegistryExhausted>()))
        code = TovikBridgeErrorCode::serverBusy;
    else if (error.is<E::OperationSessionMismatch>())
        code = TovikBridgeErrorCode::invalidRequest;
    else if (error.is<E::PeerIdentityMismatch>() || error.is<E::ClientIdentityMismatch>())
        code = TovikBridgeErrorCode::unauthorizedClient;
    // The localized text becomes the message and the technical description becomes the details, so
    // both survive the translation. The fixed context string marks the failure as coming from the
    // handshake.
    return TovikBridgeErrorEnvelope(code, error.localizedDescription(), error.description(), std::nullopt,
                                    std::nullopt, "bridge_operation_session:handshake");
}

// Refusals leave as thrown TovikBridgeErrorEnvelope values. The calls that create a session or
// change the receiptless records sit at the very end, so a caller refused by the checks leaves no
// session or record behind.
TovikBridgeResponse TovikBridgeServer::handleHandshake(const TovikBridgeHandshake& handshake,
                                                       const std::optional<TovikBridgePeer>& peer,
                                                       const automation::PermissionsStatus& permissions) {
    const TovikBridgeProtocolVersion requested = handshake.protocolVersion;
    // Both bounds are inclusive. This runs before the peer is looked at, so an outdated pairing
    // hears about the version even when the caller would be refused anyway.
    if (requested < supportedVersions_.lowerBound || requested > supportedVersions_.upperBound)
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::versionMismatch,
                                       "Bridge protocol " + versionText(requested) +
                                           " is not supported by this host. Ask the user to relaunch Tovik so the "
                                           "bridge host updates, then retry.");
    const TovikBridgeProtocolVersion V = requested;

    // The caller is who the kernel and its signature say it is; the handshake's `client` is only
    // what the caller claims, so it never opens an allow-list.
    if (!peer) throw unauthorized("Unsigned bridge clients are not allowed for this listener");
    // An empty allow-list means no restriction. Once it has entries, a peer without a bundle
    // identifier is refused just like one with an unlisted identifier, and is named "<unknown>" in
    // the message.
    if (!allowlistedBundles_.empty() &&
        (!peer->bundleIdentifier || !allowlistedBundles_.contains(*peer->bundleIdentifier)))
        throw unauthorized("Bundle " + peer->bundleIdentifier.value_or("<unknown>") + " is not authorized");
    // Same rule as for bundles. With both lists filled the peer must pass both, since each check
    // throws on its own.
    if (!allowlistedTeams_.empty() && (!peer->teamIdentifier || !allowlistedTeams_.contains(*peer->teamIdentifier)))
        throw unauthorized("Team " + peer->teamIdentifier.value_or("<unknown>") + " is not authorized");
    // Has to precede the comparison below, which dereferences the identifier. Unlike bundle and
    // team, the user check has no list that could switch it off.
    if (!peer->userIdentifier) throw unauthorized("UID <unknown> is not authorized for this listener");
    if (*peer->userIdentifier != platform::realUserID())
        throw unauthorized("UID " + platform::text::describe(*peer->userIdentifier) +
                           " is not authorized for this listener");
    logger_.debug("bridge handshake ok pid={}", platform::log::Public{peer->processIdentifier});

    // Comes from the request context rather than from the server, so one server can answer with
    // receipts on one listener and without them on another. Null means that no receipts are
    // available here.
    const auto authority = TovikBridgeRequestContext::operationReceiptAuthority().get();
    // Decides whether this handshake is receipt-backed: version, authority and host capability
    // must all agree. With an authority present, 1.28 still gives false; at 1.43 without an
    // authority it is false too. Nearly all the tag conditions below and the choice of session or
    // record hang on it.
    const bool R = atLeast(V, 29) && authority != nullptr &&
                   hostCapabilities_.contains(std::string(Capability::desktopActionOutcomeProjection));
    // A client that sends no list is treated as one that declares nothing, so every clientOffers
    // test below is false for it.
    const std::vector<std::string> clientCapabilities = handshake.clientCapabilities.value_or(std::vector<std::string>{});
    const std::set<std::string> C(clientCapabilities.begin(), clientCapabilities.end());
    const auto clientOffers = [&](std::string_view tag) { return C.contains(std::string(tag)); };

    // Fetched once per handshake, so the checks below judge the same objects even if the services
    // would hand out others later. The next handshake asks again. The snapshots value may be null
    // and is tested before each use.
    const auto automation = services_->automation();
    const auto snapshots = services_->snapshots();

    // Operations.
    HandshakeOperations operations = handshakeOperations(V, permissions, R);
    Offer offer{std::move(operations.advertised), std::move(operations.enabled)};
    std::sort(offer.advertised.begin(), offer.advertised.end(),
              [](Op a, Op b) { return platform::rawValue(a) < platform::rawValue(b); });

    // The operation goes only when both grounds fail: the service lacks targeted keyboard support,
    // and the handshake is not receipt-backed at 1.40 or later. Either one alone keeps it.
    if (!automationSupports<automation::ExactWindowTargetedKeyboardServiceProtocol>(
            automation, [](const auto& s) { return s.supportsExactWindowTargetedKeyboard(); }) &&
        !(R && atLeast(V, 40)))
        offer.drop(Op::exactWindowTargetedHotkey);
    if (!R) offer.drop(Op::exactWindowDrag);
    // Computed before the drops below, because it reads two of the operations they remove. The
    // provider is tested for null before it is asked anything, and the check on the peer comes
    // last, after all the cheaper conditions. The result is used again for the
    // browserConnectionHandoff tag.
    const bool handoffApproved =
        R && atLeast(V, 38) && clientOffers(Capability::browserConnectionHandoff) &&
        hostCapabilities_.contains(std::string(Capability::browserConnectionHandoff)) &&
        browserSessionBootstrapProvider_ && browserSessionBootstrapProvider_->supportsBrowserSessionBootstrap() &&
        offer.allOffered({Op::browserStatus, Op::browserConnect, Op::browserExecute, Op::browserSessionBootstrap,
                          Op::browserSessionControl}) &&
        peer->isApprovedBrowserHandoffCaller();
    // Only the two session operations go; status, connect and execute remain for ordinary browser
    // use.
    if (!handoffApproved) {
        offer.drop(Op::browserSessionBootstrap);
        offer.drop(Op::browserSessionControl);
    }
    // Offered only to clients that declare they understand such references. The matching
    // capability tag tests for this operation later, so it falls as well.
    if (!clientOffers(Capability::producerBoundSnapshotReferences)) offer.drop(Op::ownsSnapshot);
    // The check reports refusal by throwing. Catching it here turns that into two missing
    // operations instead of a failed handshake, so ordinary callers still connect.
    try {
        requireCertificationCaller(peer);
    } catch (...) {
        offer.drop(Op::observeProcessGeneration);
        offer.drop(Op::certificationProducerAttestation);
    }
    // Applies from 1.30 only; at 1.29 or below this step leaves the held pointer operations as
    // they were.
    if (atLeast(V, 30) && !R)
        for (const Op op : kHeldPointerOperations) offer.drop(op);
    if (atLeast(V, 29)) {
        // Each first operation depends on the inventory operation beside it. If listWindows is not
        // advertised, focusWindow disappears completely; if listWindows is advertised but
        // disabled, focusWindow stays listed and is disabled too.
        for (const auto& [dependent, inventory] : {std::pair{Op::focusWindow, Op::listWindows},
                                                  std::pair{Op::activateApplication, Op::findApplication}}) {
            if (!offer.isAdvertised(inventory)) offer.drop(dependent);
            if (!offer.enabled.contains(inventory)) offer.enabled.erase(dependent);
        }
    }

    // Permission tags.
    std::map<std::string, std::vector<TovikBridgePermissionKind>> permissionTags;
    // Runs after the pruning, so there is one entry per advertised operation and none for a
    // dropped one.
    for (const Op op : offer.advertised)
        permissionTags[std::string(platform::rawValue(op))] =
            sortedByRawValue(TovikBridgeOperationResultSemantics::operationDescriptor(op).requiredPermissions);
    // Placed after the loop because it is handed the tags already filled in, together with the
    // enabled set.
    applyExactDialogInputPermissionContract(R, offer.advertised, permissions, offer.enabled, permissionTags);
    // Below 1.9 this operation is described by the postEvent permission alone. Its enabled state
    // is recomputed from that permission, overriding what was decided before. The isAdvertised
    // guard keeps the insert from enabling an unlisted operation.
    if (!atLeast(V, 9) && offer.isAdvertised(Op::targetedClick)) {
        permissionTags[std::string(platform::rawValue(Op::targetedClick))] = {TovikBridgePermissionKind::postEvent};
        if (permissions.postEvent)
            offer.enabled.insert(Op::targetedClick);
        else
            offer.enabled.erase(Op::targetedClick);
    }
    logger_.debug("Handshake advertised={} enabled={} tags={}", platform::log::Public{std::ssize(offer.advertised)},
                  platform::log::Public{std::ssize(offer.enabled)}, platform::log::Public{std::ssize(permissionTags)});

    // Capability tags, in the order they are decided.
    HostCapabilities T = hostCapabilities_;
    // Works on a copy of the host's configured capabilities and can only erase. A tag the host was
    // not configured with therefore stays absent however well its condition is met.
    const auto keepOnly = [&T](std::string_view tag, bool condition) {
        if (!condition) T.erase(std::string(tag));
    };
    // Gives null when the services object does not implement this interface; the condition below
    // tests for that before calling it.
    const auto* connectionResults = dynamic_cast<const TovikBridgeBrowserConnectionResultProviding*>(services_.get());
    keepOnly(Capability::browserConnectionHandoff, handoffApproved);
    keepOnly(Capability::nativeBrowserConnectionBinding,
             R && atLeast(V, 34) && connectionResults != nullptr &&
                 connectionResults->supportsNativeBrowserConnectionBinding() &&
                 offer.allAdvertised({Op::browserStatus, Op::browserConnect, Op::browserDisconnect, Op::browserExecute}));
    keepOnly(Capability::producerBoundSnapshotReferences,
             R && atLeast(V, 34) && clientOffers(Capability::producerBoundSnapshotReferences) && snapshots &&
                 snapshots->supportsProducerBoundSnapshotReferences() && offer.isAdvertised(Op::ownsSnapshot));
    keepOnly(Capability::targetedClickAccessibilityValueDelivery,
             R && atLeast(V, 34) && clientOffers(Capability::targetedClickAccessibilityValueDelivery) &&
                 automationSupports<automation::TargetedClickServiceProtocol>(
                     automation, [](const auto& s) { return s.supportsTargetedClickAccessibilityValueDelivery(); }) &&
                 offer.isAdvertised(Op::targetedClick));
    // Both click operations must be listed, since the tag speaks for the plain and the
    // exact-window form together.
    keepOnly(Capability::statelessClickVariants,
             R && atLeast(V, 30) &&
                 automationSupports<automation::TargetedClickServiceProtocol>(
                     automation, [](const auto& s) { return s.supportsStatelessClickVariants(); }) &&
                 offer.allAdvertised({Op::targetedClick, Op::exactWindowTargetedClick}));
    keepOnly(Capability::exactWindowHeldPointerLifecycle,
             R && atLeast(V, 30) &&
                 automationSupports<automation::ExactWindowHeldPointerLifecycleServiceProtocol>(
                     automation, [](const auto& s) { return s.supportsExactWindowHeldPointerLifecycle(); }) &&
                 offer.allAdvertised(kHeldPointerOperations));
    keepOnly(Capability::exactWindowDrag,
             R && atLeast(V, 39) && offer.isAdvertised(Op::exactWindowDrag) &&
                 automationSupports<automation::ExactWindowDragServiceProtocol>(
                     automation, [](const auto& s) { return s.supportsExactWindowDrag(); }));
    // This tag and the next two use isOffered, so a listed but disabled operation is not enough.
    // The two certification operations were already dropped for callers who failed that check, and
    // their tags go with them.
    keepOnly(Capability::agentExecutionTrace, R && atLeast(V, 31) && offer.isOffered(Op::agentExecutionTrace));
    keepOnly(Capability::processGenerationObservation,
             R && atLeast(V, 32) && offer.isOffered(Op::observeProcessGeneration));
    keepOnly(Capability::certificationProducerAttestation,
             R && atLeast(V, 32) && offer.isOffered(Op::certificationProducerAttestation));
    keepOnly(Capability::setValueResultTargetBinding,
             R && atLeast(V, 32) &&
                 automationSupports<automation::ElementActionAutomationServiceProtocol>(
                     automation, [](const auto& s) { return s.supportsSetValueResultTargetBinding(); }) &&
                 offer.isAdvertised(Op::setValue));
    keepOnly(Capability::textSelection,
             R && atLeast(V, 42) &&
                 automationSupports<automation::ElementActionAutomationServiceProtocol>(
                     automation, [](const auto& s) { return s.supportsTextSelection(); }) &&
                 offer.isAdvertised(Op::selectText));
    // One remaining mutation operation is enough here, unlike the tags that demand a complete set.
    keepOnly(Capability::processGenerationBoundElementMutations,
             R && atLeast(V, 37) && supportsProcessGenerationBoundElementMutationProvider(automation) &&
                 offer.anyAdvertised({Op::setValue, Op::selectText, Op::performAction}));
    keepOnly(Capability::foregroundModifierClickSnapshotLease,
             R && atLeast(V, 33) && snapshots && snapshots->supportsSnapshotMutationLeases() &&
                 automationSupports<automation::ForegroundModifierClickServiceProtocol>(
                     automation, [](const auto& s) { return s.supportsForegroundModifierClickSnapshotLease(); }) &&
                 offer.isOffered(Op::foregroundModifierClick));
    // Receives the tag set itself, so it must run before the response and the session capabilities
    // are read from that set.
    applyRequestPinnedExactWindowScrollCapability(R, V, offer.advertised, offer.enabled, T);
    // The first probe's predicate is constantly true: merely providing the interface is enough
    // there, while the delivery service must also confirm its support.
    keepOnly(Capability::compositeTypeDelivery,
             R && atLeast(V, 36) &&
                 automationSupports<automation::UIAutomationActionOutcomeProviding>(automation,
                                                                                    [](const auto&) { return true; }) &&
                 automationSupports<automation::CompositeTypeDeliveryServiceProtocol>(
                     automation, [](const auto& s) { return s.supportsExactWindowCompositeTypeDelivery(); }) &&
                 offer.anyAdvertised(
                     {Op::targetedTypeActions, Op::exactWindowTargetedTypeActions, Op::exactWindowPixelFocusType}));
    keepOnly(Capability::clipboardGuardedExactWindowHotkeys,
             R && atLeast(V, 40) &&
                 automationSupports<automation::ClipboardGuardedExactWindowHotkeyServiceProtocol>(
                     automation, [](const auto& s) { return s.supportsClipboardGuardedExactWindowHotkeys(); }) &&
                 offer.isOffered(Op::exactWindowTargetedHotkey));
    // Added rather than pruned, so it appears on every receipt-backed handshake whatever the
    // host's configured set holds.
    if (R) T.emplace(Capability::attestedOperationReceipts);
    // Builds on the unprepared tag, which must already be decided at this point. That tag survives
    // only with receipts and 1.40, so only 1.41 and the service's own support remain to be tested.
    keepOnly(Capability::preparedClipboardGuardedExactWindowHotkeys,
             T.contains(std::string(Capability::clipboardGuardedExactWindowHotkeys)) && atLeast(V, 41) &&
                 automationSupports<automation::PreparedClipboardGuardedExactWindowHotkeyServiceProtocol>(
                     automation, [](const auto& s) { return s.supportsPreparedClipboardGuardedExactWindowHotkeys(); }));

    TovikBridgeHandshakeResponse response;
    response.negotiatedVersion = V;
    response.hostKind = hostKind_;
    response.build = TovikBridgeConstants::buildIdentifier();
    response.supportedOperations = offer.advertised;
    response.permissions = permissions;
    std::vector<Op> enabled(offer.enabled.begin(), offer.enabled.end());
    std::sort(enabled.begin(), enabled.end(), [](Op a, Op b) { return platform::rawValue(a) < platform::rawValue(b); });
    response.enabledOperations = std::move(enabled);
    response.permissionTags = std::move(permissionTags);
    response.hostIdentity = hostIdentity_;
    response.hostCapabilities = std::vector<std::string>(T.begin(), T.end());
    response.screenCaptureKitReadiness = screenCaptureKitReadiness_;

    // Session.
    if (R) {
        // Required only on this branch; receiptless clients may omit it. It is thrown before
        // createSession, so no session comes into being.
        if (!handshake.operationClientInstanceID)
            throw unauthorized("Protocol 1.29 requires a peer-bound operation client instance");
        const auto tagged = [&T](std::string_view tag) { return T.contains(std::string(tag)); };
        // Filled from the final tag set rather than by repeating the conditions, so the session
        // agrees with what the response announces. The two exceptions, ownership diagnostics and
        // setValueVerification, depend on the client's declaration, the latter also on 1.37.
        TovikBridgeNegotiatedSessionCapabilities negotiated;
        negotiated.protocolVersion = V;
        negotiated.screenCaptureKitOwnershipDiagnostics = clientOffers("screenCaptureKitOwnershipDiagnostics");
        negotiated.setValueVerification = atLeast(V, 37) && clientOffers("setValueVerification");
        negotiated.statelessClickVariants = tagged(Capability::statelessClickVariants);
        negotiated.exactWindowHeldPointerLifecycle = tagged(Capability::exactWindowHeldPointerLifecycle);
        negotiated.exactWindowDrag = tagged(Capability::exactWindowDrag);
        negotiated.nativeBrowserConnectionBinding = tagged(Capability::nativeBrowserConnectionBinding);
        negotiated.browserConnectionHandoff = tagged(Capability::browserConnectionHandoff);
        negotiated.producerBoundSnapshotReferences = tagged(Capability::producerBoundSnapshotReferences);
        negotiated.targetedClickAccessibilityValueDelivery = tagged(Capability::targetedClickAccessibilityValueDelivery);
        negotiated.requestPinnedExactWindowScrollReceipt = tagged(Capability::requestPinnedExactWindowScrollReceipt);
        negotiated.backgroundCoordinateScroll = tagged(Capability::backgroundCoordinateScroll);
        negotiated.compositeTypeDelivery = tagged(Capability::compositeTypeDelivery);
        negotiated.clipboardGuardedExactWindowHotkeys = tagged(Capability::clipboardGuardedExactWindowHotkeys);
        negotiated.preparedClipboardGuardedExactWindowHotkeys =
            tagged(Capability::preparedClipboardGuardedExactWindowHotkeys);
        negotiated.processGenerationBoundElementMutations = tagged(Capability::processGenerationBoundElementMutations);
        try {
            // Both dereferences are covered by earlier checks that throw when the value is absent.
            // If this call throws, the peer's earlier receiptless record stays in place, because
            // its removal comes afterwards. Only receipt errors are translated; other exceptions
            // pass through unchanged.
            response.operationSessionAttestation = authority->createSession(
                *handshake.operationClientInstanceID, *peer, negotiated, handshake.replacingOperationSessionID);
        } catch (const TovikBridgeOperationReceiptError& error) {
            throw handshakeSessionFailure(error);
        }
        response.operationAttestation = authority->attestation();
        // Changed only after the suspension, on the main domain.
        if (peer->liveIdentity) removeReceiptlessNegotiation(*peer->liveIdentity);
    } else {
        // Keeps the agreed version for a peer that has no session to carry it. A later receiptless
        // handshake from the same peer replaces the value.
        recordReceiptlessNegotiation(peer, V);
    }
    return TovikBridgeResponse::handshake(std::move(response));
}

} // namespace tovik::bridge
