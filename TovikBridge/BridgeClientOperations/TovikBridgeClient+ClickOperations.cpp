#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

using automation::UIAutomationActionResult;

namespace {

// A targeted click with every optional field absent.
TovikBridgeTargetedClickRequest targetedClick(const automation::ClickTarget& target, ClickType clickType,
                                              const std::optional<std::string>& snapshotId,
                                              std::int32_t targetProcessIdentifier) {
    return TovikBridgeTargetedClickRequest{target,       clickType,    snapshotId,   targetProcessIdentifier,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt};
}

} // namespace

UIAutomationActionResult<> TovikBridgeClient::clickWithOutcome(const automation::ClickTarget& target,
                                                               ClickType clickType,
                                                               const std::optional<std::string>& snapshotId) {
    return TovikBridgeTypedOperation{"Unexpected click response"}.okResult(
        *this, TovikBridgeRequest::click(TovikBridgeClickRequest{target, clickType, snapshotId}));
}

UIAutomationActionResult<> TovikBridgeClient::clickWithOutcome(const automation::ClickTarget& target,
                                                               ClickType clickType,
                                                               const std::optional<std::string>& snapshotId,
                                                               std::int32_t targetProcessIdentifier) {
    // The generation is read here, in the client's own process: a process that is gone or
    // unreadable gets the unpinned request rather than a guessed generation.
    if (const auto start = automation::SystemIdentityResolver::processStartIdentity(targetProcessIdentifier))
        return clickWithOutcome(target, clickType, snapshotId,
                                automation::ApplicationProcessIdentity{targetProcessIdentifier, *start},
                                capabilityAccessibilityValuePolicy());
    auto request = targetedClick(target, clickType, snapshotId, targetProcessIdentifier);
    return TovikBridgeTypedOperation{"Unexpected targeted click response"}.okResult(
        *this, TovikBridgeRequest::targetedClick(std::move(request)));
}

UIAutomationActionResult<> TovikBridgeClient::clickWithOutcome(
    const automation::ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
    const automation::ApplicationProcessIdentity& expectedProcessIdentity) {
    return clickWithOutcome(target, clickType, snapshotId, expectedProcessIdentity, capabilityAccessibilityValuePolicy());
}

UIAutomationActionResult<> TovikBridgeClient::clickWithOutcome(
    const automation::ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
    const automation::ApplicationProcessIdentity& expectedProcessIdentity, bool allowsAccessibilityValueDelivery) {
    return clickWithOutcome(target, clickType, snapshotId, expectedProcessIdentity,
                            std::optional<bool>(allowsAccessibilityValueDelivery));
}

UIAutomationActionResult<> TovikBridgeClient::clickWithOutcome(
    const automation::ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
    const automation::WindowMutationIdentity& expectedWindowIdentity, const platform::Rect& expectedWindowBounds) {
    return clickWithOutcome(target, clickType, snapshotId,
                            automation::ExactWindowClickEvidence{expectedWindowIdentity, expectedWindowBounds},
                            capabilityAccessibilityValuePolicy());
}

UIAutomationActionResult<> TovikBridgeClient::clickWithOutcome(const automation::ClickTarget& target,
                                                               ClickType clickType,
                                                               const std::optional<std::string>& snapshotId,
                                                               const automation::ExactWindowClickEvidence& windowEvidence,
                                                               bool allowsAccessibilityValueDelivery) {
    return clickWithOutcome(target, clickType, snapshotId, windowEvidence,
                            std::optional<bool>(allowsAccessibilityValueDelivery));
}

UIAutomationActionResult<> TovikBridgeClient::clickWithOutcome(
    const automation::ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
    const automation::ApplicationProcessIdentity& expectedProcessIdentity,
    std::optional<bool> allowsAccessibilityValueDelivery) {
    auto request = targetedClick(target, clickType, snapshotId, expectedProcessIdentity.processIdentifier);
    request.expectedProcessIdentity = expectedProcessIdentity;
    request.allowsAccessibilityValueDelivery = allowsAccessibilityValueDelivery;
    return TovikBridgeTypedOperation{"Unexpected generation-pinned click response"}.okResult(
        *this, TovikBridgeRequest::targetedClick(std::move(request)));
}

UIAutomationActionResult<> TovikBridgeClient::clickWithOutcome(
    const automation::ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
    const automation::ExactWindowClickEvidence& windowEvidence, std::optional<bool> allowsAccessibilityValueDelivery) {
    auto request = targetedClick(target, clickType, snapshotId, windowEvidence.identity.ownerProcessIdentifier);
    request.targetWindowID = windowEvidence.identity.windowID;
    request.expectedWindowIdentity = windowEvidence.identity;
    request.expectedWindowBounds = windowEvidence.bounds;
    request.allowsAccessibilityValueDelivery = allowsAccessibilityValueDelivery;
    return TovikBridgeTypedOperation{"Unexpected exact-window click response"}.okResult(
        *this, TovikBridgeRequest::targetedClick(std::move(request)));
}

std::optional<bool> TovikBridgeClient::capabilityAccessibilityValuePolicy() const {
    if (inputCapabilities().targetedClickAccessibilityValueDeliveryEnabled)
        return true;
    return std::nullopt;
}

} // namespace tovik::bridge
