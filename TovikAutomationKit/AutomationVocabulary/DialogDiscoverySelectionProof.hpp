#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// Evidence that an automatic button choice was unambiguous: one complete scan, one dialog, one
// enabled pressable button of the requested name. It binds the owner generation and the button
// name only, not the window.
struct DialogDiscoverySelectionProof {
    // In scan order.
    std::vector<ApplicationProcessIdentity> scannedOwners;
    bool isComplete = false;
    std::int64_t dialogCount = 0;
    std::int64_t enabledPressButtonCount = 0;
    // As the scan read it.
    std::string buttonTitle;

    // Whether this proof binds `target`'s owner generation and `buttonText`. Never throws.
    bool validates(const UIAutomationTarget::ExactWindow& target,
                   const std::optional<std::string>& buttonText) const;

    // The form in which button names are compared: typographic single quotation marks become
    // apostrophes; nothing else changes.
    static std::string canonicalButtonName(std::string_view name);

    friend bool operator==(const DialogDiscoverySelectionProof&,
                           const DialogDiscoverySelectionProof&) = default;

    static constexpr std::string_view typeName = "DialogDiscoverySelectionProof";
    void encode(platform::json::Encoder& encoder) const;
    static DialogDiscoverySelectionProof decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
