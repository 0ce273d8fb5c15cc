#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureMetadata.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureViewport.hpp"

namespace tovik::automation {

// The self-contained coordinate reference of one capture: which rectangle of global display
// points the delivered image covers, its pixel size, the scales and the display and window.
// Two equal contexts name the same capture.
struct CaptureCoordinateContext {
    static constexpr std::int64_t currentVersion = 1;

#define TOVIK_CAPTURE_LOGICAL_SPACE_CASES(X) X(globalDisplayPoints, "global_display_points")
    PLATFORM_NESTED_ENUM(LogicalSpace, TOVIK_CAPTURE_LOGICAL_SPACE_CASES)
#undef TOVIK_CAPTURE_LOGICAL_SPACE_CASES

#define TOVIK_CAPTURE_ORIGIN_CASES(X) X(topLeft, "top_left")
    PLATFORM_NESTED_ENUM(Origin, TOVIK_CAPTURE_ORIGIN_CASES)
#undef TOVIK_CAPTURE_ORIGIN_CASES

    // The captured display ("index", "name").
    struct DisplayIdentity {
        std::int64_t index = 0;
        std::optional<std::string> name;

        friend bool operator==(const DisplayIdentity&, const DisplayIdentity&) = default;

        static constexpr std::string_view typeName = "DisplayIdentity";
        void encode(platform::json::Encoder& encoder) const;
        static DisplayIdentity decode(const platform::json::Decoder& decoder);
    };

    // The captured window ("window_id", "title", "index", "screen_index", "screen_name").
    struct WindowIdentity {
        std::int64_t windowID = 0;
        std::string title;
        // The window record's index.
        std::int64_t index = 0;
        std::optional<std::int64_t> screenIndex;
        std::optional<std::string> screenName;

        friend bool operator==(const WindowIdentity&, const WindowIdentity&) = default;

        static constexpr std::string_view typeName = "WindowIdentity";
        void encode(platform::json::Encoder& encoder) const;
        static WindowIdentity decode(const platform::json::Decoder& decoder);
    };

    // Decoding keeps whatever version it reads.
    std::int64_t version = currentVersion;
    // The caller's name for the capture (the snapshot id when it belongs to a snapshot).
    std::optional<std::string> referenceID;
    LogicalSpace logicalSpace = LogicalSpace::globalDisplayPoints;
    Origin origin = Origin::topLeft;
    // What the delivered image covers, in global display points.
    std::optional<platform::Rect> logicalBounds;
    platform::Size deliveredImageSize;
    std::optional<CaptureScalePreference> requestedScale;
    std::optional<double> nativeScale;
    std::optional<double> outputScale;
    std::optional<DisplayIdentity> display;
    std::optional<WindowIdentity> window;
    std::optional<CaptureViewport> viewport;

    CaptureCoordinateContext() = default;
    // The context of a capture: bounds from its viewport, else its window, else its display.
    CaptureCoordinateContext(const CaptureMetadata& metadata, std::optional<std::string> referenceID);

    friend bool operator==(const CaptureCoordinateContext&, const CaptureCoordinateContext&) = default;

    static constexpr std::string_view typeName = "CaptureCoordinateContext";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureCoordinateContext decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
