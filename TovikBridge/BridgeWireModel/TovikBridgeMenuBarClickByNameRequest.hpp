#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::bridge {

// Clicks a menu-bar item or menu extra by its title (request cases `clickMenuExtra` and
// `clickMenuBarItemNamed`; only the case tells them apart). The evidence is the caller's own
// selection; the host compares it with the live menu bar.
struct TovikBridgeMenuBarClickByNameRequest {
    std::string name;
    std::optional<DesktopSelectedLeafEvidence> expectedLeafEvidence;

    static constexpr std::string_view typeName = "TovikBridgeMenuBarClickByNameRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeMenuBarClickByNameRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
