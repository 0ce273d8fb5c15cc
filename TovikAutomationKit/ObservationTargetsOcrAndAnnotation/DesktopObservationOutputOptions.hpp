#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ImageFormat.hpp"

namespace tovik::automation {

// What an observation writes and returns.
struct DesktopObservationOutputOptions {
    std::optional<std::string> path;
    ImageFormat format = ImageFormat::png;
    bool saveRawScreenshot = false;
    bool saveAnnotatedScreenshot = false;
    bool saveSnapshot = false;
    // The snapshot to use instead of reserving a new one.
    std::optional<std::string> snapshotID;
    // Return the capture's image bytes in the result.
    bool includeImageData = false;

    friend bool operator==(const DesktopObservationOutputOptions&,
                           const DesktopObservationOutputOptions&) = default;

    static constexpr std::string_view typeName = "DesktopObservationOutputOptions";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopObservationOutputOptions decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
