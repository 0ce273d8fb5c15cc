#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"

namespace tovik::automation {

// The rules that accept an action's outcome and target or throw a `DesktopActionFailure` saying
// what happened and what to observe before retrying. A failure raised after a possible dispatch
// is never reported as one that did nothing. Default messages are the operation text followed by
// a fixed sentence beginning with a blank.
namespace UIAutomationActionResultSemantics {

using SuccessPolicy = DesktopActionOutcome::SuccessPolicy;
using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using DispatchUnitCount = DesktopActionOutcome::DispatchUnitCount;

// What a caller demands of the target an action returns.
class TargetRequirement {
public:
    // Equal to the expected identity.
    struct Exact {
        DesktopTargetIdentity expected;
        friend bool operator==(const Exact&, const Exact&) = default;
    };
    // Reconcilable with the expected identity.
    struct Compatible {
        DesktopTargetIdentity expected;
        friend bool operator==(const Compatible&, const Compatible&) = default;
    };
    // Anything, or nothing.
    struct Optional {
        friend bool operator==(const Optional&, const Optional&) = default;
    };
    // Something; which is not examined.
    struct Required {
        friend bool operator==(const Required&, const Required&) = default;
    };

    static TargetRequirement exact(DesktopTargetIdentity expected) {
        return TargetRequirement(Exact{std::move(expected)});
    }
    static TargetRequirement compatible(DesktopTargetIdentity expected) {
        return TargetRequirement(Compatible{std::move(expected)});
    }
    static TargetRequirement optional() { return TargetRequirement(Optional{}); }
    static TargetRequirement required() { return TargetRequirement(Required{}); }

    // The receipt of the expected identity (`exact` and `compatible` only).
    std::optional<DesktopActionTargetReceipt> expectedReceipt() const;

    PLATFORM_PAYLOAD_ACCESSORS(TargetRequirement, Exact, Compatible, Optional, Required)
};

// The outcome when `policy` accepts it.
DesktopActionOutcome requireAcceptedOutcome(
    const std::optional<DesktopActionOutcome>& outcome, const SuccessPolicy& policy,
    std::string_view operation, const std::optional<DesktopActionTargetReceipt>& targetReceipt,
    const std::optional<std::string>& missingOutcomeMessage,
    const std::optional<std::string>& rejectedOutcomeMessage, const std::string& missingOutcomeHint,
    const std::string& rejectedOutcomeHint, const std::optional<std::string>& disallowedDeliveryMessage,
    const std::optional<std::string>& disallowedDeliveryHint, Route missingOutcomeRoute,
    const std::optional<Delivery>& missingOutcomeDelivery,
    const std::optional<DispatchUnitCount>& missingOutcomeUnitCount);

// The returned identity when it meets `requirement`.
std::optional<DesktopTargetIdentity>
validateTarget(const std::optional<DesktopTargetIdentity>& returned,
               const std::optional<DesktopActionOutcome>& outcome, const TargetRequirement& requirement,
               std::string_view operation, const std::optional<std::string>& message, const std::string& hint,
               const std::optional<std::string>& contradictoryMessage, const std::string& contradictoryHint,
               const std::optional<Delivery>& fallbackDelivery);

namespace detail {

DesktopActionOutcome
requireAcceptedResult(const std::optional<DesktopActionOutcome>& outcome,
                      const std::optional<DesktopTargetIdentity>& targetIdentity, const SuccessPolicy& policy,
                      const TargetRequirement& targetRequirement, std::string_view operation,
                      const std::optional<std::string>& missingOutcomeMessage,
                      const std::optional<std::string>& missingTargetMessage,
                      const std::optional<std::string>& rejectedOutcomeMessage,
                      const std::string& missingOutcomeHint, const std::string& missingTargetHint,
                      const std::optional<std::string>& contradictoryTargetMessage,
                      const std::string& contradictoryTargetHint, const std::string& rejectedOutcomeHint,
                      const std::optional<std::string>& disallowedDeliveryMessage,
                      const std::optional<std::string>& disallowedDeliveryHint, Route missingOutcomeRoute,
                      const std::optional<Delivery>& missingOutcomeDelivery,
                      const std::optional<DispatchUnitCount>& missingOutcomeUnitCount);

DesktopActionOutcome requireAcceptedExactProcessResult(
    const std::optional<DesktopActionOutcome>& outcome,
    const std::optional<DesktopTargetIdentity>& targetIdentity,
    const ApplicationProcessIdentity& expectedIdentity, const SuccessPolicy& policy,
    std::string_view operation, const std::optional<std::string>& missingOutcomeMessage,
    const std::optional<std::string>& missingTargetMessage,
    const std::optional<std::string>& contradictoryTargetMessage,
    const std::optional<std::string>& rejectedOutcomeMessage, const std::string& missingOutcomeHint,
    const std::string& targetHint, const std::string& rejectedOutcomeHint);

DesktopActionOutcome requireConfirmedChange(const std::optional<DesktopActionOutcome>& outcome,
                                            const std::optional<DesktopTargetIdentity>& targetIdentity,
                                            Delivery::Mode deliveryMode,
                                            const TargetRequirement& targetRequirement,
                                            std::string_view operation);

} // namespace detail

// The result form takes the arguments of `detail::requireAcceptedResult` after the result's
// outcome and target; the two other result rules likewise take those of their `detail` forms.

// The result's outcome when it meets `targetRequirement` (checked first) and `policy`.
template <typename Payload, typename... Arguments>
DesktopActionOutcome requireAcceptedOutcome(const UIAutomationActionResult<Payload>& result,
                                            Arguments&&... arguments) {
    return detail::requireAcceptedResult(result.outcome, result.targetIdentity,
                                         std::forward<Arguments>(arguments)...);
}

// The outcome of an action pinned to one process generation: a mismatching target is reported
// before the policy is asked, a missing one only for an accepted outcome.
template <typename Payload, typename... Arguments>
DesktopActionOutcome requireAcceptedExactProcessResult(const UIAutomationActionResult<Payload>& result,
                                                       Arguments&&... arguments) {
    return detail::requireAcceptedExactProcessResult(result.outcome, result.targetIdentity,
                                                     std::forward<Arguments>(arguments)...);
}

// An outcome that confirmed a change delivered in the given mode.
template <typename Payload, typename... Arguments>
DesktopActionOutcome requireConfirmedChange(const UIAutomationActionResult<Payload>& result,
                                            Arguments&&... arguments) {
    return detail::requireConfirmedChange(result.outcome, result.targetIdentity,
                                          std::forward<Arguments>(arguments)...);
}

// The identity a target pins: nothing for the foreground and an unpinned process. Throws
// `DesktopTargetIdentityError` for a generation with a pid below 1.
std::optional<DesktopTargetIdentity> targetIdentity(const UIAutomationTarget& target);
std::optional<DesktopActionTargetReceipt> actionTargetReceipt(const UIAutomationTarget& target);
// How keys reach the target.
Delivery keyboardDelivery(const UIAutomationTarget& target);

} // namespace UIAutomationActionResultSemantics

} // namespace tovik::automation
