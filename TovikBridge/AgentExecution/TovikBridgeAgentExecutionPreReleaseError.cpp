/*
 * Renders the failure as one readable sentence, with the spawn's own detail after a fixed prefix.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {

std::optional<std::string> TovikBridgeAgentExecutionPreReleaseError::errorDescription() const {
    return visit([](const SpawnFailed& c) { return "Suspended Bridge Agent spawn failed: " + c.detail; });
}

} // namespace tovik::bridge
