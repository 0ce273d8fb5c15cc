/*
 * Gives each validation case one fixed sentence, with no value from the response in it.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionResponseValidationError.hpp"

namespace tovik::bridge {

std::optional<std::string> TovikBridgeAgentExecutionResponseValidationError::errorDescription() const {
    switch (case_) {
    case Case::inconsistentTerminalEvidence:
        return "Bridge Agent terminal evidence is incomplete or contradictory";
    case Case::invalidExecutionTraceEvidence:
        return "Bridge Agent execution trace is not derived from the exact retained stdout";
    }
    // Neither listed case gets here. With no default label, compilers can warn when a new case
    // lacks its sentence.
    return std::nullopt;
}

} // namespace tovik::bridge
