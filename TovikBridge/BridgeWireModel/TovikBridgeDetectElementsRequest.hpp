#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"

namespace tovik::bridge {

// Detects the elements of a screenshot (request case `detectElements`).
struct TovikBridgeDetectElementsRequest {
    // Base64 on the wire; may be empty.
    platform::Bytes imageData;
    std::optional<std::string> snapshotId;
    std::optional<automation::WindowContext> windowContext;

    static constexpr std::string_view typeName = "TovikBridgeDetectElementsRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDetectElementsRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
