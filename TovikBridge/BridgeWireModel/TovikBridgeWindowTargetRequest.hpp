#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"

namespace tovik::bridge {

// Names the window or windows of a window operation (list, focus, close, minimise, restore, maximise). The
// pin is the client's expectation of the exact window generation; nothing here checks it against `target` or
// the live desktop, the host does before dispatch.
struct TovikBridgeWindowTargetRequest {
    automation::WindowTarget target;
    std::optional<automation::WindowMutationIdentity> expectedIdentity;

    TovikBridgeWindowTargetRequest(automation::WindowTarget target_,
                                   std::optional<automation::WindowMutationIdentity> expectedIdentity_);

    static constexpr std::string_view typeName = "TovikBridgeWindowTargetRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeWindowTargetRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
