#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/GeneralPasteboardWriteClaim.hpp"
#include "TovikAutomationKit/AutomationVocabulary/BackgroundWindowKeyboardPreparationMode.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

namespace tovik::bridge {

// A key chord delivered to one exact window (request case `exactWindowTargetedHotkey`),
// optionally a guarded paste of a temporary clipboard write. Every pin is the client's
// expectation; the host checks them and the combinations before delivery.
struct TovikBridgeExactWindowHotkeyRequest {
    std::string keys;
    // Milliseconds.
    std::int64_t holdDuration = 0;
    automation::WindowMutationIdentity expectedWindowIdentity;
    platform::Rect expectedWindowBounds;
    std::optional<automation::FocusedElementIdentity> expectedFocusedElement;
    std::optional<automation::GeneralPasteboardWriteClaim> clipboardClaim;
    std::optional<automation::BackgroundWindowKeyboardPreparationMode> backgroundPreparation;
    // The snapshot whose focused element the keys are aimed at: the host proves the element
    // holding the focus against that snapshot's element, and reads no other. Omitted when the
    // keys name none (the receipt alone, or the newest snapshot that recorded it, decides).
    std::optional<std::string> snapshotId = std::nullopt;

    static constexpr std::string_view typeName = "TovikBridgeExactWindowHotkeyRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeExactWindowHotkeyRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
