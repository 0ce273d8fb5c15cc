#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"

#include <algorithm>
#include <initializer_list>

#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypingServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedFocusedElementServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedTypeServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerCapabilityProbe.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostCapability.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

namespace tovik::bridge {

namespace {

using Op = TovikBridgeOperation;
using Operations = std::set<TovikBridgeOperation>;
using Permissions = std::set<TovikBridgePermissionKind>;

constexpr std::initializer_list<Op> kElementMutations = {Op::setValue, Op::selectText, Op::performAction};
constexpr std::initializer_list<Op> kHeldPointerOperations = {
    Op::createExactWindowHeldPointerOwner, Op::beginExactWindowHeldPointer, Op::releaseExactWindowHeldPointer,
    Op::revokeExactWindowHeldPointer, Op::disconnectExactWindowHeldPointerOwner};

void removeAll(Operations& operations, std::initializer_list<Op> removed) {
    for (const Op op : removed) operations.erase(op);
}

using detail::automationSupports;

bool advertisedAtLeast(TovikBridgeProtocolVersion version, std::int64_t minor) {
    return version >= TovikBridgeProtocolVersion{1, minor};
}

bool isSubset(const Permissions& required, const Permissions& granted) {
    return std::includes(granted.begin(), granted.end(), required.begin(), required.end());
}

} // namespace

Operations TovikBridgeServer::allowedOperationsToAdvertise() const {
    Operations operations = allowedOperations_;
    operations.erase(Op::_appleScriptProbe);
    if (!daemonControl_) removeAll(operations, {Op::daemonStatus, Op::daemonStop, Op::relaunchApplicationWithOptions});
    if (!servingSocketPath_ || !agentExecutionRunner_) operations.erase(Op::agentExecutionTrace);

    const auto automation = services_->automation();
    const bool atLeast137 = advertisedAtLeast(supportedVersions_.upperBound, 37);
    if (!automationSupports<automation::TargetedHotkeyServiceProtocol>(
            automation, [](const auto& s) { return s.supportsTargetedHotkeys(); }))
        operations.erase(Op::targetedHotkey);
    if (!automationSupports<automation::TargetedTypeServiceProtocol>(
            automation, [](const auto& s) { return s.supportsTargetedTypeActions(); }))
        operations.erase(Op::targetedTypeActions);
    if (!automationSupports<automation::TargetedClickServiceProtocol>(
            automation, [](const auto& s) { return s.supportsTargetedClicks(); }))
        operations.erase(Op::targetedClick);
    if (!automationSupports<automation::ExactWindowTargetedClickServiceProtocol>(
            automation, [](const auto& s) { return s.supportsExactWindowTargetedClicks(); }))
        operations.erase(Op::exactWindowTargetedClick);

    const auto* elementActions = dynamic_cast<const automation::ElementActionAutomationServiceProtocol*>(automation.get());
    if (elementActions == nullptr ||
        (atLeast137 && !supportsProcessGenerationBoundElementMutationProvider(automation)))
        removeAll(operations, kElementMutations);
    if (elementActions == nullptr || !elementActions->supportsTextSelection()) operations.erase(Op::selectText);
    if (atLeast137 && (elementActions == nullptr || !elementActions->supportsSetValueResultTargetBinding()))
        operations.erase(Op::setValue);

    if (dynamic_cast<const automation::TargetedFocusedElementServiceProtocol*>(automation.get()) == nullptr)
        operations.erase(Op::getFocusedElement);
    if (!automationSupports<automation::ExactWindowTargetedKeyboardServiceProtocol>(
            automation, [](const auto& s) { return s.supportsExactWindowTargetedKeyboard(); })) {
        operations.erase(Op::exactWindowTargetedTypeActions);
        if (!automationSupports<automation::ClipboardGuardedExactWindowHotkeyServiceProtocol>(
                automation, [](const auto& s) { return s.supportsClipboardGuardedExactWindowHotkeys(); }))
            operations.erase(Op::exactWindowTargetedHotkey);
    }
    if (!automationSupports<automation::ExactWindowPixelFocusTypingServiceProtocol>(
            automation, [](const auto& s) { return s.supportsExactWindowPixelFocusTyping(); }))
        operations.erase(Op::exactWindowPixelFocusType);

    const auto snapshots = services_->snapshots();
    const bool mutationLeases = snapshots != nullptr && snapshots->supportsSnapshotMutationLeases();
    if (!mutationLeases || !automationSupports<automation::ForegroundModifierClickServiceProtocol>(automation, [](const auto& s) {
            return s.supportsForegroundModifierClick() && s.supportsForegroundModifierClickSnapshotLease();
        }))
        operations.erase(Op::foregroundModifierClick);
    if (!automationSupports<automation::ExactWindowHeldPointerLifecycleServiceProtocol>(
            automation, [](const auto& s) { return s.supportsExactWindowHeldPointerLifecycle(); }))
        removeAll(operations, kHeldPointerOperations);
    if (!automationSupports<automation::ExactWindowDragServiceProtocol>(
            automation, [](const auto& s) { return s.supportsExactWindowDrag(); }))
        operations.erase(Op::exactWindowDrag);

    if (snapshots == nullptr || !snapshots->supportsImplicitLatestSnapshotInvalidation())
        operations.erase(Op::invalidateImplicitLatestSnapshot);
    if (!mutationLeases) removeAll(operations, {Op::beginSnapshotMutation, Op::finishSnapshotMutation});
    if (snapshots == nullptr || !snapshots->supportsProducerBoundSnapshotReferences()) operations.erase(Op::ownsSnapshot);
    if (snapshots == nullptr || !snapshots->supportsAtomicObservationSnapshotPublication())
        operations.erase(Op::storeObservationSnapshot);

    const auto applications = services_->applications();
    if (applications == nullptr || !applications->supportsApplicationLaunchOptions())
        operations.erase(Op::launchApplicationWithOptions);
    if (applications == nullptr || !applications->supportsApplicationRelaunch())
        operations.erase(Op::relaunchApplicationWithOptions);
    if (applications == nullptr || !applications->supportsProcessGenerationPinnedApplicationQuit())
        operations.erase(Op::quitApplication);
    return operations;
}

Operations TovikBridgeServer::operationsCompatibleWithNegotiatedVersion(const Operations& operations,
                                                                        TovikBridgeProtocolVersion negotiated,
                                                                        bool usesAttestedOperationReceipts) const {
    Operations result = compatible(operations, negotiated);
    if (advertisedAtLeast(supportedVersions_.upperBound, 37) && (!usesAttestedOperationReceipts || !advertisedAtLeast(negotiated, 37)))
        removeAll(result, kElementMutations);
    if (!usesAttestedOperationReceipts) {
        removeAll(result, {Op::observeProcessGeneration, Op::certificationProducerAttestation});
        return result;
    }
    const auto dialogs = services_->dialogs();
    if (dialogs == nullptr || !dialogs->supportsBackgroundExactDialogInput()) result.erase(Op::exactDialogEnterText);
    return result;
}

namespace {

// The operations whose required permissions are all granted; the targeted clicks also need
// accessibility.
Operations permittedOperations(const Operations& operations, const automation::PermissionsStatus& permissions) {
    const Permissions granted = TovikBridgeServer::grantedPermissions(permissions);
    Operations result;
    for (const Op op : operations) {
        if (isSubset(TovikBridgeOperationResultSemantics::operationDescriptor(op).requiredPermissions, granted))
            result.insert(op);
    }
    if (!permissions.accessibility) removeAll(result, {Op::targetedClick, Op::exactWindowTargetedClick});
    return result;
}

} // namespace

TovikBridgeServer::HandshakeOperations
TovikBridgeServer::handshakeOperations(TovikBridgeProtocolVersion negotiated,
                                       const automation::PermissionsStatus& permissions,
                                       bool usesAttestedOperationReceipts) const {
    const Operations advertisable = allowedOperationsToAdvertise();
    const Operations advertised =
        operationsCompatibleWithNegotiatedVersion(advertisable, negotiated, usesAttestedOperationReceipts);
    return HandshakeOperations{
        std::vector<Op>(advertised.begin(), advertised.end()),
        operationsCompatibleWithNegotiatedVersion(permittedOperations(advertisable, permissions), negotiated,
                                                  usesAttestedOperationReceipts)};
}

Operations TovikBridgeServer::effectiveAllowedOperations(const TovikBridgeRequest& request,
                                                         const automation::PermissionsStatus& permissions) const {
    const Operations advertisable = allowedOperationsToAdvertise();
    Operations base = permittedOperations(advertisable, permissions);
    const Op op = request.operation();
    if (TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get() && op == Op::exactDialogEnterText) {
        const auto dialogs = services_->dialogs();
        if (advertisable.contains(op) && dialogs != nullptr && dialogs->supportsBackgroundExactDialogInput() &&
            permissions.accessibility)
            base.insert(op);
        else
            base.erase(op);
    } else if (op == Op::exactDialogEnterText && !(permissions.accessibility && permissions.postEvent)) {
        base.erase(op);
    }
    Operations result;
    std::set_intersection(base.begin(), base.end(), advertisable.begin(), advertisable.end(),
                          std::inserter(result, result.end()));
    return result;
}

Permissions TovikBridgeServer::grantedPermissions(const automation::PermissionsStatus& status) {
    Permissions granted;
    if (status.screenRecording) granted.insert(TovikBridgePermissionKind::screenRecording);
    if (status.accessibility) granted.insert(TovikBridgePermissionKind::accessibility);
    if (status.postEvent) granted.insert(TovikBridgePermissionKind::postEvent);
    return granted;
}

void TovikBridgeServer::applyExactDialogInputPermissionContract(
    bool supportsAttestedOperationReceipts, const std::vector<Op>& advertisedOperations,
    const automation::PermissionsStatus& permissions, Operations& enabledOperations,
    std::map<std::string, std::vector<TovikBridgePermissionKind>>& permissionTags) {
    if (std::find(advertisedOperations.begin(), advertisedOperations.end(), Op::exactDialogEnterText) ==
        advertisedOperations.end())
        return;
    Permissions required = {TovikBridgePermissionKind::accessibility};
    if (!supportsAttestedOperationReceipts) required.insert(TovikBridgePermissionKind::postEvent);
    permissionTags[std::string(platform::rawValue(Op::exactDialogEnterText))] = sortedByRawValue(required);
    if (isSubset(required, grantedPermissions(permissions)))
        enabledOperations.insert(Op::exactDialogEnterText);
    else
        enabledOperations.erase(Op::exactDialogEnterText);
}

void TovikBridgeServer::applyRequestPinnedExactWindowScrollCapability(bool supportsAttestedOperationReceipts,
                                                                      TovikBridgeProtocolVersion negotiated,
                                                                      const std::vector<Op>& advertisedOperations,
                                                                      const Operations& enabledOperations,
                                                                      HostCapabilities& capabilities) const {
    const auto automation = services_->automation();
    const bool advertised = std::find(advertisedOperations.begin(), advertisedOperations.end(), Op::targetedScroll) !=
                            advertisedOperations.end();
    if (supportsAttestedOperationReceipts && advertisedAtLeast(negotiated, 35) &&
        automationSupports<automation::UIAutomationActionOutcomeProviding>(
            automation, [](const auto& s) { return s.supportsRequestPinnedExactWindowScrollReceipt(); }) &&
        advertised && enabledOperations.contains(Op::targetedScroll)) {
        updateBackgroundCoordinateScrollCapability(capabilities, *services_, negotiated);
        return;
    }
    capabilities.erase(std::string(TovikBridgeHostCapability::requestPinnedExactWindowScrollReceipt));
    capabilities.erase(std::string(TovikBridgeHostCapability::backgroundCoordinateScroll));
}

std::vector<TovikBridgePermissionKind>
TovikBridgeServer::sortedByRawValue(const std::set<TovikBridgePermissionKind>& kinds) {
    std::vector<TovikBridgePermissionKind> sorted(kinds.begin(), kinds.end());
    std::sort(sorted.begin(), sorted.end(),
              [](auto a, auto b) { return platform::rawValue(a) < platform::rawValue(b); });
    return sorted;
}

bool TovikBridgeServer::isValidReceiptlessIdentity(const TovikBridgeLivePeerIdentity& identity) const {
    const auto current = processStartIdentityProvider_(identity.processIdentifier);
    return current && *current == identity.processStartIdentity;
}

void TovikBridgeServer::pruneReceiptlessNegotiations() {
    std::erase_if(receiptlessNegotiations_, [this](const auto& entry) { return !isValidReceiptlessIdentity(entry.first); });
}

void TovikBridgeServer::recordReceiptlessNegotiation(const std::optional<TovikBridgePeer>& peer,
                                                     TovikBridgeProtocolVersion protocolVersion) {
    if (!peer || !peer->liveIdentity) return;
    const TovikBridgeLivePeerIdentity& identity = *peer->liveIdentity;
    if (!isValidReceiptlessIdentity(identity)) return;
    pruneReceiptlessNegotiations();
    if (std::ssize(receiptlessNegotiations_) >= receiptlessNegotiationCapacity &&
        !receiptlessNegotiations_.contains(identity)) {
        const auto oldest = std::min_element(receiptlessNegotiations_.begin(), receiptlessNegotiations_.end(),
                                             [](const auto& a, const auto& b) {
                                                 return a.second.recordedAt < b.second.recordedAt;
                                             });
        receiptlessNegotiations_.erase(oldest);
    }
    receiptlessNegotiations_.insert_or_assign(
        identity, TovikBridgeReceiptlessNegotiation{protocolVersion, platform::ContinuousClock::now()});
}

std::optional<TovikBridgeProtocolVersion>
TovikBridgeServer::receiptlessProtocolVersion(const std::optional<TovikBridgePeer>& peer) {
    pruneReceiptlessNegotiations();
    if (!peer || !peer->liveIdentity || !isValidReceiptlessIdentity(*peer->liveIdentity)) return std::nullopt;
    const auto found = receiptlessNegotiations_.find(*peer->liveIdentity);
    if (found == receiptlessNegotiations_.end()) return std::nullopt;
    return found->second.protocolVersion;
}

void TovikBridgeServer::removeReceiptlessNegotiation(const TovikBridgeLivePeerIdentity& identity) {
    receiptlessNegotiations_.erase(identity);
}

std::int64_t TovikBridgeServer::receiptlessNegotiationCount() const { return std::ssize(receiptlessNegotiations_); }

TovikBridgeErrorEnvelope TovikBridgeServer::invalidRequest(const TovikBridgeRequest& request) {
    return hostRefusalBeforeDispatch(TovikBridgeErrorCode::invalidRequest,
                                     "Unexpected request for operation " +
                                         std::string(platform::rawValue(request.operation())));
}

} // namespace tovik::bridge
