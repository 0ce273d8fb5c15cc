#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Stop the daemon only if it is the process with this id (request case `daemonStopIf`).
struct TovikBridgeDaemonStopRequest {
    std::int32_t expectedPID = 0;

    static constexpr std::string_view typeName = "TovikBridgeDaemonStopRequest";
    void encode(platform::json::Encoder& encoder) const;
    // "expectedPID" is required.
    static TovikBridgeDaemonStopRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
