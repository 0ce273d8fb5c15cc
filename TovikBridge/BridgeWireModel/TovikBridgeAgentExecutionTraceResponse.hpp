#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionByteEvidence.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionOutputDisposition.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionProcessDisposition.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionProcessIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeJSONValue.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"

namespace tovik::bridge {

// Everything the host committed to and observed in one agent run. Trusted only once
// `validate` has proved it against the request that was sent.
struct TovikBridgeAgentExecutionTraceResponse {
    // 1
    std::int64_t version = 0;
    TovikBridgeAgentExecutionProcessIdentity process;
    TovikBridgeOperationProcessIdentity requestingPeer;
    std::string bridgeSocketPath;
    std::string runRootPath;
    std::string coordinationReceiptPath;
    std::string acknowledgementPath;
    std::string operationReceiptDirectoryPath;
    std::string taskSHA256;
    std::int64_t maxSteps = 0;
    std::int64_t startTimeoutMilliseconds = 0;
    std::int64_t runTimeoutMilliseconds = 0;
    std::vector<std::string> arguments;
    std::string argumentsSHA256;
    bool backgroundOnly = false;
    bool allowForeground = false;
    bool shellAvailable = false;
    std::int64_t processCreationLimit = 0;
    std::int64_t environmentPolicyVersion = 0;
    std::vector<std::string> environmentKeys;
    std::string environmentSHA256;
    TovikBridgeAgentExecutionByteEvidence stdout;
    TovikBridgeAgentExecutionByteEvidence stderr;
    TovikBridgeAgentExecutionByteEvidence coordinationReceipt;
    TovikBridgeAgentExecutionByteEvidence acknowledgement;
    TovikBridgeAgentExecutionProcessDisposition processDisposition =
        TovikBridgeAgentExecutionProcessDisposition::waitFailed;
    TovikBridgeAgentExecutionOutputDisposition outputDisposition =
        TovikBridgeAgentExecutionOutputDisposition::streamCaptureFailed;
    // Absent, missing and null alike; so a null trace cannot be carried.
    std::optional<TovikBridgeJSONValue> executionTrace;
    std::optional<std::int32_t> exitCode;
    std::optional<std::int32_t> terminationSignal;
    // Milliseconds since 1970 from the real-time clock.
    std::int64_t spawnedAt = 0;
    std::int64_t lockdownAcknowledgedAt = 0;
    std::int64_t coordinationReceiptPublishedAt = 0;
    std::int64_t acknowledgedAt = 0;
    std::int64_t releasedAt = 0;
    std::int64_t terminalObservationEndedAt = 0;

    friend bool operator==(const TovikBridgeAgentExecutionTraceResponse&,
                           const TovikBridgeAgentExecutionTraceResponse&) = default;

    // The proof: every digest recomputed from the request and the carried bytes, the receipt and
    // acknowledgement decoded from their exact bytes and cross-checked, the end of the process
    // consistent and the trace extracted again from the retained standard output. A pure
    // function of the two records. Throws TovikBridgeAgentExecutionResponseValidationError, or
    // the decoder's error for receipt or acknowledgement bytes that do not decode.
    void validate(const TovikBridgeAgentExecutionTraceRequest& request) const;

    static constexpr std::string_view typeName = "TovikBridgeAgentExecutionTraceResponse";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeAgentExecutionTraceResponse decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
