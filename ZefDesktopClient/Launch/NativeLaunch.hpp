#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationLaunchRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"
#include "ZefDesktopClient/Launch/LaunchReply.hpp"

namespace zef::client {

// The bridge calls of one `launch` or `open` run, each its own connection to the host. Each
// receipt is read right after the call it attests.
class LaunchBridge {
public:
    virtual ~LaunchBridge() = default;
    virtual void listApplicationMutationInventory() = 0;
    virtual tovik::DesktopActionResult<tovik::automation::ServiceApplicationInfo>
    launchApplicationResult(const tovik::automation::ApplicationLaunchRequest& request) = 0;
    virtual std::optional<tovik::bridge::TovikBridgeOperationReceipt> lastOperationReceipt() = 0;
};

// The bridge client itself.
class LaunchBridgeClient final : public LaunchBridge {
public:
    explicit LaunchBridgeClient(tovik::bridge::TovikBridgeClient& client) : client_(client) {}
    void listApplicationMutationInventory() override { (void)client_.listApplicationMutationInventory(); }
    tovik::DesktopActionResult<tovik::automation::ServiceApplicationInfo>
    launchApplicationResult(const tovik::automation::ApplicationLaunchRequest& request) override {
        return client_.launchApplicationResult(request);
    }
    std::optional<tovik::bridge::TovikBridgeOperationReceipt> lastOperationReceipt() override {
        return client_.lastOperationReceipt();
    }

private:
    tovik::bridge::TovikBridgeClient& client_;
};

// One run of `launch` (`opensItem` false) or `open`: the request `read` returns is checked
// against the handshake and the session's lock, proven attestable by an inventory receipt, sent,
// and believed only when its own receipt names the launch, its outcome and its process. Every
// refusal and failure is a reply.
LaunchReply performLaunch(LaunchBridge& bridge, const tovik::bridge::TovikBridgeHandshakeResponse& handshake,
                          bool opensItem,
                          const std::function<tovik::automation::ApplicationLaunchRequest()>& read);

// The command for a request already read (`readLaunch`): the bridge client, the encoded reply.
std::string nativeLaunch(tovik::bridge::TovikBridgeClient& client,
                         const tovik::bridge::TovikBridgeHandshakeResponse& handshake, bool opensItem,
                         const tovik::automation::ApplicationLaunchRequest& request);

// The reply to a request read whole that asks for no launch or opening this client makes (its
// LaunchError), which needs no host: refused, nothing sent.
LaunchReply launchRequestRefusal(bool opensItem, const std::exception_ptr& error);

} // namespace zef::client
