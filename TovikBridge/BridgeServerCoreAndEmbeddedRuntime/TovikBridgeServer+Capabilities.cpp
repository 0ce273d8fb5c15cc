#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "TovikAutomationKit/AutomationVocabulary/ClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CompositeTypeDeliveryServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBrowserConnectionResultProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerCapabilityProbe.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostCapability.hpp"

namespace tovik::bridge {

namespace {

using Capability = TovikBridgeHostCapability;
using Op = TovikBridgeOperation;
using Operations = std::set<TovikBridgeOperation>;

bool atLeast(TovikBridgeProtocolVersion upper, std::int64_t minor) {
    return upper >= TovikBridgeProtocolVersion{1, minor};
}

bool allowsAll(const Operations& allowed, std::initializer_list<Op> operations) {
    return std::all_of(operations.begin(), operations.end(), [&](Op op) { return allowed.contains(op); });
}

// The typing that composite type delivery serves.
constexpr std::initializer_list<Op> kCompositeTypeDeliveryOperations = {
    Op::targetedTypeActions, Op::exactWindowTargetedTypeActions, Op::exactWindowPixelFocusType};

bool allowsAny(const Operations& allowed, std::initializer_list<Op> operations) {
    return std::any_of(operations.begin(), operations.end(), [&](Op op) { return allowed.contains(op); });
}

void insert(TovikBridgeServer::HostCapabilities& capabilities, std::string_view tag) {
    capabilities.emplace(tag);
}

// Inserts the tag when the condition holds, removes it otherwise.
void decide(TovikBridgeServer::HostCapabilities& capabilities, std::string_view tag, bool condition) {
    if (condition)
        capabilities.emplace(tag);
    else
        capabilities.erase(std::string(tag));
}

bool contains(const TovikBridgeServer::HostCapabilities& capabilities, std::string_view tag) {
    return capabilities.contains(std::string(tag));
}

// The automation as the capability protocol `P`, asked anew every time.
template <typename P> const P* automationAs(const TovikBridgeServiceProviding& services) {
    const auto automation = services.automation();
    return dynamic_cast<const P*>(automation.get());
}

} // namespace

TovikBridgeServer::HostCapabilities TovikBridgeServer::protocolHostCapabilities(
    HostCapabilities capabilities, TovikBridgeProtocolVersion upper, bool supportsExplicitSnapshotPublication) {
    if (atLeast(upper, 23))
        insert(capabilities, Capability::desktopActionOutcomeProjection);
    if (atLeast(upper, 26) && supportsExplicitSnapshotPublication)
        insert(capabilities, Capability::explicitSnapshotPublication);
    if (atLeast(upper, 27))
        insert(capabilities, Capability::exactDialogInputExecution);
    if (atLeast(upper, 28)) {
        insert(capabilities, Capability::exactForcedDialogDismissExecution);
        insert(capabilities, Capability::dialogInputFocusPolicy);
    }
    if (atLeast(upper, 30)) {
        insert(capabilities, Capability::plannerInventoryTransport);
        insert(capabilities, Capability::exactWindowHeldPointerLifecycle);
    }
    if (atLeast(upper, 39))
        insert(capabilities, Capability::exactWindowDrag);
    if (atLeast(upper, 30))
        insert(capabilities, Capability::statelessClickVariants);
    // The next five are provisional: later rows keep them only when the services and the
    // allow-list carry them.
    if (atLeast(upper, 32))
        insert(capabilities, Capability::setValueResultTargetBinding);
    if (atLeast(upper, 37))
        insert(capabilities, Capability::processGenerationBoundElementMutations);
    if (atLeast(upper, 32))
        insert(capabilities, Capability::certificationProducerAttestation);
    if (atLeast(upper, 36))
        insert(capabilities, Capability::compositeTypeDelivery);
    if (atLeast(upper, 40)) {
        insert(capabilities, Capability::clipboardGuardedExactWindowHotkeys);
        insert(capabilities, Capability::preparedClipboardGuardedExactWindowHotkeys);
    }
    if (atLeast(upper, 38))
        insert(capabilities, Capability::browserConnectionHandoff);
    return capabilities;
}

void TovikBridgeServer::updateBrowserCapabilities(
    HostCapabilities& capabilities, const TovikBridgeServiceProviding& services, TovikBridgeProtocolVersion upper,
    const Operations& allowed,
    const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& browserSessionBootstrapProvider) {
    const bool browserOperations =
        allowsAll(allowed, {Op::browserStatus, Op::browserConnect, Op::browserDisconnect, Op::browserExecute});
    if (atLeast(upper, 26) && browserOperations)
        insert(capabilities, Capability::browserConnectionReceipts);
    const auto* connectionResults = dynamic_cast<const TovikBridgeBrowserConnectionResultProviding*>(&services);
    if (atLeast(upper, 34) && connectionResults && connectionResults->supportsNativeBrowserConnectionBinding() &&
        browserOperations)
        insert(capabilities, Capability::nativeBrowserConnectionBinding);
    decide(capabilities, Capability::browserConnectionHandoff,
           atLeast(upper, 38) && browserSessionBootstrapProvider &&
               browserSessionBootstrapProvider->supportsBrowserSessionBootstrap() &&
               allowsAll(allowed, {Op::browserStatus, Op::browserConnect, Op::browserExecute,
                                   Op::browserSessionBootstrap, Op::browserSessionControl}) &&
               contains(capabilities, Capability::nativeBrowserConnectionBinding));
}

bool TovikBridgeServer::supportsProcessGenerationBoundElementMutationProvider(
    const std::shared_ptr<automation::UIAutomationServiceProtocol>& automation) {
    const auto* elements = dynamic_cast<const automation::ElementActionAutomationServiceProtocol*>(automation.get());
    return dynamic_cast<const automation::UIAutomationActionOutcomeProviding*>(automation.get()) && elements &&
           elements->supportsProcessGenerationBoundElementMutations();
}

void TovikBridgeServer::updateSnapshotAndElementCapabilities(HostCapabilities& capabilities,
                                                             const TovikBridgeServiceProviding& services,
                                                             TovikBridgeProtocolVersion upper,
                                                             const Operations& allowed) {
    const auto snapshots = services.snapshots();
    if (atLeast(upper, 34) && snapshots && snapshots->supportsProducerBoundSnapshotReferences() &&
        allowed.contains(Op::ownsSnapshot))
        insert(capabilities, Capability::producerBoundSnapshotReferences);
    const auto* clicks = automationAs<automation::TargetedClickServiceProtocol>(services);
    if (atLeast(upper, 34) && clicks && clicks->supportsTargetedClickAccessibilityValueDelivery() &&
        allowed.contains(Op::targetedClick))
        insert(capabilities, Capability::targetedClickAccessibilityValueDelivery);
    const bool boundMutations = supportsProcessGenerationBoundElementMutationProvider(services.automation());
    const auto* elements = automationAs<automation::ElementActionAutomationServiceProtocol>(services);
    decide(capabilities, Capability::setValueResultTargetBinding,
           atLeast(upper, 32) && elements && elements->supportsSetValueResultTargetBinding() &&
               allowed.contains(Op::setValue) && (!atLeast(upper, 37) || boundMutations));
    decide(capabilities, Capability::textSelection,
           atLeast(upper, 42) && elements && elements->supportsTextSelection() && allowed.contains(Op::selectText));
    decide(capabilities, Capability::processGenerationBoundElementMutations,
           atLeast(upper, 37) && boundMutations &&
               allowsAny(allowed, {Op::setValue, Op::selectText, Op::performAction}));
}

void TovikBridgeServer::updateIdentityAndDialogCapabilities(HostCapabilities& capabilities,
                                                            const TovikBridgeServiceProviding& services,
                                                            const std::optional<TovikBridgeHostIdentity>& hostIdentity,
                                                            const Operations& allowed) {
    if (hostIdentity && hostIdentity->processStartIdentity())
        insert(capabilities, Capability::hostGenerationIdentity);
    if (hostIdentity && hostIdentity->codeSignatureHash())
        insert(capabilities, Capability::codeSignatureBuildIdentity);
    const auto dialogs = services.dialogs();
    decide(capabilities, Capability::systemAlertDialogDiscovery,
           dialogs && dialogs->supportsSystemAlertDiscovery() &&
               allowsAll(allowed, {Op::prepareDialogAction, Op::exactDialogClickButton}));
}

void TovikBridgeServer::updateCaptureCapabilities(HostCapabilities& capabilities,
                                                  const TovikBridgeServiceProviding& services, const Operations& allowed,
                                                  bool registeredOwnership) {
    for (const auto tag :
         {Capability::desktopObservationInlinePixels, Capability::desktopObservationFreshAccessibilityTree,
          Capability::screenCaptureKitProcessOwnership, Capability::screenCaptureKitOwnershipEnforcement,
          Capability::classicCaptureWithoutScreenCaptureKit})
        capabilities.erase(std::string(tag));
    if (!allowed.contains(Op::desktopObservation))
        return;
    insert(capabilities, Capability::desktopObservationInlinePixels);
    insert(capabilities, Capability::desktopObservationFreshAccessibilityTree);
    if (services.supportsScreenCaptureKitProcessOwnership())
        insert(capabilities, Capability::screenCaptureKitOwnershipEnforcement);
    const bool captureEngine = services.supportsDesktopObservationCaptureEngine();
    if (services.supportsClassicCaptureWithoutScreenCaptureKit() && captureEngine)
        insert(capabilities, Capability::classicCaptureWithoutScreenCaptureKit);
    insert(capabilities, Capability::desktopObservationOCR);
    if (captureEngine)
        insert(capabilities, Capability::desktopObservationCaptureEngine);
    if (registeredOwnership)
        insert(capabilities, Capability::screenCaptureKitProcessOwnership);
}

void TovikBridgeServer::updatePolicyCapabilities(HostCapabilities& capabilities,
                                                 const TovikBridgeServiceProviding& services,
                                                 TovikBridgeProtocolVersion upper, const Operations& allowed,
                                                 bool hasServingSocketPath, bool hasAgentExecutionRunner) {
    decide(capabilities, Capability::agentExecutionTrace,
           atLeast(upper, 31) && allowed.contains(Op::agentExecutionTrace) && hasServingSocketPath &&
               hasAgentExecutionRunner);
    decide(capabilities, Capability::processGenerationObservation,
           atLeast(upper, 32) && allowed.contains(Op::observeProcessGeneration));
    decide(capabilities, Capability::certificationProducerAttestation,
           atLeast(upper, 32) && allowed.contains(Op::certificationProducerAttestation));
    const auto snapshots = services.snapshots();
    const auto* modifierClicks = automationAs<automation::ForegroundModifierClickServiceProtocol>(services);
    decide(capabilities, Capability::foregroundModifierClickSnapshotLease,
           atLeast(upper, 33) && allowed.contains(Op::foregroundModifierClick) && snapshots &&
               snapshots->supportsSnapshotMutationLeases() && modifierClicks &&
               modifierClicks->supportsForegroundModifierClickSnapshotLease());
    const auto* outcomes = automationAs<automation::UIAutomationActionOutcomeProviding>(services);
    decide(capabilities, Capability::requestPinnedExactWindowScrollReceipt,
           atLeast(upper, 35) && allowed.contains(Op::targetedScroll) && outcomes &&
               outcomes->supportsRequestPinnedExactWindowScrollReceipt());
    updateBackgroundCoordinateScrollCapability(capabilities, services, upper);
}

void TovikBridgeServer::updateBackgroundCoordinateScrollCapability(HostCapabilities& capabilities,
                                                                   const TovikBridgeServiceProviding& services,
                                                                   TovikBridgeProtocolVersion upper) {
    const auto* outcomes = automationAs<automation::UIAutomationActionOutcomeProviding>(services);
    decide(capabilities, Capability::backgroundCoordinateScroll,
           atLeast(upper, 43) && contains(capabilities, Capability::requestPinnedExactWindowScrollReceipt) &&
               outcomes && outcomes->supportsBackgroundCoordinateScroll());
}

void TovikBridgeServer::updateInputAndLifecycleCapabilities(HostCapabilities& capabilities,
                                                            const TovikBridgeServiceProviding& services,
                                                            TovikBridgeProtocolVersion upper,
                                                            const Operations& allowed) {
    const auto* guarded = automationAs<automation::ClipboardGuardedExactWindowHotkeyServiceProtocol>(services);
    decide(capabilities, Capability::clipboardGuardedExactWindowHotkeys,
           atLeast(upper, 40) && allowed.contains(Op::exactWindowTargetedHotkey) && guarded &&
               guarded->supportsClipboardGuardedExactWindowHotkeys());
    const auto* prepared =
        automationAs<automation::PreparedClipboardGuardedExactWindowHotkeyServiceProtocol>(services);
    decide(capabilities, Capability::preparedClipboardGuardedExactWindowHotkeys,
           contains(capabilities, Capability::clipboardGuardedExactWindowHotkeys) && atLeast(upper, 41) && prepared &&
               prepared->supportsPreparedClipboardGuardedExactWindowHotkeys());
    const auto* composite = automationAs<automation::CompositeTypeDeliveryServiceProtocol>(services);
    decide(capabilities, Capability::compositeTypeDelivery,
           atLeast(upper, 36) &&
               std::any_of(kCompositeTypeDeliveryOperations.begin(), kCompositeTypeDeliveryOperations.end(),
                           [&](Op op) { return allowed.contains(op); }) &&
               automationAs<automation::UIAutomationActionOutcomeProviding>(services) && composite &&
               composite->supportsExactWindowCompositeTypeDelivery());
    const auto applications = services.applications();
    if (!applications)
        return;
    if (allowed.contains(Op::launchApplicationWithOptions) && applications->supportsSafeBackgroundApplicationLaunchNoOp())
        insert(capabilities, Capability::safeBackgroundApplicationLaunchNoOp);
    if (allowed.contains(Op::activateApplication) &&
        applications->supportsProcessGenerationPinnedApplicationActivation())
        insert(capabilities, Capability::processGenerationPinnedApplicationActivation);
    if (allowed.contains(Op::hideApplication) && applications->supportsProcessGenerationPinnedApplicationHide())
        insert(capabilities, Capability::processGenerationPinnedApplicationHide);
}

} // namespace tovik::bridge
