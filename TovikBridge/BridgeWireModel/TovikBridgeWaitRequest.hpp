#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"

namespace tovik::bridge {

// Waits for an element to appear (request case `waitForElement`).
struct TovikBridgeWaitRequest {
    automation::ClickTarget target;
    // Seconds; a fraction is kept.
    double timeout = 0;
    std::optional<std::string> snapshotId;

    static constexpr std::string_view typeName = "TovikBridgeWaitRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeWaitRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
