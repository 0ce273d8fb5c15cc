#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"
#include "TovikFoundation/SharedVocabulary/TypingCadence.hpp"

namespace tovik::bridge {

// Typing actions delivered to one exact window (request case `exactWindowTargetedTypeActions`).
// The window and focused-element pins are the client's expectations; the host checks them.
struct TovikBridgeExactWindowTypeActionsRequest {
    std::vector<TypeAction> actions;
    TypingCadence cadence;
    std::optional<std::string> snapshotId;
    automation::WindowMutationIdentity expectedWindowIdentity;
    platform::Rect expectedWindowBounds;
    std::optional<automation::FocusedElementIdentity> expectedFocusedElement;

    static constexpr std::string_view typeName = "TovikBridgeExactWindowTypeActionsRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeExactWindowTypeActionsRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
