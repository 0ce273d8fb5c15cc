#pragma once

#include <string>

#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

// The host's refusal of a request before it asked anything of the desktop (a capability the host
// lacks, a request that contradicts itself): refused, nothing sent, safe to retry, the reason
// following `code`. Every refusal a handler raises before it calls a service is this one, so that
// the terminal response, which tells an error without an outcome of a desktop-changing request as
// one that may have landed, never turns it into a possible landing.
TovikBridgeErrorEnvelope hostRefusalBeforeDispatch(TovikBridgeErrorCode code, std::string message);

} // namespace tovik::bridge
