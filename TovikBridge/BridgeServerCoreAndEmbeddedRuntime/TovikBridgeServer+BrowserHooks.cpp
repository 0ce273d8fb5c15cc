#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

std::optional<platform::UUID> TovikBridgeServer::browserHandoffReservationID(const TovikBridgeRequest&,
                                                                             const platform::UUID&) {
    // A connect that asks for a handoff cannot be read yet, so none reserves one.
    return std::nullopt;
}

void TovikBridgeServer::abandonBrowserHandoffReservation(const std::optional<platform::UUID>&) {}

TovikBridgeBrowserConnectionReceipt TovikBridgeServer::validatedBrowserExecutionReceipt(
    const TovikBridgeBrowserExecuteRequest&) {
    throw DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
        "Browser execution requires one complete existing-connection-only receipt.",
        "Refresh browser status and bind the request to its exact connection before retrying.", std::nullopt,
        std::nullopt);
}

void TovikBridgeServer::validateBrowserSessionRequest(const TovikBridgeRequest&) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                   "Scoped browser request is incomplete or mixes root and session authority",
                                   std::nullopt, std::nullopt, std::nullopt, "browser_session:invalid");
}

} // namespace tovik::bridge
