#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Names a dialog loosely by window title and application name (request cases
// `dialogFindActive` and `dialogListElements`).
struct TovikBridgeDialogFindRequest {
    std::optional<std::string> windowTitle;
    std::optional<std::string> appName;

    static constexpr std::string_view typeName = "TovikBridgeDialogFindRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDialogFindRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
