#pragma once

#include <string>

#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceResponse.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"

namespace tovik::bridge {

// Runs one agent execution for an authenticated peer and answers its trace.
class TovikBridgeAgentExecutionRunning {
public:
    virtual ~TovikBridgeAgentExecutionRunning() = default;

    virtual TovikBridgeAgentExecutionTraceResponse run(const TovikBridgeAgentExecutionTraceRequest& request,
                                                       const TovikBridgePeer& peer,
                                                       const std::string& servingSocketPath) = 0;
};

} // namespace tovik::bridge
