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

// What the host committed to for one run, published in the run root as
// "agent-execution-coordination.json" (canonical form) before the agent is released.
// Time stamps are milliseconds since 1970 from the real-time clock.
struct TovikBridgeAgentExecutionCoordinationReceipt {
    // 1
    std::int64_t version = 0;
    // 64 lower-case hexadecimal digits, fresh per run
    std::string challenge;
    TovikBridgeOperationProcessIdentity requestingPeer;
    TovikBridgeAgentExecutionProcessIdentity process;
    std::string bridgeSocketPath;
    std::string runRootPath;
    std::string coordinationReceiptPath;
    std::string acknowledgementPath;
    // <runRootPath>/agent-operation-receipts
    std::string operationReceiptDirectoryPath;
    // Over the task's UTF-8 bytes.
    std::string taskSHA256;
    std::int64_t maxSteps = 0;
    std::int64_t startTimeoutMilliseconds = 0;
    std::int64_t runTimeoutMilliseconds = 0;
    std::vector<std::string> arguments;
    std::string argumentsSHA256;
    // The policy values: only true, false, false, 0 and 3 are produced or accepted.
    bool backgroundOnly = false;
    bool allowForeground = false;
    bool shellAvailable = false;
    std::int64_t processCreationLimit = 0;
    std::int64_t environmentPolicyVersion = 0;
    // Ascending.
    std::vector<std::string> environmentKeys;
    std::string environmentSHA256;
    std::int64_t spawnedAt = 0;
    std::int64_t lockdownAcknowledgedAt = 0;
    std::int64_t publishedAt = 0;

    friend bool operator==(const TovikBridgeAgentExecutionCoordinationReceipt&,
                           const TovikBridgeAgentExecutionCoordinationReceipt&) = default;

    static constexpr std::string_view typeName = "TovikBridgeAgentExecutionCoordinationReceipt";
    void encode(platform::json::Encoder& encoder) const;
    // Every key is required; keys it does not name are ignored.
    static TovikBridgeAgentExecutionCoordinationReceipt decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
