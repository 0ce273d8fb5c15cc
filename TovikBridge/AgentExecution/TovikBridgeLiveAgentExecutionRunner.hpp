#pragma once

#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionRunning.hpp"

namespace tovik::bridge {

// The runner of a serving host. This host cannot start a suspended agent process yet, so every
// run ends before release and nothing of the agent's work runs.
class TovikBridgeLiveAgentExecutionRunner final : public TovikBridgeAgentExecutionRunning {
public:
    TovikBridgeAgentExecutionTraceResponse run(const TovikBridgeAgentExecutionTraceRequest& request,
                                               const TovikBridgePeer& peer,
                                               const std::string& servingSocketPath) override;
};

} // namespace tovik::bridge
