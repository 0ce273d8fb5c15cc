#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"

namespace tovik::bridge {

// Moves one window (request case `moveWindow`). The pin is the client's expectation of the exact window
// generation; nothing here checks it against `target` or the live desktop, the host does before dispatch.
struct TovikBridgeWindowMoveRequest {
    automation::WindowTarget target;
    std::optional<automation::WindowMutationIdentity> expectedIdentity;
    platform::Point position;

    TovikBridgeWindowMoveRequest(automation::WindowTarget target_,
                                 std::optional<automation::WindowMutationIdentity> expectedIdentity_,
                                 platform::Point position_);

    static constexpr std::string_view typeName = "TovikBridgeWindowMoveRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeWindowMoveRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
