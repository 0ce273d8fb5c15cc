#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// What an authenticated peer asks of one supervised agent run. Decoding checks no range:
// the runner and the response's validation judge the values.
struct TovikBridgeAgentExecutionTraceRequest {
    // Not empty, not starting with "-", at most maximumTaskBytes, no NUL.
    std::string task;
    // 1 to 100.
    std::int64_t maxSteps = 0;
    // Absolute paths the requester prepared.
    std::string runRootPath;
    std::string coordinationReceiptPath;
    std::string acknowledgementPath;
    // From the spawn to the acknowledgement, 1 to 120000.
    std::int64_t startTimeoutMilliseconds = 0;
    // The released run, 1 to 7200000.
    std::int64_t runTimeoutMilliseconds = 0;

    friend bool operator==(const TovikBridgeAgentExecutionTraceRequest&,
                           const TovikBridgeAgentExecutionTraceRequest&) = default;

    static constexpr std::string_view typeName = "TovikBridgeAgentExecutionTraceRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeAgentExecutionTraceRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
