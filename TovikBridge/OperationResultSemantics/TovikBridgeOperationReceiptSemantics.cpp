#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"

#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge::TovikBridgeOperationReceiptSemantics {

void detail::mismatch(std::string phrase) {
    throw TovikBridgeOperationReceiptError::receiptMismatch(std::move(phrase));
}

std::optional<DesktopActionOutcome::Projection> outcome(const TovikBridgeResponse& response) {
    if (const auto* error = response.as<TovikBridgeResponse::Error>())
        return error->value.actionOutcome();
    if (const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>())
        return projected->value->outcome;
    return std::nullopt;
}

std::optional<TovikBridgeErrorEnvelope> errorEnvelope(const TovikBridgeResponse& response) {
    if (const auto* error = response.as<TovikBridgeResponse::Error>())
        return error->value;
    if (const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>())
        if (const auto* inner = projected->value->response.as<TovikBridgeResponse::Error>())
            return inner->value;
    return std::nullopt;
}

} // namespace tovik::bridge::TovikBridgeOperationReceiptSemantics
