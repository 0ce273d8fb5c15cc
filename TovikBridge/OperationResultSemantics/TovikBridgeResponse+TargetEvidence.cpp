/*
 * Turns a bridge response into the evidence it carries about the process or window an operation
 * acted on. The request plan supplies an evidence source and an operation, and a success response
 * yields evidence only where its case fits them, while an error speaks through its target receipt
 * whatever the source. Attested and projected wrappers are opened recursively before anything
 * else, so the answer is that of the innermost response. An empty vector means that the response
 * proves nothing about the target. The browser connection receipt is found by the same descent,
 * but without a plan.
 */
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {

namespace {

namespace Adapter = automation::DesktopTargetPlanning::DesktopTargetEvidenceAdapter;
using Evidence = automation::DesktopTargetIdentity::Evidence;
using Source = TovikBridgeOperationResultSemantics::ResponseTargetEvidenceSource;
using Response = TovikBridgeResponse;

Evidence exactWindowEvidence(const automation::UIAutomationTarget::ExactWindow& window) {
    return Evidence(automation::DesktopTargetIdentity(window));
}

std::vector<Evidence> observationEvidence(const automation::DesktopObservationResult& result) {
    const auto& target = result.target;
    // A mutation identity outranks the other parts. When it is present the result is exactly one
    // entry, and the early return keeps the detection context, application, window and capture
    // metadata from being mixed in.
    if (const auto& mutation = target.mutationTargetIdentity()) {
        Evidence entry;
        entry.processIdentifier = mutation->processIdentity.processIdentifier;
        entry.processIdentity = mutation->processIdentity;
        // A mutation identity may name a process without a window. The window fields then stay
        // unset, while the bounds are copied in either case.
        if (const auto& window = mutation->windowIdentity) {
            entry.windowID = window->windowID;
            entry.windowIdentity = window;
        }
        entry.windowBounds = mutation->windowBounds;
        return {entry};
    }
    // Without a mutation identity every part that is present adds an entry of its own, in this
    // order. Nothing is merged, so one process can appear in several entries.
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

// What a connection receipt proves about the browser: its process identifier and generation,
// and only when the identifier is positive, the start identity non-zero and spelled again in
// decimal exactly.
std::optional<Evidence> browserEvidence(const std::optional<TovikBridgeBrowserConnectionReceipt>& receipt) {
    // Presence is tested before the identifier is read, so a receipt that holds only an endpoint
    // ends here.
    if (!receipt || !receipt->processIdentifier() || *receipt->processIdentifier() <= 0)
        return std::nullopt;
    const auto& start = receipt->processStartIdentity();
    // With a start identity of 1734489000000000 the text must be "1734489000000000". A leading
    // zero, another digit or a missing text makes the comparison fail.
    if (!start || *start == 0 || receipt->processStartIdentityDecimal() != std::to_string(*start))
        return std::nullopt;
    Evidence evidence;
    evidence.processIdentifier = *receipt->processIdentifier();
    evidence.processIdentity = automation::ApplicationProcessIdentity{*receipt->processIdentifier(), *start};
    return evidence;
}

} // namespace

std::optional<TovikBridgeBrowserConnectionReceipt> TovikBridgeResponse::browserExecutionConnectionReceipt() const {
    // Wrappers can nest: an attested response around a projected tool response reaches the tool's
    // receipt after two recursive calls.
    if (const auto* attested = as<AttestedOperation>())
        return attested->value->response.browserExecutionConnectionReceipt();
    if (const auto* projected = as<ProjectedAction>())
        return projected->value->response.browserExecutionConnectionReceipt();
    if (const auto* status = as<BrowserStatus>())
        return status->value.connectionReceipt;
    if (const auto* tool = as<BrowserToolResponse>())
        return tool->value.connectionReceipt;
    return std::nullopt;
}

// Each row names the one evidence source under which a success response of its case speaks for
// the target; outside it the response proves nothing about the target.
std::vector<Evidence> TovikBridgeResponse::operationTargetEvidence(const TovikBridgeRequestPlan& plan) const {
    const Source source = plan.target().responseEvidenceSource;
    const TovikBridgeOperation operation = plan.descriptor().operation;
    // The same plan is handed down, so the inner response is judged as if it had arrived without
    // its wrapper.
    if (const auto* attested = as<AttestedOperation>())
        return attested->value->response.operationTargetEvidence(plan);
    if (const auto* projected = as<ProjectedAction>())
        return projected->value->response.operationTargetEvidence(plan);
    // This stands ahead of the source tests so that a failed operation can still name its target.
    // An error without a target receipt gives nothing.
    if (const auto* error = as<Error>()) {
        if (const auto& receipt = error->value.actionTargetReceipt())
            return {Adapter::evidence(*receipt)};
        return {};
    }
    // An agent run is attributed to the exact process generation it launched.
    if (const auto* trace = as<AgentExecutionTrace>(); trace && source == Source::agentProcess) {
        const TovikBridgeOperationProcessIdentity& agent = trace->value.process.processIdentity;
        return {Evidence(agent.processIdentifier,
                         automation::ApplicationProcessIdentity{agent.processIdentifier, agent.processStartIdentity},
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt)};
    }
    // Only the operation that makes a connection takes a status as its evidence.
    if (const auto* status = as<BrowserStatus>();
        status && operation == TovikBridgeOperation::browserConnect && source == Source::browserConnection) {
        if (auto evidence = browserEvidence(status->value.connectionReceipt))
            return {std::move(*evidence)};
        return {};
    }
    // Status and tool response share the browser connection source, so the source alone cannot
    // tell them apart. The operation has to match as well.
    if (const auto* tool = as<BrowserToolResponse>();
        tool && operation == TovikBridgeOperation::browserExecute && source == Source::browserConnection) {
        if (auto evidence = browserEvidence(tool->value.connectionReceipt))
            return {std::move(*evidence)};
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
                                           plan.descriptor().windowResponseProof !=
                                               TovikBridgeOperationResultSemantics::WindowResponseProofPolicy::
                                                   postMutationState) {
        // A window response may hold no window, which counts as no evidence and not as a failure.
        if (window->value)
            return {Adapter::evidence(*window->value)};
        return {};
    }
    if (const auto* application = as<Application>(); application && source == Source::application)
        return {Adapter::evidence(application->value)};
    // An absent termination fails this condition and falls through to the empty result at the end.
    if (const auto* termination = as<ExactWindowHeldPointerTermination>();
        termination && termination->value && source == Source::heldPointerTermination) {
        const auto& receipt = termination->value->receipt;
        const auto& identity = receipt.windowIdentity;
        return {Evidence(identity.ownerProcessIdentifier, identity.processIdentity(), identity.windowID, identity,
                         receipt.windowBounds, std::nullopt)};
    }
    // Only a dialog whose target was resolved gives evidence; the listed elements alone give none.
    if (const auto* dialog = as<DialogElements>(); dialog && source == Source::targetedDialog) {
        if (const auto& resolved = dialog->value.resolvedTarget)
            return {exactWindowEvidence(resolved->target())};
        return {};
    }
    if (const auto* dialog = as<DialogResult>(); dialog && source == Source::dialog)
        return Adapter::fragments(dialog->value);
    if (const auto* prepared = as<PreparedDialogAction>(); prepared && source == Source::preparedDialog)
        return {exactWindowEvidence(prepared->value.target)};
    // Reached when case and source do not fit together, and also by a window response whose plan
    // demands proof of the state after the mutation.
    return {};
}

} // namespace tovik::bridge
