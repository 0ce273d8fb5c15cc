#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"

namespace tovik::automation {

// What a watch capture watches. Nothing is checked here: the fields a kind needs are required
// only when a frame is captured.
struct CaptureScope {
#define TOVIK_CAPTURE_SCOPE_KIND_CASES(X)                                                                    \
    X(screen, "screen") X(window, "window") X(frontmost, "frontmost") X(region, "region")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_CAPTURE_SCOPE_KIND_CASES)
#undef TOVIK_CAPTURE_SCOPE_KIND_CASES

    Kind kind = Kind::screen;
    std::optional<std::int64_t> screenIndex;
    std::optional<std::string> displayUUID;
    std::optional<std::uint32_t> windowId;
    std::optional<WindowMutationIdentity> windowMutationIdentity;
    std::optional<std::string> applicationIdentifier;
    std::optional<std::int64_t> windowIndex;
    // In global display points.
    std::optional<platform::Rect> region;

    friend bool operator==(const CaptureScope&, const CaptureScope&) = default;

    static constexpr std::string_view typeName = "CaptureScope";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureScope decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
