/*
 * Works out the lowest protocol version a request needs, from its operation and from the optional
 * fields it sets, and checks that scroll requests use the delivery mode of their operation. The
 * floor is found by an ordered list of rules in which the first match decides, so rules about
 * fields stand ahead of the fallback by operation. Each public query first unwraps the request, so
 * a wrapped action is judged like a bare one.
 */
#include <algorithm>
#include <array>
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
constexpr std::array kCompositeKeys{SpecialKey::delete_, SpecialKey::forwardDelete, SpecialKey::space,
                                    SpecialKey::leftArrow, SpecialKey::rightArrow,  SpecialKey::home,
                                    SpecialKey::end};

bool isCompositeKey(SpecialKey key) {
    return std::find(kCompositeKeys.begin(), kCompositeKeys.end(), key) != kCompositeKeys.end();
}

// One action is enough, and an empty list needs nothing. For example, empty text followed by
// leftArrow gives true at the second action, while empty text alone gives false.
bool needsCompositeDelivery(const std::vector<TypeAction>& actions) {
    for (const TypeAction& action : actions) {
        // There is no catch-all lambda, so a new kind of action has to be given its answer here.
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

// Requests other than these two give no click type and so skip the variant rule;
// foregroundModifierClick is among them and gets its floor from its operation.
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
    // The whole held-pointer lifecycle shares one floor, so a version that allows a pointer to be
    // pressed also allows it to be released or revoked.
    if (operation == Op::createExactWindowHeldPointerOwner || operation == Op::beginExactWindowHeldPointer ||
        operation == Op::releaseExactWindowHeldPointer || operation == Op::revokeExactWindowHeldPointer ||
        operation == Op::disconnectExactWindowHeldPointerOwner)
        return Constants::exactWindowHeldPointerLifecycleVersion;
    // Pixel-focus typing gets this far only when none of its actions needs composite delivery;
    // with the text "a" it has already been given compositeTypeDeliveryVersion.
    if (operation == Op::exactWindowPixelFocusType || operation == Op::foregroundModifierClick)
        return Constants::composedInputParityVersion;
    // Reached by a targeted scroll without a point; one with a point has matched the first rule of
    // the caller.
    if (operation == Op::targetedScroll)
        return Constants::requestPinnedExactWindowScrollReceiptVersion;
    return std::nullopt;
}

} // namespace

// The result is the floor of the first rule that matches, not the highest of those that would.
// Moving a rule therefore changes the answer for requests that match several, and no value means
// that no rule sets a floor.
std::optional<TovikBridgeProtocolVersion> TovikBridgeRequest::minimumNegotiatedProtocolVersion() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    // A wrapper left in place failed validation; the operation it names is not one it may carry,
    // so no rule applies and the wrapper is refused where it is validated.
    if (request.is<AttestedOperation>() || request.is<ProjectedAction>())
        return std::nullopt;
    const TovikBridgeOperation operation = request.operation();
    if (const auto* scroll = request.as<TargetedScroll>(); scroll && scroll->value.request.point)
        return Constants::backgroundCoordinateScrollVersion;
    // The three fields are tested in a fixed order: a hotkey with both a snapshot and a clipboard
    // claim gets the snapshot floor. One with none of them falls through to the rules below.
    if (const auto* hotkey = request.as<ExactWindowTargetedHotkey>()) {
        // An older host would read past the snapshot and send on the receipt alone.
        if (hotkey->value.snapshotId)
            return Constants::snapshotNamedExactWindowHotkeyVersion;
        if (hotkey->value.backgroundPreparation)
            return Constants::preparedClipboardGuardedExactWindowHotkeyVersion;
        if (hotkey->value.clipboardClaim)
            return Constants::clipboardGuardedExactWindowHotkeyVersion;
    }
    if (operation == TovikBridgeOperation::exactWindowDrag)
        return Constants::exactWindowDragVersion;
    // Must stay ahead of the handoff rule, since both can hold: a connect without a browserURL
    // that also requests a handoff gets the native binding floor.
    if (request.requiresNativeBrowserConnectionBinding())
        return Constants::nativeBrowserConnectionBindingVersion;
    if (request.requiresBrowserConnectionHandoff())
        return Constants::browserConnectionHandoffVersion;
    if (request.requiresCompositeTypeDeliverySupport())
        return Constants::compositeTypeDeliveryVersion;
    // Comes before the accessibility value rule, so a targeted click that meets both is given the
    // click variant floor.
    if (const auto clickType = clickTypeOf(request); clickType && requiresStatelessVariantSupport(*clickType))
        return Constants::statelessClickVariantVersion;
    if (operation == TovikBridgeOperation::ownsSnapshot)
        return Constants::producerBoundSnapshotReferencesVersion;
    if (const auto* click = request.as<TargetedClick>(); click && click->value.allowsAccessibilityValueDelivery)
        return Constants::targetedClickAccessibilityValueDeliveryVersion;
    return operationFloor(operation);
}

// A scoped session, a handoff or an exact endpoint on a status; a handoff or a session on a
// connect (its endpoint does not count); any scoped field on an execute.
bool TovikBridgeRequest::requiresBrowserConnectionHandoff() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    if (const auto* status = request.as<BrowserStatus>())
        return status->value.sessionID || status->value.requestsHandoff || status->value.browserURL;
    if (const auto* connect = request.as<BrowserConnect>())
        return connect->value.requestsHandoff || connect->value.sessionID;
    if (const auto* execute = request.as<BrowserExecute>())
        return execute->value.sessionID() || execute->value.expectedProviderSessionEpoch() ||
               execute->value.elementPreflight();
    // A session bootstrap or a session control needs the handoff whatever its fields hold.
    return request.is<BrowserSessionBootstrap>() || request.is<BrowserSessionControl>();
}

// A channel connect, or an execute bound to a process-bound receipt.
bool TovikBridgeRequest::requiresNativeBrowserConnectionBinding() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    // A missing browserURL is what marks a channel connect.
    if (const auto* connect = request.as<BrowserConnect>())
        return !connect->value.browserURL;
    if (const auto* execute = request.as<BrowserExecute>()) {
        // An execute without a receipt needs no binding, and neither does one whose receipt is not
        // process-bound.
        const auto& receipt = execute->value.expectedConnectionReceipt();
        return receipt && receipt->isCanonicalProcessBoundTarget();
    }
    return false;
}

// Covers the three typing requests that name a process or a window; other requests answer false,
// whatever they type.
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

// Each scroll operation accepts one value of the foreground flag: true for scroll, false for
// targetedScroll. Other requests pass untouched, including a wrapper that could not be unwrapped.
void TovikBridgeRequest::validateScrollDeliveryMode() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    if (const auto* scroll = request.as<Scroll>()) {
        // Runs ahead of the mode check, and its result is not used, so it can refuse a request
        // only by throwing.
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
