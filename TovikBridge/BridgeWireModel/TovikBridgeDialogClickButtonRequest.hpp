#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Clicks a loosely named dialog's button by its text (request cases `dialogClickButton` and
// `backgroundDialogClickButton`, which differ only in what the host asks of the dialog service).
struct TovikBridgeDialogClickButtonRequest {
    std::string buttonText;
    std::optional<std::string> windowTitle;
    std::optional<std::string> appName;

    static constexpr std::string_view typeName = "TovikBridgeDialogClickButtonRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDialogClickButtonRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
