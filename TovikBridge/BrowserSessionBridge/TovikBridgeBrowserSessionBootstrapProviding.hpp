#pragma once

#include <optional>
#include <string>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserConnectionReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecuteRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecutionResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserStatus.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserSessionBootstrapContext.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::bridge {

// The host application's provider of scoped browser sessions, which owns them. The host holds at
// most one and calls it in the main domain only. A provider that offers less keeps the refusing
// defaults: they throw an operation-not-supported envelope, and discarding an authorisation does
// nothing.
class TovikBridgeBrowserSessionBootstrapProviding {
public:
    virtual ~TovikBridgeBrowserSessionBootstrapProviding() = default;

    // Bootstrap and the handoff capability of the handshake need true.
    virtual bool supportsBrowserSessionBootstrap() const = 0;
    // A return means the session exists; a throw fails the claim.
    virtual void bootstrapBrowserSession(const TovikBridgeBrowserSessionBootstrapContext& context) = 0;
    // The authorisation attached to a reserved handoff grant.
    virtual platform::UUID
    authorizeBrowserConnectionHandoff(const TovikBridgeBrowserConnectionReceipt& connectionReceipt);
    virtual void discardBrowserConnectionHandoffAuthorization(const platform::UUID& authorizationID);
    // Must be a canonical scoped-session status.
    virtual TovikBridgeBrowserStatus browserSessionStatus(const platform::UUID& sessionID,
                                                          const std::optional<std::string>& channel);
    virtual DesktopActionResult<TovikBridgeBrowserStatus>
    browserSessionConnect(const platform::UUID& sessionID, const std::optional<std::string>& channel,
                          const std::optional<std::string>& browserURL);
    virtual TovikBridgeBrowserExecutionResult
    browserSessionExecute(const platform::UUID& sessionID, const TovikBridgeBrowserExecuteRequest& request,
                          const TovikBridgeBrowserConnectionReceipt& expectedConnectionReceipt);
    virtual void disconnectBrowserSession(const platform::UUID& sessionID);
    // True when the session was released; false keeps its clean-up pending.
    virtual bool cleanUpBrowserSession(const platform::UUID& sessionID) = 0;
};

} // namespace tovik::bridge
