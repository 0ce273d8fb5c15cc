#pragma once

#include <cstdint>
#include <optional>

#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionProcessDisposition.hpp"

namespace tovik::bridge {

// How the process wait saw the agent child end. `waitFailed` never carries an exit code or a
// signal; the others carry the exit code of a normal exit or the signal that ended the child.
struct TovikBridgeAgentExecutionTerminal {
    TovikBridgeAgentExecutionProcessDisposition disposition =
        TovikBridgeAgentExecutionProcessDisposition::waitFailed;
    std::optional<std::int32_t> exitCode;
    std::optional<std::int32_t> terminationSignal;
    // Milliseconds since 1970 on the wall clock when the observation ended; 0 when the clock
    // could not be read.
    std::int64_t endedAt = 0;

    friend bool operator==(const TovikBridgeAgentExecutionTerminal&,
                           const TovikBridgeAgentExecutionTerminal&) = default;
};

} // namespace tovik::bridge
