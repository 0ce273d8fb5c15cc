#pragma once

#include <optional>

#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionOutputDisposition.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeJSONValue.hpp"

namespace tovik::bridge {

// The judgement of one standard output: the trace is present only with
// `validatedExecutionTrace`.
struct TovikBridgeAgentExecutionExtractedOutput {
    TovikBridgeAgentExecutionOutputDisposition disposition =
        TovikBridgeAgentExecutionOutputDisposition::emptyOutput;
    std::optional<TovikBridgeJSONValue> executionTrace;

    friend bool operator==(const TovikBridgeAgentExecutionExtractedOutput&,
                           const TovikBridgeAgentExecutionExtractedOutput&) = default;
};

} // namespace tovik::bridge
