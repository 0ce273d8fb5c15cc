/*
 * Builds an agent child's environment from an empty map, so a host variable reaches the child only
 * by being named in the allowlist. The fixed search path goes in first, then the allowlisted host
 * values, then the per-run descriptors, challenge and limits. The name list and the digest are
 * both derived from the finished map, so they describe the same set of variables. The printer
 * reads those two and never touches the map.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionEnvironment.hpp"

#include <ostream>

#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {

TovikBridgeAgentExecutionEnvironment TovikBridgeAgentExecutionEnvironment::make(
    const std::string& operationReceiptDirectoryPath, std::int32_t releaseGateDescriptor,
    std::int32_t lockdownReadinessDescriptor, const std::string& releaseChallenge,
    const std::map<std::string, std::string>& source) {
    std::map<std::string, std::string> environment;
    environment.emplace("PATH", fixedPath);
    for (const std::string_view name : copiedNames) {
        const auto found = source.find(std::string(name));
        // A name the host lacks stays absent instead of becoming an empty string; a name present
        // with an empty value is copied as empty.
        if (found == source.end())
            continue;
        // An environment string ends at its first NUL, so the child would see a shorter value than
        // the one the digest covers.
        if (found->second.find('\0') != std::string::npos)
            throw TovikBridgeAgentExecutionPreReleaseError::invalidRequest(
                "allowlisted environment value contains NUL");
        environment.emplace(found->first, found->second);
    }
    environment.emplace("TOVIK_OPERATION_RECEIPT_DIRECTORY", operationReceiptDirectoryPath);
    environment.emplace("TOVIK_AGENT_EXECUTION_GATE_FD", std::to_string(releaseGateDescriptor));
    environment.emplace("TOVIK_AGENT_EXECUTION_GATE_CHALLENGE", releaseChallenge);
    environment.emplace("TOVIK_AGENT_EXECUTION_LOCKDOWN_FD", std::to_string(lockdownReadinessDescriptor));
    environment.emplace("TOVIK_AGENT_EXECUTION_PROCESS_LIMIT", "0");

    // A std::map orders its keys by byte, which is the names' order.
    std::vector<std::string> names;
    names.reserve(environment.size());
    for (const auto& entry : environment)
        names.push_back(entry.first);
    // Must follow the last insertion and precede the move of the map in the return, since the
    // digest commits to names and values together.
    std::string digest = TovikBridgeOperationReceiptCoding::sha256(
        TovikBridgeAgentExecutionCoding::canonicalData(environment));
    return TovikBridgeAgentExecutionEnvironment{currentPolicyVersion, std::move(environment),
                                                std::move(names), std::move(digest)};
}

void PrintTo(const TovikBridgeAgentExecutionEnvironment& environment, std::ostream* out) {
    *out << "environment policy " << environment.policyVersion << " {";
    for (const std::string& name : environment.names)
        *out << ' ' << name;
    *out << " } " << environment.environmentSHA256;
}

} // namespace tovik::bridge
