/*
 * Defaults both moves where the two wrapper payload types are complete; as they are noexcept, an
 * exception escaping a member's move would end the program.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"

namespace tovik::bridge {

TovikBridgeRequest::TovikBridgeRequest(TovikBridgeRequest&& other) noexcept = default;
TovikBridgeRequest& TovikBridgeRequest::operator=(TovikBridgeRequest&& other) noexcept = default;

} // namespace tovik::bridge
