#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentity.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DisplayIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowIdentity.hpp"

namespace tovik::automation {

// The part of the desktop state an observation read before resolving its target.
struct DesktopStateSnapshot {
    platform::Date capturedAt;
    std::vector<DisplayIdentity> displays;
    std::vector<ApplicationIdentity> runningApplications;
    std::vector<WindowIdentity> windows;
    std::optional<ApplicationIdentity> frontmostApplication;
    std::optional<WindowIdentity> frontmostWindow;

    // Nothing read, taken at `capturedAt`.
    static DesktopStateSnapshot empty(platform::Date capturedAt) {
        return DesktopStateSnapshot{capturedAt, {}, {}, {}, std::nullopt, std::nullopt};
    }

    friend bool operator==(const DesktopStateSnapshot&, const DesktopStateSnapshot&) = default;

    static constexpr std::string_view typeName = "DesktopStateSnapshot";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopStateSnapshot decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
