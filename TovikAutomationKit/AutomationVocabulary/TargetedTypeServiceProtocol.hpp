/*
 * Adds typing aimed at one process to the general automation service, with a result reported back
 * to the caller. The overload taking a pid is required, and the one pinned to a process generation
 * refuses by default.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceRefusals.hpp"

namespace tovik::automation {

// Typing delivered to a named process without activating it.
class TargetedTypeServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    using UIAutomationServiceProtocol::typeActions;

    virtual bool supportsTargetedTypeActions() const { return true; }
    // Stays false as long as the pinned overload below is not overridden; the two belong together.
    virtual bool supportsProcessGenerationPinnedTypeActions() const { return false; }
    virtual std::optional<std::string> targetedTypeUnavailableReason() const { return std::nullopt; }
    virtual bool targetedTypeRequiresEventSynthesizingPermission() const { return true; }
    virtual TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                   const std::optional<std::string>& snapshotId,
                                   std::int32_t targetProcessIdentifier) = 0;
    virtual TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                                   const std::optional<std::string>&, const ApplicationProcessIdentity&) {
        // No result is returned after this call, so the refusal must leave by throwing or
        // otherwise never return. A version that returned would run off the end of a function that
        // owes a TypeResult.
        UIAutomationServiceRefusals::serviceUnavailable(
            "This automation service does not support process-generation-pinned typing");
    }
};

} // namespace tovik::automation
