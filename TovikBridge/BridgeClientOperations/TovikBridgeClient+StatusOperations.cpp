/*
 * Reads the host's permissions and daemon status, asks for the post-event permission, and stops
 * the daemon. The two stop calls send different requests but decode the answer through one shared
 * helper.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

using Response = TovikBridgeResponse;

automation::PermissionsStatus TovikBridgeClient::permissionsStatus() {
    return TovikBridgeTypedOperation{"Unexpected permissions response"}.read<Response::PermissionsStatus>(
        *this, TovikBridgeRequest::permissionsStatus());
}

bool TovikBridgeClient::requestPostEventPermission() {
    return TovikBridgeTypedOperation{"Unexpected permission request response"}.read<Response::Bool>(
        *this, TovikBridgeRequest::requestPostEventPermission());
}

TovikDaemonStatus TovikBridgeClient::daemonStatus() {
    return TovikBridgeTypedOperation{"Unexpected daemon status response"}.read<Response::DaemonStatus>(
        *this, TovikBridgeRequest::daemonStatus());
}

bool TovikBridgeClient::daemonStop() {
    return decodeDaemonStopResponse(TovikBridgeTypedOperation{"Unexpected daemon stop response"}
                                        .send(*this, TovikBridgeRequest::daemonStop())
                                        .response);
}

// The expected PID travels inside the request and nothing is compared on this side, so it is the
// host that decides whether it is the daemon meant.
bool TovikBridgeClient::daemonStop(std::int32_t expectedPID) {
    return decodeDaemonStopResponse(TovikBridgeTypedOperation{"Unexpected daemon stop response"}
                                        .send(*this, TovikBridgeRequest::daemonStopIf(TovikBridgeDaemonStopRequest{expectedPID}))
                                        .response);
}

// A false answer is returned as a normal result, not thrown. Any other response kind, an error
// included, goes to throwFailedReply, which must not return because no value follows it.
bool TovikBridgeClient::decodeDaemonStopResponse(const TovikBridgeResponse& response) {
    if (const auto* answer = response.as<Response::Bool>())
        return answer->value;
    TovikBridgeTypedOperation{"Unexpected daemon stop response"}.throwFailedReply(response, false);
}

} // namespace tovik::bridge
