#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::bridge {

// The request activity of a daemon and when it will exit for idleness.
struct TovikDaemonActivityStatus {
    std::int64_t activeRequests = 0;
    std::optional<platform::Date> lastActivityAt;
    // Seconds.
    std::optional<double> idleTimeoutSeconds;
    std::optional<platform::Date> idleExitAt;

    static constexpr std::string_view typeName = "TovikDaemonActivityStatus";
    void encode(platform::json::Encoder& encoder) const;
    static TovikDaemonActivityStatus decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
