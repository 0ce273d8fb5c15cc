#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

namespace {

const TovikBridgeTypedOperation literalInsertOperation{"Unexpected literal insertion response"};

} // namespace

automation::LiteralInsertResult TovikBridgeClient::literalInsert(const std::string& snapshot,
                                                                 const std::string& text) {
    return literalInsertResult(
        literalInsertOperation
            .send(*this, TovikBridgeRequest::literalInsert(TovikBridgeLiteralInsertRequest{snapshot, text}))
            .response);
}

automation::LiteralInsertResult TovikBridgeClient::literalInsertResult(const TovikBridgeResponse& response) {
    if (const auto* inserted = response.as<TovikBridgeResponse::LiteralInsert>())
        return inserted->value;
    if (response.is<TovikBridgeResponse::Error>())
        literalInsertOperation.throwFailedReply(response, true);
    // The host answered a mutating request: whatever it sent instead of its result, the text may
    // already be in the control.
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                   "Unexpected literal insertion response", std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, true);
}

} // namespace tovik::bridge
