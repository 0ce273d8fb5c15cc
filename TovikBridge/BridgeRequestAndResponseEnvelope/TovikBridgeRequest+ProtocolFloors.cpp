#include <optional>
#include <vector>

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"
#include "TovikFoundation/SharedVocabulary/SpecialKey.hpp"
#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"

namespace tovik::bridge {

namespace {

using Version = TovikBridgeProtocolVersion;
using Constants = TovikBridgeConstants;

// Keys the composite path delivers as edits of the value rather than as key events; the others
// are posted as plain key presses on every version.
bool isCompositeKey(SpecialKey key) {
    switch (key) {
    case SpecialKey::delete_:
    case SpecialKey::forwardDelete:
    case SpecialKey::space:
    case SpecialKey::leftArrow:
    case SpecialKey::rightArrow:
    case SpecialKey::home:
    case SpecialKey::end:
        return true;
    case SpecialKey::return_:
    case SpecialKey::enter:
    case SpecialKey::tab:
    case SpecialKey::escape:
    case SpecialKey::upArrow:
    case SpecialKey::downArrow:
    case SpecialKey::pageUp:
    case SpecialKey::pageDown:
    case SpecialKey::f1:
    case SpecialKey::f2:
    case SpecialKey::f3:
    case SpecialKey::f4:
    case SpecialKey::f5:
    case SpecialKey::f6:
    case SpecialKey::f7:
    case SpecialKey::f8:
    case SpecialKey::f9:
    case SpecialKey::f10:
    case SpecialKey::f11:
    case SpecialKey::f12:
    case SpecialKey::capsLock:
    case SpecialKey::clear:
    case SpecialKey::help:
        return false;
    }
    return false;
}

bool needsCompositeDelivery(const std::vector<TypeAction>& actions) {
    for (const TypeAction& action : actions) {
        const bool composite = action.visit(platform::Overloaded{
            [](const TypeAction::Text& text) { return !text.text.empty(); },
            [](const TypeAction::Key& key) { return isCompositeKey(key.key); },
            [](const TypeAction::Clear&) { return true; },
        });
        if (composite)
            return true;
    }
    return false;
}

std::optional<ClickType> clickTypeOf(const TovikBridgeRequest& request) {
    if (const auto* click = request.as<TovikBridgeRequest::Click>())
        return click->value.clickType;
    if (const auto* click = request.as<TovikBridgeRequest::TargetedClick>())
        return click->value.clickType;
    return std::nullopt;
}

// The floor fixed by the operation alone (the last rule before "no floor").
std::optional<Version> operationFloor(TovikBridgeOperation operation) {
    using Op = TovikBridgeOperation;
    if (operation == Op::agentExecutionTrace)
        return Constants::agentExecutionTraceVersion;
    if (operation == Op::observeProcessGeneration)
        return Constants::processGenerationObservationVersion;
    if (operation == Op::certificationProducerAttestation)
        return Constants::certificationProducerAttestationVersion;
    if (operation == Op::createExactWindowHeldPointerOwner || operation == Op::beginExactWindowHeldPointer ||
        operation == Op::releaseExactWindowHeldPointer || operation == Op::revokeExactWindowHeldPointer ||
        operation == Op::disconnectExactWindowHeldPointerOwner)
        return Constants::exactWindowHeldPointerLifecycleVersion;
    if (operation == Op::exactWindowPixelFocusType || operation == Op::foregroundModifierClick)
        return Constants::composedInputParityVersion;
    if (operation == Op::targetedScroll)
        return Constants::requestPinnedExactWindowScrollReceiptVersion;
    return std::nullopt;
}

} // namespace

std::optional<TovikBridgeProtocolVersion> TovikBridgeRequest::minimumNegotiatedProtocolVersion() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    // A wrapper left in place failed validation; the operation it names is not one it may carry,
    // so no rule applies and the wrapper is refused where it is validated.
    if (request.is<AttestedOperation>() || request.is<ProjectedAction>())
        return std::nullopt;
    const TovikBridgeOperation operation = request.operation();
    if (const auto* scroll = request.as<TargetedScroll>(); scroll && scroll->value.request.point)
        return Constants::backgroundCoordinateScrollVersion;
    if (const auto* hotkey = request.as<ExactWindowTargetedHotkey>()) {
        if (hotkey->value.backgroundPreparation)
            return Constants::preparedClipboardGuardedExactWindowHotkeyVersion;
        if (hotkey->value.clipboardClaim)
            return Constants::clipboardGuardedExactWindowHotkeyVersion;
    }
    if (operation == TovikBridgeOperation::exactWindowDrag)
        return Constants::exactWindowDragVersion;
    if (request.requiresNativeBrowserConnectionBinding())
        return Constants::nativeBrowserConnectionBindingVersion;
    if (request.requiresBrowserConnectionHandoff())
        return Constants::browserConnectionHandoffVersion;
    if (request.requiresCompositeTypeDeliverySupport())
        return Constants::compositeTypeDeliveryVersion;
    if (const auto clickType = clickTypeOf(request); clickType && requiresStatelessVariantSupport(*clickType))
        return Constants::statelessClickVariantVersion;
    if (operation == TovikBridgeOperation::ownsSnapshot)
        return Constants::producerBoundSnapshotReferencesVersion;
    if (const auto* click = request.as<TargetedClick>(); click && click->value.allowsAccessibilityValueDelivery)
        return Constants::targetedClickAccessibilityValueDeliveryVersion;
    return operationFloor(operation);
}

// The browser payloads are still records this host keeps unread, so their handoff and binding
// fields cannot be inspected: the predicates answer as for a request that uses the feature.
bool TovikBridgeRequest::requiresBrowserConnectionHandoff() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    return request.is<BrowserStatus>() || request.is<BrowserConnect>() || request.is<BrowserExecute>() ||
           request.is<BrowserSessionBootstrap>() || request.is<BrowserSessionControl>();
}

bool TovikBridgeRequest::requiresNativeBrowserConnectionBinding() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    return request.is<BrowserConnect>() || request.is<BrowserExecute>();
}

bool TovikBridgeRequest::requiresCompositeTypeDeliverySupport() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    if (const auto* typing = request.as<TargetedTypeActions>())
        return needsCompositeDelivery(typing->value.actions);
    if (const auto* typing = request.as<ExactWindowTargetedTypeActions>())
        return needsCompositeDelivery(typing->value.actions);
    if (const auto* typing = request.as<ExactWindowPixelFocusType>())
        return needsCompositeDelivery(typing->value.request.actions);
    return false;
}

void TovikBridgeRequest::validateScrollDeliveryMode() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    if (const auto* scroll = request.as<Scroll>()) {
        scroll->value.request.validatePointSelector();
        if (!scroll->value.request.foreground)
            throw TovikBridgeErrorEnvelope(
                TovikBridgeErrorCode::invalidRequest,
                "The scroll operation requires foreground=true; use targetedScroll for background AX input");
    } else if (const auto* targeted = request.as<TargetedScroll>()) {
        targeted->value.request.validatePointSelector();
        if (targeted->value.request.foreground)
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                           "The targetedScroll operation requires foreground=false");
    }
}

} // namespace tovik::bridge
