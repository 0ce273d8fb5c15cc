#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"
#include "TovikFoundation/SharedVocabulary/TypingCadence.hpp"

namespace tovik::bridge {

// Typing actions delivered to one process id (request case `targetedTypeActions`). The
// expected identity is the client's pin; the host checks it against the live process.
struct TovikBridgeTargetedTypeActionsRequest {
    std::vector<TypeAction> actions;
    TypingCadence cadence;
    std::optional<std::string> snapshotId;
    std::int32_t targetProcessIdentifier = 0;
    std::optional<automation::ApplicationProcessIdentity> expectedProcessIdentity;

    static constexpr std::string_view typeName = "TovikBridgeTargetedTypeActionsRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeTargetedTypeActionsRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
