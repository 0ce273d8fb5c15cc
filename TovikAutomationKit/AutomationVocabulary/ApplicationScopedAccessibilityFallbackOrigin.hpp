#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"

namespace tovik::automation {

// The exact window an application-scoped accessibility read stood in for, when the window's
// own tree could not be read.
struct ApplicationScopedAccessibilityFallbackOrigin {
    std::int64_t windowID = 0;
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    platform::Rect windowBounds;

    // The origin of a pinned window; nothing unless the window id and the owner's process id are
    // positive, the start identity is known and the captured bounds are present and not empty.
    // The minimized state is not kept.
    [[nodiscard]] static std::optional<ApplicationScopedAccessibilityFallbackOrigin>
    make(const WindowMutationIdentity& windowIdentity);

    ApplicationProcessIdentity processIdentity() const {
        return ApplicationProcessIdentity{processIdentifier, processStartIdentity};
    }

    friend bool operator==(const ApplicationScopedAccessibilityFallbackOrigin&,
                           const ApplicationScopedAccessibilityFallbackOrigin&) = default;

    static constexpr std::string_view typeName = "ApplicationScopedAccessibilityFallbackOrigin";
    void encode(platform::json::Encoder& encoder) const;
    static ApplicationScopedAccessibilityFallbackOrigin decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
