#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"

namespace tovik::bridge {

// A key chord delivered to one process id (request case `targetedHotkey`). The expected
// identity is the client's pin; the host checks it.
struct TovikBridgeTargetedHotkeyRequest {
    std::string keys;
    // Milliseconds.
    std::int64_t holdDuration = 0;
    std::int32_t targetProcessIdentifier = 0;
    std::optional<automation::ApplicationProcessIdentity> expectedProcessIdentity;

    static constexpr std::string_view typeName = "TovikBridgeTargetedHotkeyRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeTargetedHotkeyRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
