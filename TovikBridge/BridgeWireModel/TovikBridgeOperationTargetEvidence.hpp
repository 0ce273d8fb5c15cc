#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

namespace tovik::bridge {

// One source's claim about a target, kept in a receipt when the claims contradicted each
// other. On the wire the two nested identities are flattened into prefixed keys.
struct TovikBridgeOperationTargetEvidence {
    std::optional<std::int32_t> processIdentifier;
    std::optional<automation::ApplicationProcessIdentity> processIdentity;
    std::optional<std::int64_t> windowID;
    std::optional<automation::WindowMutationIdentity> windowIdentity;
    std::optional<platform::Rect> windowBounds;
    std::optional<automation::FocusedElementIdentity> focusedElement;

    friend bool operator==(const TovikBridgeOperationTargetEvidence&,
                           const TovikBridgeOperationTargetEvidence&) = default;

    static constexpr std::string_view typeName = "TovikBridgeOperationTargetEvidence";
    void encode(platform::json::Encoder& encoder) const;
    // Each identity needs both halves of its key pair; no range check applies to evidence.
    static TovikBridgeOperationTargetEvidence decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
