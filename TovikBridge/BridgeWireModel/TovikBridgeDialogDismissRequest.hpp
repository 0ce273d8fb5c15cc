#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Dismisses a loosely named dialog (request case `dialogDismiss`); `force` has no default.
struct TovikBridgeDialogDismissRequest {
    bool force = false;
    std::optional<std::string> windowTitle;
    std::optional<std::string> appName;

    static constexpr std::string_view typeName = "TovikBridgeDialogDismissRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDialogDismissRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
