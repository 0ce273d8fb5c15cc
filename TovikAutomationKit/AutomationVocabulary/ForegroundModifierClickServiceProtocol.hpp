#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// A click with modifier keys held, delivered in the foreground.
class ForegroundModifierClickServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    virtual bool supportsForegroundModifierClick() const = 0;
    // Whether the click takes the one-shot mutation lease of its screenshot snapshot.
    virtual bool supportsForegroundModifierClickSnapshotLease() const { return false; }
    virtual std::optional<std::string> foregroundModifierClickUnavailableReason() const = 0;
    virtual UIAutomationActionResult<ForegroundModifierClickResult> foregroundModifierClickWithOutcome(
        const ForegroundModifierClickRequest& request) = 0;
};

} // namespace tovik::automation
