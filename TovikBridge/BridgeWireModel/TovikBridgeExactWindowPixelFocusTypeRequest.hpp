#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypeRequest.hpp"

namespace tovik::bridge {

// Typing into one exact window after a click that focuses the field (request case
// `exactWindowPixelFocusType`). The inner request spells its snapshot key `snapshotID`.
struct TovikBridgeExactWindowPixelFocusTypeRequest {
    automation::ExactWindowPixelFocusTypeRequest request;

    static constexpr std::string_view typeName = "TovikBridgeExactWindowPixelFocusTypeRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeExactWindowPixelFocusTypeRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
