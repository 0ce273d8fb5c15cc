#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::automation {

// What a window tracker holds and when it last heard from each of its sources.
struct WindowTrackerStatus {
    std::int64_t trackedWindows = 0;
    std::optional<platform::Date> lastEventAt; // the last accessibility notification handled
    std::optional<platform::Date> lastPollAt;  // the end of the last poll
    std::int64_t axObserverCount = 0;
    std::int64_t cgPollIntervalMs = 0; // the poll interval truncated to milliseconds

    friend bool operator==(const WindowTrackerStatus&, const WindowTrackerStatus&) = default;

    static constexpr std::string_view typeName = "WindowTrackerStatus";
    void encode(platform::json::Encoder& encoder) const;
    static WindowTrackerStatus decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
