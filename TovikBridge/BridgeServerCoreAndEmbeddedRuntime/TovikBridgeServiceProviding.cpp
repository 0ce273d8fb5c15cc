/*
 * Supplies the fallback behaviour of a provider without browser support. Browser calls end in a
 * throw: a TovikBridgeErrorEnvelope with operationNotSupported, or a DesktopActionFailure when
 * execution is tied to a receipt. The two-argument connect is the exception, since without an
 * endpoint it forwards to the virtual one-argument connect.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProviding.hpp"

#include "TovikAutomationKit/AutomationVocabulary/EngineAwareScreenCaptureServiceProtocol.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

namespace {

[[noreturn]] void refuseBrowser(std::string message) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported, std::move(message));
}

[[noreturn]] void refuseBrowserMCP() { refuseBrowser("Browser MCP is not supported by this bridge host"); }

} // namespace

// The answer follows the dynamic type of the object screenCapture() returns. A null service gives
// false too, because casting a null shared_ptr yields null.
bool TovikBridgeServiceProviding::supportsDesktopObservationCaptureEngine() const {
    return std::dynamic_pointer_cast<automation::EngineAwareScreenCaptureServiceProtocol>(screenCapture()) != nullptr;
}

TovikBridgeBrowserStatus TovikBridgeServiceProviding::browserStatus(const std::optional<std::string>&) {
    refuseBrowserMCP();
}

TovikBridgeBrowserStatus TovikBridgeServiceProviding::browserConnect(const std::optional<std::string>&) {
    refuseBrowserMCP();
}

TovikBridgeBrowserStatus
TovikBridgeServiceProviding::browserConnect(const std::optional<std::string>& channel,
                                            const std::optional<std::string>& browserURL) {
    // Refused before connecting, since the one-argument call has no parameter for the endpoint and
    // would silently drop it.
    if (browserURL)
        refuseBrowser("This bridge host cannot carry an exact browser endpoint");
    // Dispatches virtually, so a provider that overrides just the one-argument connect is reached
    // from here as well.
    return browserConnect(channel);
}

void TovikBridgeServiceProviding::browserDisconnect() { refuseBrowserMCP(); }

TovikBridgeBrowserToolResponse TovikBridgeServiceProviding::browserExecute(const TovikBridgeBrowserExecuteRequest&) {
    refuseBrowserMCP();
}

TovikBridgeBrowserExecutionResult TovikBridgeServiceProviding::browserExecute(
    const TovikBridgeBrowserExecuteRequest&, const TovikBridgeBrowserConnectionReceipt&) {
    throw DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
        "This Bridge browser provider cannot bind execution to an exact connection receipt.",
        "Update the runtime host before retrying target-attested browser execution.", std::nullopt, std::nullopt);
}

} // namespace tovik::bridge
