#include <optional>
#include <vector>

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

namespace tovik::bridge {

namespace {

namespace Adapter = automation::DesktopTargetPlanning::DesktopTargetEvidenceAdapter;
using Evidence = automation::DesktopTargetIdentity::Evidence;
using Source = TovikBridgeOperationResultSemantics::ResponseTargetEvidenceSource;
using Descriptor = TovikBridgeOperationResultSemantics::OperationDescriptor;
using Response = TovikBridgeResponse;

Evidence exactWindowEvidence(const automation::UIAutomationTarget::ExactWindow& window) {
    return Evidence(automation::DesktopTargetIdentity(window));
}

std::vector<Evidence> observationEvidence(const automation::DesktopObservationResult& result) {
    const auto& target = result.target;
    if (const auto& mutation = target.mutationTargetIdentity()) {
        Evidence entry;
        entry.processIdentifier = mutation->processIdentity.processIdentifier;
        entry.processIdentity = mutation->processIdentity;
        if (const auto& window = mutation->windowIdentity) {
            entry.windowID = window->windowID;
            entry.windowIdentity = window;
        }
        entry.windowBounds = mutation->windowBounds;
        return {entry};
    }
    std::vector<Evidence> entries;
    if (const auto& context = target.detectionContext())
        entries.push_back(Adapter::evidence(*context));
    if (const auto& app = target.app())
        entries.push_back(Adapter::evidence(*app));
    if (const auto& window = target.window())
        entries.push_back(Adapter::evidence(*window));
    for (Evidence& fragment : Adapter::fragments(result.capture.metadata))
        entries.push_back(std::move(fragment));
    return entries;
}

} // namespace

// Each row names the one evidence source under which a success response of its case speaks for
// the target; outside it the response proves nothing about the target. The browser and agent
// payloads are records this host keeps unread, so they contribute nothing.
std::vector<Evidence> TovikBridgeResponse::operationTargetEvidence(const Descriptor& descriptor,
                                                                   Source source) const {
    if (const auto* attested = as<AttestedOperation>())
        return attested->value->response.operationTargetEvidence(descriptor, source);
    if (const auto* projected = as<ProjectedAction>())
        return projected->value->response.operationTargetEvidence(descriptor, source);
    if (const auto* error = as<Error>()) {
        if (const auto& receipt = error->value.actionTargetReceipt())
            return {Adapter::evidence(*receipt)};
        return {};
    }
    if (const auto* capture = as<Capture>(); capture && source == Source::capture)
        return Adapter::fragments(capture->value.metadata);
    if (const auto* detection = as<ElementDetection>(); detection && source == Source::inspectWindowContext) {
        if (const auto& context = detection->value.metadata.windowContext)
            return {Adapter::evidence(*context)};
        return {};
    }
    if (const auto* observation = as<DesktopObservation>(); observation && source == Source::desktopObservation)
        return observationEvidence(observation->value);
    // A window whose state after the mutation must be proven is checked against the request
    // instead; its own claim would let it vouch for itself.
    if (const auto* window = as<Window>(); window && source == Source::window &&
                                           descriptor.windowResponseProof !=
                                               TovikBridgeOperationResultSemantics::WindowResponseProofPolicy::
                                                   postMutationState) {
        if (window->value)
            return {Adapter::evidence(*window->value)};
        return {};
    }
    if (const auto* application = as<Application>(); application && source == Source::application)
        return {Adapter::evidence(application->value)};
    if (const auto* termination = as<ExactWindowHeldPointerTermination>();
        termination && termination->value && source == Source::heldPointerTermination) {
        const auto& receipt = termination->value->receipt;
        const auto& identity = receipt.windowIdentity;
        return {Evidence(identity.ownerProcessIdentifier, identity.processIdentity(), identity.windowID, identity,
                         receipt.windowBounds, std::nullopt)};
    }
    if (const auto* dialog = as<DialogElements>(); dialog && source == Source::targetedDialog) {
        if (const auto& resolved = dialog->value.resolvedTarget)
            return {exactWindowEvidence(resolved->target())};
        return {};
    }
    if (const auto* dialog = as<DialogResult>(); dialog && source == Source::dialog)
        return Adapter::fragments(dialog->value);
    if (const auto* prepared = as<PreparedDialogAction>(); prepared && source == Source::preparedDialog)
        return {exactWindowEvidence(prepared->value.target)};
    return {};
}

} // namespace tovik::bridge
