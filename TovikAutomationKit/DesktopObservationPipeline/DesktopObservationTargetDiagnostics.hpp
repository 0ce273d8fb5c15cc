#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// How the requested target was understood and where the resolved target's geometry came from.
struct DesktopObservationTargetDiagnostics {
    std::string requestedKind;
    std::string resolvedKind;
    std::string source;
    // The menu-bar popover hints of the request.
    std::vector<std::string> hints;
    bool openIfNeeded = false;
    std::optional<std::string> clickHint;
    std::optional<std::int64_t> windowID;
    std::optional<platform::Rect> bounds;
    std::optional<double> captureScaleHint;

    friend bool operator==(const DesktopObservationTargetDiagnostics&,
                           const DesktopObservationTargetDiagnostics&) = default;

    static constexpr std::string_view typeName = "DesktopObservationTargetDiagnostics";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopObservationTargetDiagnostics decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
