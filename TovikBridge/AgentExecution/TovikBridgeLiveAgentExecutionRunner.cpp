#include "TovikBridge/AgentExecution/TovikBridgeLiveAgentExecutionRunner.hpp"

#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {

TovikBridgeAgentExecutionTraceResponse
TovikBridgeLiveAgentExecutionRunner::run(const TovikBridgeAgentExecutionTraceRequest&, const TovikBridgePeer&,
                                         const std::string&) {
    throw TovikBridgeAgentExecutionPreReleaseError::spawnFailed(
        "agent execution is not available on this host");
}

} // namespace tovik::bridge
