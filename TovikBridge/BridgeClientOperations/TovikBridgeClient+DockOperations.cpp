#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

namespace {

const std::string dockItemLaunch = "Dock item launch";
const std::string dockItemContextClick = "Dock item context click";

// A Dock item action: bound to the Dock process by the gate and by the reply.
TovikBridgeTypedOperation attestedDockItemAction(const std::string& label) {
    return TovikBridgeTypedOperation{"Unexpected " + label + " response", label};
}

// Hiding and showing change a preference of the session: the host's verdict alone, no target.
DesktopActionResult<> dockVisibilityResult(TovikBridgeClient& client, const TovikBridgeRequest& request,
                                           const std::string& unexpectedResponseText) {
    const TovikBridgeTypedOperation operation{unexpectedResponseText};
    const auto reply = operation.send(client, request);
    if (!reply.response.is<TovikBridgeResponse::Ok>())
        operation.throwFailedReply(reply.response, true);
    return DesktopActionResult<>(TovikBridgeTypedOperation::outcomeOf(reply));
}

} // namespace

std::vector<automation::DockItem> TovikBridgeClient::listDockItems(bool includeAll) {
    return TovikBridgeTypedOperation{"Unexpected dock list response"}.read<TovikBridgeResponse::DockItems>(
        *this, TovikBridgeRequest::listDockItems(TovikBridgeDockListRequest{includeAll}));
}

bool TovikBridgeClient::isDockHidden() {
    return TovikBridgeTypedOperation{"Unexpected dock state response"}.read<TovikBridgeResponse::Bool>(
        *this, TovikBridgeRequest::isDockHidden());
}

automation::DockItem TovikBridgeClient::findDockItem(const std::string& name) {
    const auto item =
        TovikBridgeTypedOperation{"Unexpected dock find response"}.read<TovikBridgeResponse::DockItem>(
            *this, TovikBridgeRequest::findDockItem(TovikBridgeDockFindRequest{name}));
    if (!item)
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound, "Dock item not found");
    return *item;
}

void TovikBridgeClient::launchDockItem(const std::string& appName) {
    if (!isReceiptlessHost()) {
        launchDockItemResult(appName);
        return;
    }
    sendExpectOK(TovikBridgeRequest::launchDockItem(TovikBridgeDockLaunchRequest{appName}), std::nullopt);
}

automation::UIAutomationActionResult<> TovikBridgeClient::launchDockItemResult(const std::string& appName) {
    return attestedDockItemAction(dockItemLaunch)
        .okResult(*this, TovikBridgeRequest::launchDockItem(TovikBridgeDockLaunchRequest{appName}));
}

void TovikBridgeClient::rightClickDockItem(const std::string& appName,
                                           const std::optional<std::string>& menuItem) {
    if (!isReceiptlessHost()) {
        rightClickDockItemResult(appName, menuItem);
        return;
    }
    sendExpectOK(TovikBridgeRequest::rightClickDockItem(TovikBridgeDockRightClickRequest{appName, menuItem}),
                 std::nullopt);
}

automation::UIAutomationActionResult<>
TovikBridgeClient::rightClickDockItemResult(const std::string& appName,
                                            const std::optional<std::string>& menuItem) {
    return attestedDockItemAction(dockItemContextClick)
        .okResult(*this, TovikBridgeRequest::rightClickDockItem(
                             TovikBridgeDockRightClickRequest{appName, menuItem}));
}

void TovikBridgeClient::hideDock() {
    hideDockResult();
}

DesktopActionResult<> TovikBridgeClient::hideDockResult() {
    return dockVisibilityResult(*this, TovikBridgeRequest::hideDock(), "Unexpected hide Dock response");
}

void TovikBridgeClient::showDock() {
    showDockResult();
}

DesktopActionResult<> TovikBridgeClient::showDockResult() {
    return dockVisibilityResult(*this, TovikBridgeRequest::showDock(), "Unexpected show Dock response");
}

} // namespace tovik::bridge
