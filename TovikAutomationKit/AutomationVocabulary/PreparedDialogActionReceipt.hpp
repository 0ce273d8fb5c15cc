#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogPreparedActionKind.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ResolvedDialogTargetEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// The receipt of a prepared dialog action. The caller hands it back unchanged to perform the
// action once; the host recognises it by equality over every field, so the JSON form carries
// each field exactly.
struct PreparedDialogActionReceipt {
    platform::UUID token;
    DialogPreparedActionKind kind = DialogPreparedActionKind::clickButton;
    UIAutomationTarget::ExactWindow target;
    std::optional<ResolvedDialogTargetEvidence> resolvedTarget;
    std::optional<DialogDiscoverySelectionProof> discoveryProof;

    friend bool operator==(const PreparedDialogActionReceipt&, const PreparedDialogActionReceipt&) = default;

    static constexpr std::string_view typeName = "PreparedDialogActionReceipt";
    void encode(platform::json::Encoder& encoder) const;
    static PreparedDialogActionReceipt decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
