#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// Time-outs of one observation in seconds; the stages that apply them judge the values.
struct DesktopObservationTimeouts {
    // The whole observation; absent means no deadline.
    std::optional<double> overall;
    // Element detection; absent leaves detection to its own defaults.
    std::optional<double> detection;
    // Text recognition; absent falls back to `detection`, then to 5 seconds.
    std::optional<double> ocr;

    friend bool operator==(const DesktopObservationTimeouts&, const DesktopObservationTimeouts&) = default;

    static constexpr std::string_view typeName = "DesktopObservationTimeouts";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopObservationTimeouts decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
