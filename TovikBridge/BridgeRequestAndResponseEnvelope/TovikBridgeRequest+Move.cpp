#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

#include "TovikBridge/AttestedOperationReceipts/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeProjectedActionRequest.hpp"

namespace tovik::bridge {

TovikBridgeRequest::TovikBridgeRequest(TovikBridgeRequest&& other) noexcept = default;
TovikBridgeRequest& TovikBridgeRequest::operator=(TovikBridgeRequest&& other) noexcept = default;

} // namespace tovik::bridge
