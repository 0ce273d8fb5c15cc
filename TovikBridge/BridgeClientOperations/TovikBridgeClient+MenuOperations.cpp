#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationActivationRequest.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

using automation::UIAutomationActionResult;
using Outcome = DesktopActionOutcome;
using Response = TovikBridgeResponse;

namespace {

const std::string menuItemClick = "menu item click";
const std::string namedMenuItemClick = "named menu item click";
const std::string menuExtraClick = "menu extra click";

// An attested menu click: bound to its target by the gate and by the reply, though it travels
// without an operation session where none exists.
TovikBridgeTypedOperation attestedMenuClick(const std::string& label) {
    return TovikBridgeTypedOperation{"Unexpected " + label + " response", label};
}

// A click in the background, pinned to the found application's generation whatever
// identifier the caller named it by.
template <typename ActionRequest>
ActionRequest pinnedMenuClick(const automation::ServiceApplicationInfo& application, const std::string& item) {
    if (!application.processStartIdentity)
        throw DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
            "The selected menu application has no stable process-generation identity.",
            "Refresh the application inventory before retrying.", std::nullopt, std::nullopt);
    const automation::ApplicationProcessIdentity identity{application.processIdentifier,
                                                          *application.processStartIdentity};
    return ActionRequest(automation::pinnedApplicationIdentifier(identity.processIdentifier), item, identity,
                         Outcome::Delivery::Mode::background);
}

// The older request: the application as given, with neither pin nor mode.
template <typename WireRequest> WireRequest unpinnedMenuClick(const std::string& appIdentifier, const std::string& item) {
    WireRequest request(appIdentifier, item, std::nullopt, Outcome::Delivery::Mode::background);
    request.deliveryMode.reset();
    return request;
}

} // namespace

automation::MenuStructure TovikBridgeClient::listMenus(const std::string& appIdentifier) {
    return TovikBridgeTypedOperation{"Unexpected menu list response"}.read<Response::MenuStructure>(
        *this, TovikBridgeRequest::listMenus(TovikBridgeMenuListRequest{appIdentifier}));
}

automation::MenuStructure TovikBridgeClient::listFrontmostMenus() {
    return TovikBridgeTypedOperation{"Unexpected menu list response"}.read<Response::MenuStructure>(
        *this, TovikBridgeRequest::listFrontmostMenus());
}

std::vector<automation::MenuExtraInfo> TovikBridgeClient::listMenuExtras() {
    return TovikBridgeTypedOperation{"Unexpected menu extras response"}.read<Response::MenuExtras>(
        *this, TovikBridgeRequest::listMenuExtras());
}

std::optional<platform::Rect> TovikBridgeClient::menuExtraOpenMenuFrame(const std::string& title,
                                                                        std::optional<std::int32_t> ownerPID) {
    return TovikBridgeTypedOperation{"Unexpected menu frame response"}.read<Response::Rect>(
        *this, TovikBridgeRequest::menuExtraOpenMenuFrame(TovikBridgeMenuExtraOpenRequest{title, ownerPID}));
}

std::vector<automation::MenuBarItemInfo> TovikBridgeClient::listMenuBarItems(bool includeRaw) {
    return TovikBridgeTypedOperation{"Unexpected menu bar response"}.read<Response::MenuBarItems>(
        *this, TovikBridgeRequest::listMenuBarItems(includeRaw));
}

bool TovikBridgeClient::isReceiptlessHost() const {
    return hasSuccessfulHandshake() && !operationAttestation();
}

void TovikBridgeClient::requireAttestedMenuResultTransport(const std::string& expectedResponse) {
    TovikBridgeTypedOperation::requireAttestingHost(*this, expectedResponse);
}

void TovikBridgeClient::clickMenuItem(const std::string& appIdentifier, const std::string& itemPath) {
    if (!isReceiptlessHost()) {
        clickMenuItemResult(appIdentifier, itemPath);
        return;
    }
    sendExpectOK(TovikBridgeRequest::clickMenuItem(unpinnedMenuClick<TovikBridgeMenuClickRequest>(appIdentifier, itemPath)),
                 std::nullopt);
}

UIAutomationActionResult<> TovikBridgeClient::clickMenuItemResult(const std::string& appIdentifier,
                                                                  const std::string& itemPath) {
    requireAttestedMenuResultTransport(menuItemClick);
    return clickMenuItemResult(pinnedMenuClick<automation::MenuItemActionRequest>(findApplication(appIdentifier), itemPath));
}

UIAutomationActionResult<> TovikBridgeClient::clickMenuItemResult(const automation::MenuItemActionRequest& request) {
    return attestedMenuClick(menuItemClick)
        .okResult(*this, TovikBridgeRequest::clickMenuItem(TovikBridgeMenuClickRequest(request)));
}

void TovikBridgeClient::clickMenuItemByName(const std::string& appIdentifier, const std::string& itemName) {
    if (!isReceiptlessHost()) {
        clickMenuItemByNameResult(appIdentifier, itemName);
        return;
    }
    sendExpectOK(TovikBridgeRequest::clickMenuItemByName(
                     unpinnedMenuClick<TovikBridgeMenuClickByNameRequest>(appIdentifier, itemName)),
                 std::nullopt);
}

UIAutomationActionResult<> TovikBridgeClient::clickMenuItemByNameResult(const std::string& appIdentifier,
                                                                        const std::string& itemName) {
    requireAttestedMenuResultTransport(namedMenuItemClick);
    return clickMenuItemByNameResult(
        pinnedMenuClick<automation::MenuItemByNameActionRequest>(findApplication(appIdentifier), itemName));
}

UIAutomationActionResult<>
TovikBridgeClient::clickMenuItemByNameResult(const automation::MenuItemByNameActionRequest& request) {
    return attestedMenuClick(namedMenuItemClick)
        .okResult(*this, TovikBridgeRequest::clickMenuItemByName(TovikBridgeMenuClickByNameRequest(request)));
}

void TovikBridgeClient::clickMenuExtra(const std::string& title) {
    if (!isReceiptlessHost()) {
        clickMenuExtraResult(title);
        return;
    }
    sendExpectOK(TovikBridgeRequest::clickMenuExtra(TovikBridgeMenuBarClickByNameRequest{title, std::nullopt}),
                 std::nullopt);
}

UIAutomationActionResult<> TovikBridgeClient::clickMenuExtraResult(const std::string& title) {
    return attestedMenuClick(menuExtraClick)
        .okResult(*this, TovikBridgeRequest::clickMenuExtra(TovikBridgeMenuBarClickByNameRequest{title, std::nullopt}));
}

} // namespace tovik::bridge
