#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserSessionBootstrapProviding.hpp"

#include <string>

#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace {

[[noreturn]] void refuseBrowserSessionProviding(std::string message) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported, std::move(message));
}

} // namespace

platform::UUID TovikBridgeBrowserSessionBootstrapProviding::authorizeBrowserConnectionHandoff(
    const TovikBridgeBrowserConnectionReceipt&) {
    refuseBrowserSessionProviding("This Bridge provider cannot authorize an epoch-bound browser handoff");
}

void TovikBridgeBrowserSessionBootstrapProviding::discardBrowserConnectionHandoffAuthorization(
    const platform::UUID&) {}

TovikBridgeBrowserStatus
TovikBridgeBrowserSessionBootstrapProviding::browserSessionStatus(const platform::UUID&,
                                                                  const std::optional<std::string>&) {
    refuseBrowserSessionProviding("This Bridge provider does not implement scoped browser status");
}

DesktopActionResult<TovikBridgeBrowserStatus>
TovikBridgeBrowserSessionBootstrapProviding::browserSessionConnect(const platform::UUID&,
                                                                   const std::optional<std::string>&,
                                                                   const std::optional<std::string>&) {
    refuseBrowserSessionProviding("This Bridge provider does not implement scoped browser connect");
}

TovikBridgeBrowserExecutionResult TovikBridgeBrowserSessionBootstrapProviding::browserSessionExecute(
    const platform::UUID&, const TovikBridgeBrowserExecuteRequest&,
    const TovikBridgeBrowserConnectionReceipt&) {
    refuseBrowserSessionProviding("This Bridge provider does not implement scoped browser execution");
}

void TovikBridgeBrowserSessionBootstrapProviding::disconnectBrowserSession(const platform::UUID&) {
    refuseBrowserSessionProviding("This Bridge provider does not implement scoped browser disconnect");
}

} // namespace tovik::bridge
