#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Bytes.hpp"

namespace tovik::bridge {

// What one reader kept of its stream.
struct TovikBridgeAgentExecutionPipeCapture {
    platform::Bytes bytes;
    // Data arrived after the readers were stopped, the combined limit cut a read, or reading was
    // stopped before end of file.
    bool truncated = false;
    // The error number of a failed read.
    std::optional<std::int32_t> readErrorCode;

    friend bool operator==(const TovikBridgeAgentExecutionPipeCapture&,
                           const TovikBridgeAgentExecutionPipeCapture&) = default;
};

} // namespace tovik::bridge
