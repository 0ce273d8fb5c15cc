#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"

namespace tovik::bridge {

// Sets one window's frame (request case `setWindowBounds`). The pin is the client's expectation of the exact
// window generation; nothing here checks it against `target` or the live desktop, the host does before
// dispatch.
struct TovikBridgeWindowBoundsRequest {
    automation::WindowTarget target;
    std::optional<automation::WindowMutationIdentity> expectedIdentity;
    platform::Rect bounds;

    TovikBridgeWindowBoundsRequest(automation::WindowTarget target_,
                                   std::optional<automation::WindowMutationIdentity> expectedIdentity_,
                                   platform::Rect bounds_);

    static constexpr std::string_view typeName = "TovikBridgeWindowBoundsRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeWindowBoundsRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
