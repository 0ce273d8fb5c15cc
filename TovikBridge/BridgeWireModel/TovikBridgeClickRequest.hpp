#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"

namespace tovik::bridge {

// A click pinned to no process or window (request case `click`).
struct TovikBridgeClickRequest {
    automation::ClickTarget target;
    ClickType clickType = ClickType::single;
    // The snapshot the target is resolved in; "" stays "".
    std::optional<std::string> snapshotId;

    static constexpr std::string_view typeName = "TovikBridgeClickRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeClickRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
