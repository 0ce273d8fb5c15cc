#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScrollRequest.hpp"

namespace tovik::bridge {

// A scroll (request cases `scroll` for foreground and `targetedScroll` for background delivery).
// The defaults of a missing smooth, delay or foreground are the scroll request's own.
struct TovikBridgeScrollRequest {
    automation::ScrollRequest request;

    static constexpr std::string_view typeName = "TovikBridgeScrollRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeScrollRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
