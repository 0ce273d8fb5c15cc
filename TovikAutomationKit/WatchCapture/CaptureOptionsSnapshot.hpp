#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFocus.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureOptions.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureVideoOptionsSnapshot.hpp"

namespace tovik::automation {

// The options a session ran with, copied into its result, with its video settings when it has
// them. Coded field by field, absent values left out.
struct CaptureOptionsSnapshot : CaptureOptions {
    std::optional<CaptureVideoOptionsSnapshot> video;

    friend bool operator==(const CaptureOptionsSnapshot&, const CaptureOptionsSnapshot&) = default;

    static constexpr std::string_view typeName = "CaptureOptionsSnapshot";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureOptionsSnapshot decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
