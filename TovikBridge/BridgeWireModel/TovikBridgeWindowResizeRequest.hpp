#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"

namespace tovik::bridge {

// Resizes one window (request case `resizeWindow`). The pin is the client's expectation of the exact window
// generation; nothing here checks it against `target` or the live desktop, the host does before dispatch.
struct TovikBridgeWindowResizeRequest {
    automation::WindowTarget target;
    std::optional<automation::WindowMutationIdentity> expectedIdentity;
    platform::Size size;

    TovikBridgeWindowResizeRequest(automation::WindowTarget target_,
                                   std::optional<automation::WindowMutationIdentity> expectedIdentity_,
                                   platform::Size size_);

    static constexpr std::string_view typeName = "TovikBridgeWindowResizeRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeWindowResizeRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
