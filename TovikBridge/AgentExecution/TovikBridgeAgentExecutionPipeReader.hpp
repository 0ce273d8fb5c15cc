#pragma once

#include "Platform/Core/Files/UniqueFd.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeCapture.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeControl.hpp"

namespace tovik::bridge {

// Reads one output pipe of the agent child, waiting at most 50 ms at a time so it sees the
// control's order to stop. Never throws.
class TovikBridgeAgentExecutionPipeReader {
public:
    static constexpr std::int64_t readBufferBytes = 65'536;
    static constexpr std::int32_t pollMilliseconds = 50;

    TovikBridgeAgentExecutionPipeReader() = delete;

    // Reads the pipe to its end, a read error, the combined limit or the order to stop; always
    // closes the descriptor and counts itself as finished in the control.
    static TovikBridgeAgentExecutionPipeCapture read(platform::fs::UniqueFd descriptor,
                                                     TovikBridgeAgentExecutionPipeControl& control);
};

} // namespace tovik::bridge
