#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Drives an open or save file dialog (request case `dialogHandleFile`). An absent
// `ensureExpanded` stays absent here; the host hands it on as false.
struct TovikBridgeDialogHandleFileRequest {
    std::optional<std::string> path;
    std::optional<std::string> filename;
    std::optional<std::string> actionButton;
    std::optional<bool> ensureExpanded;
    std::optional<std::string> appName;

    static constexpr std::string_view typeName = "TovikBridgeDialogHandleFileRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDialogHandleFileRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
