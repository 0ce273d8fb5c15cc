/*
 * Sets the contract for a hold that outlives a single call: create an owner, begin a hold with it,
 * then pass the same owner and the returned receipt to release or revoke. Virtual inheritance lets
 * one service implement several such protocols over a single shared base.
 */
#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowHeldPointerOwner.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerReceipt.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerRequest.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerTermination.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// A pointer button held down in one exact window across requests, owned by one owner.
class ExactWindowHeldPointerLifecycleServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    virtual bool supportsExactWindowHeldPointerLifecycle() const = 0;
    // With nullopt the owner is tied to no process.
    virtual ExactWindowHeldPointerOwner createExactWindowHeldPointerOwner(
        const std::optional<ApplicationProcessIdentity>& boundTo) = 0;
    // Keep the receipt from the result: both ways of ending a single hold require it.
    virtual UIAutomationActionResult<ExactWindowHeldPointerReceipt> beginExactWindowPointerHold(
        const ExactWindowHeldPointerOwner& owner, const ExactWindowHeldPointerRequest& request) = 0;
    virtual UIAutomationActionResult<ExactWindowHeldPointerTermination> releaseExactWindowPointerHold(
        const ExactWindowHeldPointerOwner& owner, const ExactWindowHeldPointerReceipt& receipt) = 0;
    virtual UIAutomationActionResult<ExactWindowHeldPointerTermination> revokeExactWindowPointerHold(
        const ExactWindowHeldPointerOwner& owner, const ExactWindowHeldPointerReceipt& receipt) = 0;
    // Takes no receipt, as it acts on the owner as a whole; the optional leaves room for an owner
    // with no hold to end.
    virtual UIAutomationActionResult<std::optional<ExactWindowHeldPointerTermination>>
    disconnectExactWindowHeldPointerOwner(const ExactWindowHeldPointerOwner& owner) = 0;
};

} // namespace tovik::automation
