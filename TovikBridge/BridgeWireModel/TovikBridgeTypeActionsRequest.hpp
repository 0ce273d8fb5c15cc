#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"
#include "TovikFoundation/SharedVocabulary/TypingCadence.hpp"

namespace tovik::bridge {

// A sequence of typing actions pinned to no process or window (request case `typeActions`).
struct TovikBridgeTypeActionsRequest {
    std::vector<TypeAction> actions;
    TypingCadence cadence;
    std::optional<std::string> snapshotId;

    static constexpr std::string_view typeName = "TovikBridgeTypeActionsRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeTypeActionsRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
