/*
 * Extends the general automation service with clicks aimed at one process, named either by pid
 * alone or by an identity that pins its generation. Only the pid overload must be implemented; the
 * pinned ones refuse until a service overrides them, and the capability queries default to match.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceRefusals.hpp"

namespace tovik::automation {

// Clicks delivered to a named process without activating it.
class TargetedClickServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    using UIAutomationServiceProtocol::click;

    virtual bool supportsTargetedClicks() const { return true; }
    // False goes with the refusing pinned overload below; a service that overrides that one should
    // override this answer too.
    virtual bool supportsProcessGenerationPinnedClicks() const { return false; }
    virtual bool supportsStatelessClickVariants() const { return false; }
    virtual bool supportsTargetedClickAccessibilityValueDelivery() const { return false; }
    virtual std::optional<std::string> targetedClickUnavailableReason() const { return std::nullopt; }
    virtual bool targetedClickRequiresEventSynthesizingPermission() const { return true; }
    virtual void click(const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
                       std::int32_t targetProcessIdentifier) = 0;
    virtual void click(const ClickTarget&, ClickType, const std::optional<std::string>&,
                       const ApplicationProcessIdentity&) {
        UIAutomationServiceRefusals::serviceUnavailable(
            "This automation service does not support process-generation-pinned clicks");
    }
    // A facade that cannot keep the click from being delivered as an accessibility value never
    // ignores the caller's opt-out silently.
    virtual void click(const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
                       const ApplicationProcessIdentity& expectedProcessIdentity, bool allowsAccessibilityValueDelivery) {
        // The refusal must not return, since the next statement delivers the click. With the
        // opt-out absent, the call is forwarded virtually, so overriding the four-argument pinned
        // overload serves this one as well.
        if (!allowsAccessibilityValueDelivery)
            UIAutomationServiceRefusals::accessibilityValueOptOut();
        click(target, clickType, snapshotId, expectedProcessIdentity);
    }
};

} // namespace tovik::automation
