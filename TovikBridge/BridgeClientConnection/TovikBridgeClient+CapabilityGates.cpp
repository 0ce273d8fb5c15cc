#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace {

using Outcome = DesktopActionOutcome;
using Op = TovikBridgeOperation;
using Request = TovikBridgeRequest;

// A refusal of a request this host cannot serve exactly: update the host, nothing was sent.
[[noreturn]] void refuse(const char* message, const char* hint,
                         Outcome::RefusalReason reason = Outcome::RefusalReason::runtimeIncompatible) {
    throw DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge, reason, message, hint,
                                                   std::nullopt, std::nullopt);
}

[[noreturn]] void notSupported(const char* message, std::optional<std::string> details = std::nullopt) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported, message, std::move(details));
}

bool isAnyOf(Op operation, std::initializer_list<Op> operations) {
    return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

} // namespace

void TovikBridgeClient::requireNegotiatedInputCapabilities(const TovikBridgeRequest& request) const {
    const auto& flags = inputCapabilities_;
    const Request& unwrapped = request.unwrappedOperationRequest();
    const Op operation = unwrapped.operation();

    if (const auto* hotkey = unwrapped.as<Request::ExactWindowTargetedHotkey>()) {
        if (hotkey->value.snapshotId && !flags.snapshotNamedExactWindowHotkeysEnabled)
            refuse("The selected Bridge session cannot prove a key against the snapshot it names.",
                   "Update and relaunch the selected host before sending keys to a snapshot's focused element.");
        if (hotkey->value.backgroundPreparation && !flags.preparedClipboardGuardedExactWindowHotkeysEnabled)
            refuse(
                "The selected Bridge session cannot prepare a background window for clipboard-guarded paste.",
                "Update and relaunch the selected host before writing a temporary clipboard payload.");
        if (hotkey->value.clipboardClaim && !flags.clipboardGuardedExactWindowHotkeysEnabled)
            refuse("The selected Bridge session cannot fence exact-window paste with a retained clipboard "
                   "claim.",
                   "Update and relaunch Tovik on the selected host before writing a temporary clipboard "
                   "payload.");
    }
    requireObservationCapabilities(request);
    if (request.requiresBrowserConnectionHandoff() && !flags.browserConnectionHandoffEnabled)
        notSupported("Bridge protocol 1.38 authenticated browser handoff is unavailable");
    if (isAnyOf(operation, {Op::createSnapshot, Op::storeDetectionResult, Op::storeScreenshot,
                            Op::storeObservationSnapshot, Op::storeAnnotatedScreenshot, Op::ownsSnapshot}) &&
        !flags.producerBoundSnapshotReferencesEnabled)
        notSupported("Bridge protocol 1.34 producer-bound snapshot ownership is unavailable");
    if (const auto* click = unwrapped.as<Request::TargetedClick>();
        click && click->value.allowsAccessibilityValueDelivery &&
        !flags.targetedClickAccessibilityValueDeliveryEnabled)
        refuse("This Bridge host cannot honor an explicit accessibility-value click policy.",
               "Update and relaunch Tovik before retrying the snapshot-backed click.");
    if (const auto* scroll = unwrapped.as<Request::TargetedScroll>()) {
        scroll->value.request.validatePointSelector();
        if (scroll->value.request.point && !flags.backgroundCoordinateScrollEnabled)
            refuse("This Bridge host does not support background coordinate scroll.",
                   "Update and relaunch Tovik before retrying coordinate scroll.");
        if (!scroll->value.request.expectedWindow)
            refuse("Background scroll has no complete capture-owned exact-window receipt.",
                   "Capture the exact window again and retry with its fresh snapshot.",
                   Outcome::RefusalReason::targetUnavailable);
        if (!flags.requestPinnedExactWindowScrollReceiptEnabled)
            refuse("This Bridge host cannot preserve an exact-window scroll receipt.",
                   "Update and relaunch Tovik before retrying background scroll.");
    }
    if (request.requiresCompositeTypeDeliverySupport() && !flags.compositeTypeDeliveryEnabled)
        refuse("This Bridge host cannot return truthful composite background typing receipts.",
               "Update and relaunch Tovik before retrying background typing.");
    if (operation == Op::foregroundModifierClick && !flags.foregroundModifierClickSnapshotLeaseEnabled)
        refuse("This Bridge host cannot lease modifier-click snapshots at the execution leaf.",
               "Update and relaunch Tovik before retrying modifier-click.");
    requireElementMutationCapabilities(operation);
    if (operation == Op::observeProcessGeneration)
        requireProcessGenerationObservation();
    if (operation == Op::certificationProducerAttestation)
        requireCertificationProducerAttestation();
    if (operation == Op::agentExecutionTrace)
        requireAgentExecutionTrace();

    std::optional<ClickType> clickType;
    if (const auto* click = unwrapped.as<Request::Click>())
        clickType = click->value.clickType;
    const auto* targetedClick = unwrapped.as<Request::TargetedClick>();
    if (targetedClick)
        clickType = targetedClick->value.clickType;
    if (clickType && requiresStatelessVariantSupport(*clickType)) {
        if (!flags.statelessClickVariantPayloadsEnabled)
            refuse("Bridge protocol 1.30 middle/triple-click payload support is unavailable.",
                   "Update or relaunch the Tovik Bridge host before retrying.");
        if (targetedClick && !flags.statelessClickVariantsEnabled)
            refuse("Bridge protocol 1.30 background middle/triple-click support is unavailable.",
                   "Use explicit foreground delivery or update and relaunch the Tovik Bridge host.");
    }
    if (isAnyOf(operation, {Op::createExactWindowHeldPointerOwner, Op::beginExactWindowHeldPointer}) &&
        !flags.exactWindowHeldPointerLifecycleEnabled)
        refuse("Bridge protocol 1.30 exact-window held-pointer support is unavailable.",
               "Update or relaunch the Tovik Bridge host before retrying.");
    if (operation == Op::exactWindowDrag && !flags.exactWindowDragEnabled)
        refuse("Bridge protocol 1.39 exact-window drag support is unavailable.",
               "Update the selected host; no foreground fallback was attempted.");
    if (isAnyOf(operation, {Op::releaseExactWindowHeldPointer, Op::revokeExactWindowHeldPointer,
                            Op::disconnectExactWindowHeldPointerOwner}) &&
        !flags.exactWindowHeldPointerTerminalCleanupEnabled)
        refuse("Bridge protocol 1.30 exact-window held-pointer cleanup is unavailable.",
               "Reconnect to the Bridge host that owns the active hold before retrying.");
}

void TovikBridgeClient::requireProcessGenerationObservation() const {
    actor_.run([this] {
        if (!inputCapabilities_.processGenerationObservationEnabled)
            notSupported("Bridge protocol 1.32 signed process-generation observation is unavailable",
                         "The host must advertise and enable observeProcessGeneration before use.");
    });
}

void TovikBridgeClient::requireAgentExecutionTrace() const {
    if (!inputCapabilities_.agentExecutionTraceEnabled)
        notSupported("Bridge protocol 1.31 signed Agent execution is unavailable",
                     "The host must advertise and enable agentExecutionTrace before launch.");
}

void TovikBridgeClient::requireCertificationProducerAttestation() const {
    if (!inputCapabilities_.certificationProducerAttestationEnabled)
        notSupported("Bridge protocol 1.32 certification producer attestation is unavailable",
                     "The host must advertise and enable certificationProducerAttestation before use.");
}

void TovikBridgeClient::requireObservationCapabilities(const TovikBridgeRequest& request) const {
    const auto* observation =
        request.unwrappedOperationRequest().as<TovikBridgeRequest::DesktopObservation>();
    if (!observation)
        return;
    if (observation->value.detection.requiresFreshAccessibilityTree &&
        !inputCapabilities_.desktopObservationFreshAccessibilityTreeEnabled)
        notSupported("Bridge host does not advertise desktopObservationFreshAccessibilityTree. Update and "
                     "relaunch the "
                     "host before requesting a fresh observation.");
    if (observation->value.output.includeImageData &&
        !inputCapabilities_.desktopObservationInlinePixelsEnabled)
        notSupported(
            "Bridge host does not advertise desktopObservationInlinePixels. Update and relaunch Tovik on the "
            "selected host before requesting inline capture pixels.");
}

void TovikBridgeClient::requireElementMutationCapabilities(TovikBridgeOperation operation) const {
    if (operation == Op::setValue && !inputCapabilities_.setValueResultTargetBindingEnabled)
        refuse("This Bridge host cannot return a verifiable set-value result.",
               "Update and relaunch Tovik before retrying set-value.");
    if (operation == Op::selectText && !inputCapabilities_.textSelectionEnabled)
        refuse("This Bridge host does not support receipted text selection.",
               "Update and relaunch Tovik before retrying select-text.");
    if (isAnyOf(operation, {Op::setValue, Op::selectText, Op::performAction}) &&
        !inputCapabilities_.processGenerationBoundElementMutationsEnabled)
        refuse("This Bridge host cannot bind element mutations to one process generation.",
               "Update and relaunch Tovik before retrying this element mutation.");
}

} // namespace tovik::bridge
