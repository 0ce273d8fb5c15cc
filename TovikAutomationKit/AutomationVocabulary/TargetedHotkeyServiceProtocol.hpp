/*
 * Adds hotkeys aimed at one process to the general automation service. Delivery by pid is left to
 * the implementer, while delivery pinned to a process generation refuses unless overridden.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceRefusals.hpp"

namespace tovik::automation {

// Hotkeys delivered to a named process without activating it.
class TargetedHotkeyServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    using UIAutomationServiceProtocol::hotkey;

    virtual bool supportsTargetedHotkeys() const { return true; }
    // Change this together with the pinned overload below, or callers who ask first will be told
    // the wrong thing.
    virtual bool supportsProcessGenerationPinnedHotkeys() const { return false; }
    virtual std::optional<std::string> targetedHotkeyUnavailableReason() const { return std::nullopt; }
    virtual bool targetedHotkeyRequiresEventSynthesizingPermission() const { return false; }
    virtual void hotkey(const std::string& keys, std::int64_t holdDuration, std::int32_t targetProcessIdentifier) = 0;
    // Refuses instead of falling back to the bare pid, which could not tell a relaunched process
    // from the expected one.
    virtual void hotkey(const std::string&, std::int64_t, const ApplicationProcessIdentity&) {
        UIAutomationServiceRefusals::serviceUnavailable(
            "This automation service does not support process-generation-pinned hotkeys");
    }
};

} // namespace tovik::automation
