#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickRequest.hpp"

namespace tovik::bridge {

// A modifier click that briefly takes the foreground, nested under "request" on the wire.
struct TovikBridgeForegroundModifierClickRequest {
    automation::ForegroundModifierClickRequest request;

    static constexpr std::string_view typeName = "TovikBridgeForegroundModifierClickRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeForegroundModifierClickRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
