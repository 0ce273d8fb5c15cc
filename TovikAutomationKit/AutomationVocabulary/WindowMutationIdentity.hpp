#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"

namespace tovik::automation {

// One exact window of one process generation, with the bounds it had when it was pinned.
// Creating, validating and re-pinning it against the live window is the window identity
// service's work; this value only carries what was seen.
struct WindowMutationIdentity {
    std::int64_t windowID = 0;
    std::int32_t ownerProcessIdentifier = 0;
    std::uint64_t ownerProcessStartIdentity = 0;
    std::optional<platform::Rect> capturedBounds;
    std::optional<bool> isMinimized;

    // The owner's process generation.
    ApplicationProcessIdentity processIdentity() const {
        return ApplicationProcessIdentity{ownerProcessIdentifier, ownerProcessStartIdentity};
    }

    WindowMutationIdentity withMinimizedState(bool minimized) const;

    // Same window, owner generation and captured bounds. The minimized state is left out, so an
    // identity re-pinned after minimising or restoring still names the same receipt.
    bool hasSameStableReceipt(const WindowMutationIdentity& other) const;

    // All five fields. Here, as in the stable receipt, captured bounds are equal only in origin
    // and size as recorded: a receipt pins the frame as it was read, so the same area written
    // from its other corner is not the pinned frame.
    friend bool operator==(const WindowMutationIdentity& a, const WindowMutationIdentity& b) {
        return a.hasSameStableReceipt(b) && a.isMinimized == b.isMinimized;
    }

    static constexpr std::string_view typeName = "WindowMutationIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static WindowMutationIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
