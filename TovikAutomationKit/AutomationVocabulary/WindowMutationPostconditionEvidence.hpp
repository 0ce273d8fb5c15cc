#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// What a window mutation proved about the window: whether it was found maximized, and against
// which work area (screen points, origin at the top left of the primary display).
struct WindowMutationPostconditionEvidence {
    std::optional<bool> isMaximized;
    std::optional<platform::Rect> verifiedVisibleWorkArea;

    friend bool operator==(const WindowMutationPostconditionEvidence&,
                           const WindowMutationPostconditionEvidence&) = default;

    static constexpr std::string_view typeName = "WindowMutationPostconditionEvidence";
    void encode(platform::json::Encoder& encoder) const;
    static WindowMutationPostconditionEvidence decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
