#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::bridge {

// Clicks a menu-bar item by its position (request case `clickMenuBarItemIndex`). The index is
// carried unchanged, negative included; the host checks it against the evidence.
struct TovikBridgeMenuBarClickByIndexRequest {
    std::int64_t index = 0;
    std::optional<DesktopSelectedLeafEvidence> expectedLeafEvidence;

    static constexpr std::string_view typeName = "TovikBridgeMenuBarClickByIndexRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeMenuBarClickByIndexRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
