#pragma once

#include <concepts>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::automation {

// What an automation operation produced, with the canonical verdict, the exact target it was
// pinned to and, for leaf selections, which leaf was chosen. Operations without a payload use
// the empty value.
template <typename Payload = std::monostate> struct UIAutomationActionResult {
    Payload payload;
    std::optional<DesktopActionOutcome> outcome;
    std::optional<DesktopTargetIdentity> targetIdentity;
    std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence;

    UIAutomationActionResult(
        Payload payload_, std::optional<DesktopActionOutcome> outcome_,
        std::optional<DesktopTargetIdentity> targetIdentity_ = std::nullopt,
        std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence_ = std::nullopt)
        : payload(std::move(payload_)), outcome(std::move(outcome_)),
          targetIdentity(std::move(targetIdentity_)), selectedLeafEvidence(std::move(selectedLeafEvidence_)) {
    }

    explicit UIAutomationActionResult(DesktopActionResult<Payload> result)
        : UIAutomationActionResult(std::move(result.payload), std::move(result.outcome)) {}

    // The generation (and window) of the target identity; nothing without one.
    std::optional<DesktopActionTargetReceipt> actionTargetReceipt() const {
        if (!targetIdentity)
            return std::nullopt;
        return automation::actionTargetReceipt(*targetIdentity);
    }

    // Payload and outcome only.
    DesktopActionResult<Payload> desktopActionResult() const {
        return DesktopActionResult<Payload>(payload, outcome);
    }
};

} // namespace tovik::automation
