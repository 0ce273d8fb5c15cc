#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionProcessIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"

namespace tovik::bridge {

// What the agent writes back as "agent-execution-ack.json" before it is released: the host's
// challenge and commitments echoed, and the digest of the exact receipt bytes it read. This
// is the contract with the agent program.
struct TovikBridgeAgentExecutionAcknowledgement {
    // 1
    std::int64_t version = 0;
    std::string challenge;
    // Over the exact receipt bytes the agent read.
    std::string coordinationReceiptSHA256;
    TovikBridgeOperationProcessIdentity requestingPeer;
    TovikBridgeAgentExecutionProcessIdentity process;
    std::string taskSHA256;
    std::string argumentsSHA256;
    std::string environmentSHA256;
    std::int64_t acknowledgedAt = 0;

    friend bool operator==(const TovikBridgeAgentExecutionAcknowledgement&,
                           const TovikBridgeAgentExecutionAcknowledgement&) = default;

    static constexpr std::string_view typeName = "TovikBridgeAgentExecutionAcknowledgement";
    void encode(platform::json::Encoder& encoder) const;
    // Every key is required; keys it does not name are ignored.
    static TovikBridgeAgentExecutionAcknowledgement decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
