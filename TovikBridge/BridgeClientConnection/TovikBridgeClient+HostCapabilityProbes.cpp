/*
 * Turns a host's handshake response into yes-or-no answers about which features the client may use
 * with it. The probes combine a version floor, capability words and operation lists, though some
 * features need just one or two of the three. negotiatedFeatures runs them together and returns
 * the answers in a candidate beside the response, without touching any client state. Two further
 * functions work out the words the client itself offers at a version, and join advertised,
 * attested and signed facts into one host identity.
 */
#include <algorithm>
#include <initializer_list>

#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"

namespace tovik::bridge {

namespace {

using Operations = std::initializer_list<TovikBridgeOperation>;
using Op = TovikBridgeOperation;

// Major 1 and at least this minor, or any later major.
bool atLeast(const TovikBridgeProtocolVersion& version, std::int64_t minor) {
    return version >= TovikBridgeProtocolVersion{1, minor};
}

bool lists(const std::vector<TovikBridgeOperation>& list, TovikBridgeOperation operation) {
    return std::find(list.begin(), list.end(), operation) != list.end();
}

// An absent enabled list means that whatever is supported is enabled, while a list that is present
// but empty enables nothing. The result refers into the response, so it must not outlive it.
const std::vector<TovikBridgeOperation>& enabledOrSupported(const TovikBridgeHandshakeResponse& response) {
    return response.enabledOperations ? *response.enabledOperations : response.supportedOperations;
}

// The words are not owned: the initializer_list points at an array that lives only as long as the
// braces that built it. Pass a probe straight into grants, as the callers here do, and do not keep
// a copy.
struct Probe {
    std::int64_t minimumMinor;
    std::initializer_list<const char*> words;
};

// The version and every capability word; a host that lists no capabilities grants none.
bool grants(const TovikBridgeHandshakeResponse& response, const Probe& probe) {
    if (!atLeast(response.negotiatedVersion, probe.minimumMinor)) return false;
    // This must come before the test for a missing capability list, so that a probe without words
    // passes on version alone even when the host lists nothing.
    if (probe.words.size() == 0) return true;
    if (!response.hostCapabilities) return false;
    const auto& capabilities = *response.hostCapabilities;
    return std::all_of(probe.words.begin(), probe.words.end(), [&](const char* word) {
        return std::find(capabilities.begin(), capabilities.end(), word) != capabilities.end();
    });
}

// Looks at the supported list alone, so an operation that the host supports but has left out of
// its enabled list still counts. An empty set of operations passes.
bool allSupported(const TovikBridgeHandshakeResponse& response, Operations operations) {
    return std::all_of(operations.begin(), operations.end(),
                       [&](Op operation) { return lists(response.supportedOperations, operation); });
}

// Each operation must be in both lists; one that is enabled but not supported is refused. When the
// host sends no enabled list, the second check reads the supported list again and changes nothing.
bool allSupportedAndEnabled(const TovikBridgeHandshakeResponse& response, Operations operations) {
    const auto& enabled = enabledOrSupported(response);
    return allSupported(response, operations) && std::all_of(operations.begin(), operations.end(), [&](Op operation) {
               return lists(enabled, operation);
           });
}

// The two hits may be different operations: with X supported and only Y enabled, a set holding
// both X and Y passes. Unlike the all-of checks, an empty set fails here.
bool oneSupportedAndOneEnabled(const TovikBridgeHandshakeResponse& response, Operations operations) {
    const auto& enabled = enabledOrSupported(response);
    const auto anyIn = [&](const std::vector<Op>& list) {
        return std::any_of(operations.begin(), operations.end(), [&](Op operation) { return lists(list, operation); });
    };
    return anyIn(response.supportedOperations) && anyIn(enabled);
}

} // namespace

std::vector<std::string> TovikBridgeClient::offeredCapabilities(const TovikBridgeProtocolVersion& version) {
    std::vector<std::string> words;
    if (atLeast(version, 29)) words.emplace_back("screenCaptureKitOwnershipDiagnostics");
    if (atLeast(version, 34)) {
        words.emplace_back("producerBoundSnapshotReferences");
        words.emplace_back("targetedClickAccessibilityValueDelivery");
    }
    if (atLeast(version, 37)) words.emplace_back("setValueVerification");
    if (atLeast(version, 38)) words.emplace_back("browserConnectionHandoff");
    return words;
}

// Both click operations must be supported and enabled; a host with only one of them does not get
// the feature.
bool TovikBridgeClient::supportsStatelessClickVariants(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {30, {"statelessClickVariants"}}) &&
           allSupportedAndEnabled(response, {Op::targetedClick, Op::exactWindowTargetedClick});
}

bool TovikBridgeClient::supportsAgentExecutionTrace(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {31, {"agentExecutionTrace"}}) && allSupportedAndEnabled(response, {Op::agentExecutionTrace});
}

bool TovikBridgeClient::supportsProcessGenerationObservation(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {32, {"processGenerationObservation"}}) &&
           allSupportedAndEnabled(response, {Op::observeProcessGeneration});
}

// Shares its 1.32 floor with the probes on either side but has its own word, so a host can grant
// any one of the three without the others.
bool TovikBridgeClient::supportsCertificationProducerAttestation(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {32, {"certificationProducerAttestation"}}) &&
           allSupportedAndEnabled(response, {Op::certificationProducerAttestation});
}

// Enablement is not asked for: a host that supports setValue but leaves it out of its enabled list
// still passes.
bool TovikBridgeClient::supportsSetValueResultTargetBinding(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {32, {"setValueResultTargetBinding"}}) && allSupported(response, {Op::setValue});
}

// No operation is tied to this feature here, so version 1.37 and the word decide it alone.
bool TovikBridgeClient::supportsProcessGenerationBoundElementMutations(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {37, {"processGenerationBoundElementMutations"}});
}

bool TovikBridgeClient::supportsForegroundModifierClickSnapshotLease(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {33, {"foregroundModifierClickSnapshotLease"}}) &&
           allSupportedAndEnabled(response, {Op::foregroundModifierClick});
}

// Asks only that the four browser operations are supported, whereas the handoff probe below also
// wants its operations enabled.
bool TovikBridgeClient::supportsNativeBrowserConnectionBinding(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {34, {"nativeBrowserConnectionBinding"}}) &&
           allSupported(response, {Op::browserStatus, Op::browserConnect, Op::browserDisconnect, Op::browserExecute});
}

bool TovikBridgeClient::supportsBrowserConnectionHandoff(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {38, {"browserConnectionHandoff"}}) &&
           allSupportedAndEnabled(response, {Op::browserStatus, Op::browserConnect, Op::browserExecute,
                                             Op::browserSessionBootstrap, Op::browserSessionControl});
}

// Needs two words, because a host that grants the references without attestedOperationReceipts is
// turned down. The next two probes carry the same extra condition.
bool TovikBridgeClient::supportsProducerBoundSnapshotReferences(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {34, {"attestedOperationReceipts", "producerBoundSnapshotReferences"}}) &&
           allSupportedAndEnabled(response, {Op::ownsSnapshot});
}

bool TovikBridgeClient::supportsTargetedClickAccessibilityValueDelivery(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {34, {"attestedOperationReceipts", "targetedClickAccessibilityValueDelivery"}}) &&
           allSupportedAndEnabled(response, {Op::targetedClick});
}

// One typing operation out of the three is enough, so a host that offers only the pixel focus form
// still qualifies.
bool TovikBridgeClient::supportsCompositeTypeDelivery(const TovikBridgeHandshakeResponse& response) {
    return grants(response, {36, {"attestedOperationReceipts", "compositeTypeDelivery"}}) &&
           oneSupportedAndOneEnabled(response, {Op::targetedTypeActions, Op::exactWindowTargetedTypeActions,
                                                Op::exactWindowPixelFocusType});
}

// Yields an identity only when the signing identity names a source commit, bundle and team, and
// the host advertises that same commit. Any gap gives an empty result instead of a partly filled
// identity.
std::optional<TovikBridgeAuthenticatedHostIdentity> TovikBridgeClient::authenticatedHostIdentity(
    const TovikBridgeHostIdentity& advertised, const TovikBridgeListenerAttestation& listener,
    const TovikBridgeHost::PeerSigningIdentity& signingIdentity) {
    // The presence test comes first so that a commit missing on both sides cannot count as
    // agreement and reach the dereference below.
    if (!signingIdentity.sourceCommit || advertised.sourceCommit() != signingIdentity.sourceCommit) return std::nullopt;
    if (!signingIdentity.bundleIdentifier || !signingIdentity.teamIdentifier) return std::nullopt;
    // Process and code hash come from the listener attestation, and bundle, team and commit from
    // the signing identity. Only the two version values rest on what the host advertised about
    // itself.
    return TovikBridgeAuthenticatedHostIdentity{listener.host.processIdentifier,
                                                listener.host.processStartIdentity,
                                                *signingIdentity.bundleIdentifier,
                                                *signingIdentity.teamIdentifier,
                                                listener.host.codeSignatureHash,
                                                *signingIdentity.sourceCommit,
                                                advertised.bundleShortVersion(),
                                                advertised.bundleVersion()};
}

} // namespace tovik::bridge

namespace tovik::bridge {

TovikBridgeClientHandshakeCandidate TovikBridgeClient::negotiatedFeatures(const TovikBridgeHandshakeResponse& response) {
    const auto allowed = [&](Op operation) { return allSupportedAndEnabled(response, {operation}); };
    // Tests support only, so the two observation flags at the end do not depend on the enabled
    // list.
    const bool supportsObservation = lists(response.supportedOperations, Op::desktopObservation);
    // A named list keeps its backing array alive until the function returns, which the lambda
    // below relies on because it captures the list by reference.
    const Operations heldPointerLifecycle = {
        Op::createExactWindowHeldPointerOwner, Op::beginExactWindowHeldPointer, Op::releaseExactWindowHeldPointer,
        Op::revokeExactWindowHeldPointer, Op::disconnectExactWindowHeldPointerOwner};
    // Support is asked for the whole five-step lifecycle, but enablement only for the operations
    // passed in. This lets starting a hold and ending one be judged apart.
    const auto heldPointerEnabling = [&](Operations enabled) {
        const auto& enabledOperations = enabledOrSupported(response);
        return grants(response, {30, {"exactWindowHeldPointerLifecycle"}}) &&
               allSupported(response, heldPointerLifecycle) &&
               std::all_of(enabled.begin(), enabled.end(),
                           [&](Op operation) { return lists(enabledOperations, operation); });
    };

    TovikBridgeClientHandshakeCandidate candidate{.response = response};
    // No operation is checked for this flag; version 1.23 and the word settle it.
    candidate.actionProjectionEnabled = grants(response, {23, {"desktopActionOutcomeProjection"}});
    candidate.exactDialogInputExecutionEnabled =
        grants(response, {27, {"exactDialogInputExecution"}}) && allowed(Op::exactDialogEnterText);
    candidate.exactDialogForceDismissExecutionEnabled =
        grants(response, {28, {"exactForcedDialogDismissExecution"}}) && allowed(Op::exactDialogForceDismiss);
    candidate.dialogInputFocusPolicyEnabled =
        grants(response, {28, {"dialogInputFocusPolicy"}}) && allowed(Op::dialogEnterText);
    // This flag and the next share one word and floor, so they differ only when the host allows
    // just one of listApplications and listWindows.
    candidate.applicationMutationInventoryTransportEnabled =
        grants(response, {30, {"plannerInventoryTransport"}}) && allowed(Op::listApplications);
    candidate.windowMutationInventoryTransportEnabled =
        grants(response, {30, {"plannerInventoryTransport"}}) && allowed(Op::listWindows);

    auto& flags = candidate.inputCapabilities;
    flags.exactWindowHeldPointerLifecycleEnabled =
        heldPointerEnabling({Op::createExactWindowHeldPointerOwner, Op::beginExactWindowHeldPointer});
    flags.exactWindowDragEnabled = response.supportsExactWindowDrag();
    // If a host supports all five operations but enables only release, revoke and disconnect, this
    // flag is true while the lifecycle flag above is false. Held pointers can then be ended but no
    // new ones begun.
    flags.exactWindowHeldPointerTerminalCleanupEnabled = heldPointerEnabling(
        {Op::releaseExactWindowHeldPointer, Op::revokeExactWindowHeldPointer, Op::disconnectExactWindowHeldPointerOwner});
    // Depends on the version alone, unlike the next flag. A 1.30 host without the
    // statelessClickVariants word gets true here and false there.
    flags.statelessClickVariantPayloadsEnabled = atLeast(response.negotiatedVersion, 30);
    flags.statelessClickVariantsEnabled = supportsStatelessClickVariants(response);
    flags.agentExecutionTraceEnabled = supportsAgentExecutionTrace(response);
    flags.processGenerationObservationEnabled = supportsProcessGenerationObservation(response);
    flags.certificationProducerAttestationEnabled = supportsCertificationProducerAttestation(response);
    flags.setValueResultTargetBindingEnabled = supportsSetValueResultTargetBinding(response);
    flags.textSelectionEnabled = grants(response, {42, {"textSelection"}}) && allowed(Op::selectText);
    flags.processGenerationBoundElementMutationsEnabled = supportsProcessGenerationBoundElementMutations(response);
    flags.foregroundModifierClickSnapshotLeaseEnabled = supportsForegroundModifierClickSnapshotLease(response);
    flags.nativeBrowserConnectionBindingEnabled = supportsNativeBrowserConnectionBinding(response);
    flags.browserConnectionHandoffEnabled = supportsBrowserConnectionHandoff(response);
    flags.producerBoundSnapshotReferencesEnabled = supportsProducerBoundSnapshotReferences(response);
    flags.targetedClickAccessibilityValueDeliveryEnabled = supportsTargetedClickAccessibilityValueDelivery(response);
    flags.requestPinnedExactWindowScrollReceiptEnabled = response.supportsRequestPinnedExactWindowScrollReceipt();
    flags.backgroundCoordinateScrollEnabled = response.supportsBackgroundCoordinateScroll();
    flags.compositeTypeDeliveryEnabled = supportsCompositeTypeDelivery(response);
    flags.clipboardGuardedExactWindowHotkeysEnabled = response.supportsClipboardGuardedExactWindowHotkeys();
    flags.preparedClipboardGuardedExactWindowHotkeysEnabled =
        response.supportsPreparedClipboardGuardedExactWindowHotkeys();
    flags.snapshotNamedExactWindowHotkeysEnabled = response.supportsSnapshotNamedExactWindowHotkeys();
    // A floor of 0 admits any 1.x version, so for these two flags the capability word and support
    // for desktopObservation decide.
    flags.desktopObservationInlinePixelsEnabled =
        supportsObservation && grants(response, {0, {"desktopObservationInlinePixels"}});
    flags.desktopObservationFreshAccessibilityTreeEnabled =
        supportsObservation && grants(response, {0, {"desktopObservationFreshAccessibilityTree"}});
    return candidate;
}

} // namespace tovik::bridge
