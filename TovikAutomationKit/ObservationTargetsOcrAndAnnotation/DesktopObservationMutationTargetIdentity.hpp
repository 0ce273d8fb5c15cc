#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"

namespace tovik::automation {

// The exact process generation, and window where there is one, that mutations following an
// observation are pinned to.
struct DesktopObservationMutationTargetIdentity {
    ApplicationProcessIdentity processIdentity;
    std::optional<WindowMutationIdentity> windowIdentity;
    std::optional<platform::Rect> windowBounds;

    // A process target gives its generation alone; an exact window its owner's generation, its
    // identity and its bounds.
    static DesktopObservationMutationTargetIdentity from(const DesktopTargetIdentity& identity);

    friend bool operator==(const DesktopObservationMutationTargetIdentity&,
                           const DesktopObservationMutationTargetIdentity&) = default;

    static constexpr std::string_view typeName = "DesktopObservationMutationTargetIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopObservationMutationTargetIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
