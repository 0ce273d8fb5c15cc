#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"

#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotNamedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::bridge {

namespace {

using Outcome = DesktopActionOutcome;

// The process-targeted refusals: nothing was sent, and the outcome says so.
TovikBridgeErrorEnvelope targetedHotkeyRefusal(TovikBridgeErrorCode code, std::string message) {
    return hostRefusalBeforeDispatch(code, std::move(message));
}

// The exact-window refusals carry the refused outcome too, so that the client knows nothing was
// sent and a retry is safe.
TovikBridgeErrorEnvelope exactWindowHotkeyRefusal(Outcome::RefusalReason reason, TovikBridgeErrorCode code,
                                                  std::string message) {
    return TovikBridgeErrorEnvelope(
        code, DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge, reason, std::move(message),
                                                       std::nullopt, std::nullopt, std::nullopt));
}

TovikBridgeErrorEnvelope exactWindowHotkeyInvalid(std::string message) {
    return exactWindowHotkeyRefusal(Outcome::RefusalReason::invalidRequest,
                                    TovikBridgeErrorCode::invalidRequest, std::move(message));
}

TovikBridgeErrorEnvelope exactWindowHotkeyUnsupported(std::string message) {
    return exactWindowHotkeyRefusal(Outcome::RefusalReason::runtimeIncompatible,
                                    TovikBridgeErrorCode::operationNotSupported, std::move(message));
}

} // namespace

TovikBridgeHandledResponse
TovikBridgeServer::handleTargetedHotkey(const TovikBridgeTargetedHotkeyRequest& request) {
    using HotkeyErrorCode = TovikBridgeErrorCode;
    const auto service =
        std::dynamic_pointer_cast<automation::TargetedHotkeyServiceProtocol>(services_->automation());
    if (!service || !service->supportsTargetedHotkeys())
        throw targetedHotkeyRefusal(HotkeyErrorCode::operationNotSupported,
                                    "Background hotkeys are not supported by this bridge host");
    if (automationActivityObserver_)
        automationActivityObserver_(request.targetProcessIdentifier);
    if (!request.expectedProcessIdentity)
        return okAnswerWithOutcomeOrPlainly(
            automationOutcomeService(),
            [&](automation::UIAutomationActionOutcomeProviding& provider) {
                return provider.hotkeyWithOutcome(request.keys, request.holdDuration,
                                                  request.targetProcessIdentifier);
            },
            [&] { service->hotkey(request.keys, request.holdDuration, request.targetProcessIdentifier); },
            std::nullopt);
    const automation::ApplicationProcessIdentity& expected = *request.expectedProcessIdentity;
    if (expected.processIdentifier != request.targetProcessIdentifier)
        throw targetedHotkeyRefusal(HotkeyErrorCode::invalidRequest,
                                    "Targeted hotkey PID does not match its process-generation receipt");
    if (!service->supportsProcessGenerationPinnedHotkeys())
        throw targetedHotkeyRefusal(
            HotkeyErrorCode::operationNotSupported,
            "Process-generation-pinned background hotkeys are not supported by this bridge host");
    // The start identity travels to the service inside the receipt, which checks it.
    return okAnswerWithOutcomeOrPlainly(
        automationOutcomeService(),
        [&](automation::UIAutomationActionOutcomeProviding& provider) {
            return provider.hotkeyWithOutcome(request.keys, request.holdDuration, expected);
        },
        [&] { service->hotkey(request.keys, request.holdDuration, expected); },
        TargetDisposition::requestPinned());
}

TovikBridgeHandledResponse
TovikBridgeServer::handleExactWindowTargetedHotkey(const TovikBridgeExactWindowHotkeyRequest& request) {
    if (request.backgroundPreparation && !request.clipboardClaim)
        throw exactWindowHotkeyInvalid(
            "Prepared background paste requires a retained temporary clipboard claim.");
    if (request.snapshotId)
        return handleSnapshotNamedExactWindowHotkey(request, *request.snapshotId);
    if (request.clipboardClaim)
        return handleClipboardGuardedExactWindowHotkey(request, *request.clipboardClaim);

    const auto service = std::dynamic_pointer_cast<automation::ExactWindowTargetedKeyboardServiceProtocol>(
        services_->automation());
    if (!service || !service->supportsExactWindowTargetedKeyboard())
        throw exactWindowHotkeyUnsupported(
            "Atomic exact-window background hotkeys are not supported by this bridge host");
    if (automationActivityObserver_)
        automationActivityObserver_(request.expectedWindowIdentity.ownerProcessIdentifier);
    const auto provider = automationOutcomeService();
    if (request.expectedFocusedElement) {
        const automation::ExactWindowKeyboardTarget target{
            request.expectedWindowIdentity, request.expectedWindowBounds, *request.expectedFocusedElement};
        return okAnswerWithOutcomeOrPlainly(
            provider,
            [&](automation::UIAutomationActionOutcomeProviding& outcomes) {
                return outcomes.hotkeyWithOutcome(request.keys, request.holdDuration, target);
            },
            [&] { service->hotkey(request.keys, request.holdDuration, target); },
            TargetDisposition::requestPinned());
    }
    return okAnswerWithOutcomeOrPlainly(
        provider,
        [&](automation::UIAutomationActionOutcomeProviding& outcomes) {
            return outcomes.hotkeyWithOutcome(request.keys, request.holdDuration,
                                              request.expectedWindowIdentity, request.expectedWindowBounds);
        },
        [&] {
            service->hotkey(request.keys, request.holdDuration, request.expectedWindowIdentity,
                            request.expectedWindowBounds);
        },
        TargetDisposition::requestPinned());
}

TovikBridgeHandledResponse
TovikBridgeServer::handleSnapshotNamedExactWindowHotkey(const TovikBridgeExactWindowHotkeyRequest& request,
                                                        const std::string& snapshotId) {
    // The snapshot tells which element of its window the keys are for, by the receipt it
    // recorded as that window's focus: without the receipt it names nothing.
    if (!request.expectedFocusedElement || request.clipboardClaim)
        throw exactWindowHotkeyInvalid(
            "A key naming its snapshot carries that snapshot's focused-element receipt and no clipboard claim.");
    const auto keyboard = std::dynamic_pointer_cast<automation::ExactWindowTargetedKeyboardServiceProtocol>(
        services_->automation());
    const auto named = std::dynamic_pointer_cast<automation::SnapshotNamedExactWindowHotkeyServiceProtocol>(
        services_->automation());
    if (!keyboard || !keyboard->supportsExactWindowTargetedKeyboard() || !named)
        throw exactWindowHotkeyUnsupported(
            "Keys proven against the snapshot they name are not supported by this bridge host");
    if (automationActivityObserver_)
        automationActivityObserver_(request.expectedWindowIdentity.ownerProcessIdentifier);
    const automation::ExactWindowKeyboardTarget target{request.expectedWindowIdentity, request.expectedWindowBounds,
                                                       *request.expectedFocusedElement};
    return handledActionResponse(TovikBridgeResponse::ok(),
                                 named->hotkeyWithOutcome(request.keys, request.holdDuration, target, snapshotId),
                                 TargetDisposition::requestPinned());
}

TovikBridgeHandledResponse TovikBridgeServer::handleClipboardGuardedExactWindowHotkey(
    const TovikBridgeExactWindowHotkeyRequest& request,
    const automation::GeneralPasteboardWriteClaim& claim) {
    if (request.holdDuration < 1 || !automation::HotkeyService::isPasteShortcut(request.keys))
        throw exactWindowHotkeyInvalid("A temporary clipboard claim requires Cmd+V with a positive hold.");
    const auto guarded =
        std::dynamic_pointer_cast<automation::ClipboardGuardedExactWindowHotkeyServiceProtocol>(
            services_->automation());
    if (!guarded || !guarded->supportsClipboardGuardedExactWindowHotkeys())
        throw exactWindowHotkeyUnsupported(
            "Clipboard-guarded exact-window paste is not supported by this bridge host");
    if (!request.expectedFocusedElement)
        throw exactWindowHotkeyInvalid("Clipboard-guarded paste requires a retained focused-element receipt");
    // Its own checks of the receipt against the window fail the request as they are.
    const automation::UIAutomationTarget::ExactWindow target(
        request.expectedWindowIdentity, request.expectedWindowBounds, request.expectedFocusedElement);
    if (automationActivityObserver_)
        automationActivityObserver_(request.expectedWindowIdentity.ownerProcessIdentifier);
    // The guarded services answer canonical outcomes themselves; the claim only travels to them.
    if (!request.backgroundPreparation)
        return handledActionResponse(
            TovikBridgeResponse::ok(),
            guarded->hotkeyWithOutcome(request.keys, request.holdDuration, target, claim),
            TargetDisposition::requestPinned());
    const auto prepared =
        std::dynamic_pointer_cast<automation::PreparedClipboardGuardedExactWindowHotkeyServiceProtocol>(
            guarded);
    if (!prepared || !prepared->supportsPreparedClipboardGuardedExactWindowHotkeys())
        throw exactWindowHotkeyUnsupported(
            "Prepared background clipboard paste is not supported by this host.");
    return handledActionResponse(TovikBridgeResponse::ok(),
                                 prepared->hotkeyWithOutcome(request.keys, request.holdDuration, target,
                                                             claim, *request.backgroundPreparation),
                                 TargetDisposition::requestPinned());
}

} // namespace tovik::bridge
