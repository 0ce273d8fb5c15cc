#pragma once

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeHandledResponse.hpp"

namespace tovik::bridge {

// The thirteen dialog operations of `server`, in the main domain, against its dialog service,
// once the peer and the operation are admitted. The loosely named mutations cannot name their
// target before they act, so under attested semantics they are refused before the dialog is
// touched; the exact ones are answered only once their outcome and target are proven. Service
// errors pass unchanged; a host without a dialog service refuses before dispatch; any other
// operation is an invalid request.
TovikBridgeHandledResponse handleDialogRequest(const TovikBridgeServer& server,
                                               const TovikBridgeRequest& request);

} // namespace tovik::bridge
