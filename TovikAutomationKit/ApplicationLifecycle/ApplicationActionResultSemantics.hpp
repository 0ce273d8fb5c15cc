#pragma once

#include <optional>
#include <string_view>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::automation {

// How the bridge judges what an application operation reported before it answers: a missing,
// inconsistent or unsuccessful outcome becomes a `DesktopActionFailure` with fixed texts that
// start with the operation's name, never a silent success.
namespace ApplicationActionResultSemantics {

// Passes an absent outcome and any outcome the confirmed-or-dispatched policy accepts. A
// confirmed outcome the policy rejects becomes an indeterminate failure; any other outcome is
// carried in the failure.
void requireSuccessfulOutcome(const std::optional<DesktopActionOutcome>& outcome, std::string_view operation);

namespace detail {
void requireSuccessfulExactProcessResult(const std::optional<DesktopActionOutcome>& outcome,
                                         const std::optional<DesktopTargetIdentity>& targetIdentity,
                                         const ApplicationProcessIdentity& expectedIdentity,
                                         std::string_view operation);
} // namespace detail

// The result must carry an accepted outcome and name exactly the expected process generation.
template <typename Payload>
void requireSuccessfulExactProcessResult(const UIAutomationActionResult<Payload>& result,
                                         const ApplicationProcessIdentity& expectedIdentity,
                                         std::string_view operation) {
    detail::requireSuccessfulExactProcessResult(result.outcome, result.targetIdentity, expectedIdentity,
                                                operation);
}

// A quit's report must agree with whether the application terminated (the payload). Failures are
// attributed to the expected generation.
void requireConsistentQuitResult(const DesktopActionResult<bool>& result,
                                 const ApplicationProcessIdentity& expectedIdentity,
                                 std::string_view operation, bool requiresCanonicalOutcome,
                                 DesktopActionOutcome::Route missingOutcomeRoute);

} // namespace ApplicationActionResultSemantics

} // namespace tovik::automation
