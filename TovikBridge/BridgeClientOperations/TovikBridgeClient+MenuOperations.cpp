#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationActivationRequest.hpp"
#include "TovikAutomationKit/AccessibilityReading/MenuBarItemSelector.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {

using automation::UIAutomationActionResult;
using Outcome = DesktopActionOutcome;
using Response = TovikBridgeResponse;

namespace {

const std::string menuItemClick = "menu item click";
const std::string namedMenuItemClick = "named menu item click";
const std::string menuExtraClick = "menu extra click";
const std::string namedMenuBarClick = "named menu bar click";
const std::string indexedMenuBarClick = "indexed menu bar click";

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
            FreshObservationHint::applicationsChanged(), std::nullopt, std::nullopt);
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

DesktopActionFailure menuBarSelectionRefusal(Outcome::RefusalReason reason, std::string message,
                                             std::string hint,
                                             std::optional<std::string> causeDescription = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge, reason, std::move(message),
                                                    std::move(hint), std::move(causeDescription),
                                                    std::nullopt);
}

std::optional<automation::ClickResult> menuBarClickResult(const TovikBridgeResponse& response) {
    if (const auto* click = response.as<Response::ClickResult>())
        return click->value;
    return std::nullopt;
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
    return clickMenuItemResult(
        pinnedMenuClick<automation::MenuItemActionRequest>(namedApplication(appIdentifier), itemPath));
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
        pinnedMenuClick<automation::MenuItemByNameActionRequest>(namedApplication(appIdentifier), itemName));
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

automation::ClickResult TovikBridgeClient::legacyMenuBarClick(const TovikBridgeRequest& request,
                                                              const std::string& expectedResponse) {
    return TovikBridgeTypedOperation{"Unexpected " + expectedResponse + " response"}
        .read<Response::ClickResult>(*this, request);
}

automation::ClickResult TovikBridgeClient::clickMenuBarItem(const std::string& named) {
    if (!isReceiptlessHost())
        return clickMenuBarItemResult(named).payload;
    return legacyMenuBarClick(
        TovikBridgeRequest::clickMenuBarItemNamed(TovikBridgeMenuBarClickByNameRequest{named, std::nullopt}),
        namedMenuBarClick);
}

automation::ClickResult TovikBridgeClient::clickMenuBarItem(std::int64_t at) {
    if (!isReceiptlessHost())
        return clickMenuBarItemResult(at).payload;
    return legacyMenuBarClick(
        TovikBridgeRequest::clickMenuBarItemIndex(TovikBridgeMenuBarClickByIndexRequest{at, std::nullopt}),
        indexedMenuBarClick);
}

UIAutomationActionResult<automation::ClickResult>
TovikBridgeClient::clickMenuBarItemResult(const std::string& named) {
    requireAttestedMenuResultTransport(namedMenuBarClick);
    const auto items = listMenuBarItems(true);
    const auto selection = resolveMenuBarSelection(named, items);
    const auto& evidence = selection.candidate.value.selectionEvidence;
    if (!evidence)
        throw menuBarSelectionRefusal(
            Outcome::RefusalReason::targetUnavailable,
            "The selected menu bar item has no exact leaf evidence.",
            "Refresh the menu bar inventory and update the Bridge host before retrying.");
    // Restated for this selector: the host compares the leaf, and reports how it was chosen.
    return clickMenuBarItemResult(automation::MenuBarItemActionRequest(
        named, evidence->selecting(selection.normalizedSelector, selection.matchKind, 1, false)));
}

UIAutomationActionResult<automation::ClickResult> TovikBridgeClient::clickMenuBarItemResult(std::int64_t at) {
    requireAttestedMenuResultTransport(indexedMenuBarClick);
    const auto items = listMenuBarItems(true);
    const std::string index = platform::text::describe(at);
    std::optional<automation::DeterministicDesktopLeafSelector::Selection<automation::MenuBarItemInfo>>
        selection;
    try {
        selection = automation::MenuBarItemSelector::select(at, items);
    } catch (const platform::Error& error) {
        throw menuBarSelectionRefusal(Outcome::RefusalReason::targetUnavailable,
                                      "Menu bar item index " + index + " is no longer present.",
                                      "Refresh the menu bar inventory before retrying.",
                                      error.localizedDescription());
    }
    const auto& evidence = selection->candidate.value.selectionEvidence;
    if (!evidence)
        throw menuBarSelectionRefusal(
            Outcome::RefusalReason::targetUnavailable,
            "Menu bar item index " + index + " has no exact leaf evidence.",
            "Refresh the menu bar inventory and update the Bridge host before retrying.");
    return clickMenuBarItemResult(automation::MenuBarItemActionRequest(at, *evidence));
}

UIAutomationActionResult<automation::ClickResult>
TovikBridgeClient::clickMenuBarItemResult(const automation::MenuBarItemActionRequest& request) {
    if (request.name())
        return attestedMenuClick(namedMenuBarClick)
            .result<automation::ClickResult>(
                *this,
                TovikBridgeRequest::clickMenuBarItemNamed(
                    TovikBridgeMenuBarClickByNameRequest{*request.name(), request.expectedLeafEvidence()}),
                menuBarClickResult);
    if (!request.index())
        throw TovikError::invalidInput("Menu bar action request has no selector");
    return attestedMenuClick(indexedMenuBarClick)
        .result<automation::ClickResult>(
            *this,
            TovikBridgeRequest::clickMenuBarItemIndex(
                TovikBridgeMenuBarClickByIndexRequest{*request.index(), request.expectedLeafEvidence()}),
            menuBarClickResult);
}

automation::DeterministicDesktopLeafSelector::Selection<automation::MenuBarItemInfo>
TovikBridgeClient::resolveMenuBarSelection(const std::string& named,
                                           const std::vector<automation::MenuBarItemInfo>& items) {
    try {
        return automation::MenuBarItemSelector::select(named, items);
    } catch (const automation::DesktopLeafSelectionError& error) {
        const auto reason = error.kind() == automation::DesktopLeafSelectionError::Kind::ambiguous
                                ? Outcome::RefusalReason::invalidRequest
                                : Outcome::RefusalReason::targetUnavailable;
        throw menuBarSelectionRefusal(reason, error.localizedDescription(),
                                      "Use an exact current status-item name or list index.");
    }
}

} // namespace tovik::bridge
