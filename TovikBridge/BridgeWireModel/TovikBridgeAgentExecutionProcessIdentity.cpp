/*
 * Writes and reads the agent's process identity as a JSON object with three required keys, the
 * first a nested identity record with its own coding.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionProcessIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeAgentExecutionProcessIdentity::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentity", processIdentity);
    object.encode("executablePath", executablePath);
    object.encode("executableSHA256", executableSHA256);
}

TovikBridgeAgentExecutionProcessIdentity
TovikBridgeAgentExecutionProcessIdentity::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // The values fill the struct in member order. The last two are both strings, so swapping them
    // would compile and silently exchange path and digest.
    return TovikBridgeAgentExecutionProcessIdentity{
        object.decode<TovikBridgeOperationProcessIdentity>("processIdentity"),
        object.decode<std::string>("executablePath"), object.decode<std::string>("executableSHA256")};
}

} // namespace tovik::bridge
