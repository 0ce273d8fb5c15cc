#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuStructure.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"

namespace zef::client {

// The bridge calls of one `menus` run, each its own connection to the host, and what the most
// recent verified receipt attested. The command sees the host only through these.
class MenuBridge {
public:
    virtual ~MenuBridge() = default;

    virtual tovik::automation::DesktopTargetPlanning::Inventory<tovik::automation::ServiceApplicationInfo>
    listApplicationMutationInventory() = 0;
    virtual tovik::automation::MenuStructure listMenus(const std::string& appIdentifier) = 0;
    // The operation named by the most recent verified receipt; nothing when there is none.
    virtual std::optional<tovik::bridge::TovikBridgeOperation> lastReceiptOperation() const = 0;
};

// The calls made through one negotiated bridge client, unchanged.
class MenuBridgeClient final : public MenuBridge {
public:
    explicit MenuBridgeClient(tovik::bridge::TovikBridgeClient& client) : client_(client) {}

    tovik::automation::DesktopTargetPlanning::Inventory<tovik::automation::ServiceApplicationInfo>
    listApplicationMutationInventory() override {
        return client_.listApplicationMutationInventory();
    }
    tovik::automation::MenuStructure listMenus(const std::string& appIdentifier) override {
        return client_.listMenus(appIdentifier);
    }
    std::optional<tovik::bridge::TovikBridgeOperation> lastReceiptOperation() const override {
        const auto receipt = client_.lastOperationReceipt();
        if (!receipt)
            return std::nullopt;
        return receipt->payload.operation();
    }

private:
    tovik::bridge::TovikBridgeClient& client_;
};

} // namespace zef::client
