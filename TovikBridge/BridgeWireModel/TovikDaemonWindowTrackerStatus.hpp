/*
 * Declares the record in which a daemon reports its window tracker, coded with three required
 * integers and two optional dates.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::bridge {

// The window tracker of a daemon.
struct TovikDaemonWindowTrackerStatus {
    std::int64_t trackedWindows = 0;
    // Each date can be absent without the other; decode fills both by position, so their order
    // here matters.
    std::optional<platform::Date> lastEventAt;
    std::optional<platform::Date> lastPollAt;
    std::int64_t axObserverCount = 0;
    // Milliseconds.
    std::int64_t cgPollIntervalMs = 0;

    static constexpr std::string_view typeName = "TovikDaemonWindowTrackerStatus";
    void encode(platform::json::Encoder& encoder) const;
    static TovikDaemonWindowTrackerStatus decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
