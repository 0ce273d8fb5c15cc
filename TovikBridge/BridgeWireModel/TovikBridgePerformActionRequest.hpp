#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Performs one named accessibility action on a snapshot element (request case `performAction`).
struct TovikBridgePerformActionRequest {
    std::string target;
    std::string actionName;
    std::optional<std::string> snapshotId;

    static constexpr std::string_view typeName = "TovikBridgePerformActionRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgePerformActionRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
