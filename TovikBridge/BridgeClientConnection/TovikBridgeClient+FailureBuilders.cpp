#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

namespace tovik::bridge {

namespace {

using Outcome = DesktopActionOutcome;

std::string named(TovikBridgeOperation operation) {
    return std::string(platform::rawValue(operation));
}

} // namespace

DesktopActionFailure TovikBridgeClient::preTransportRequestCancelledFailure(TovikBridgeOperation operation) {
    return DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge, Outcome::RefusalReason::requestCancelled,
                                                    "Bridge cancelled " + named(operation) + " before dispatch.",
                                                    std::nullopt, std::nullopt, std::nullopt);
}

DesktopActionFailure TovikBridgeClient::preTransportSessionUnavailableFailure(TovikBridgeOperation operation,
                                                                              const std::exception_ptr& cause) {
    return DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::bridge, Outcome::RefusalReason::transportSessionUnavailable,
        "Bridge could not establish an operation session before " + named(operation) + " dispatch.",
        "Establish a fresh Bridge handshake before retrying.", platform::localizedDescriptionOf(cause), std::nullopt);
}

TovikBridgeErrorEnvelope TovikBridgeClient::busyHostRefusal(const TovikBridgeErrorEnvelope& hostAnswer) const {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy,
                                    "Bridge host at " + socketPath_ +
                                        " is busy: it had no free connection and read nothing of the request; "
                                        "retrying later is safe",
                                    hostAnswer.message() + ". " + hostAnswer.details().value_or(""));
}

DesktopActionFailure TovikBridgeClient::busyHostActionRefusal(TovikBridgeOperation operation,
                                                              const TovikBridgeErrorEnvelope& hostAnswer) const {
    return DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::bridge, Outcome::RefusalReason::transportSessionUnavailable,
        "Bridge host at " + socketPath_ + " is busy: it had no free connection and read nothing of " +
            named(operation) + ", which was not dispatched.",
        "Retry the request; the host refused it before reading it.",
        hostAnswer.message() + ". " + hostAnswer.details().value_or(""), std::nullopt);
}

DesktopActionFailure TovikBridgeClient::responseLostFailure(TovikBridgeOperation operation,
                                                            std::string causeDescription,
                                                            const std::optional<platform::UUID>& requestID) {
    std::string message = "Bridge response was lost after " + named(operation) +
                          " was dispatched; outcome is indeterminate; do not retry";
    if (requestID) message += "; request_id=" + platform::text::lowercased(requestID->uuidString());
    return DesktopActionFailure::indeterminate(Outcome::Route::bridge, std::nullopt,
                                               Outcome::IndeterminateEvidence::responseLost, std::nullopt,
                                               std::move(message), "Observe the target before retrying this operation.",
                                               std::move(causeDescription));
}

std::string TovikBridgeClient::receiptValidationFailureDescription(const std::exception_ptr& error,
                                                                   const std::optional<std::string>& contextHostBuild) {
    const std::string hostBuild = contextHostBuild && !contextHostBuild->empty() ? *contextHostBuild : "unknown";
    return "Bridge operation receipt validation failed: " + platform::localizedDescriptionOf(error) + "; host build " +
           hostBuild + "; client build " + TovikBridgeConstants::buildIdentifier();
}

} // namespace tovik::bridge
