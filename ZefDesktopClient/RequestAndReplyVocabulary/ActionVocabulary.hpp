#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ActionMessage.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/MutationPhase.hpp"

namespace zef::client {

// The one hint of an error that is not a desktop action failure once the action was handed over.
inline constexpr std::string_view kActionHandedOverHint =
    "Inspect the target before retrying; the action may already have happened.";
// The code of every failure that names no code of its own.
inline constexpr std::string_view kActionFailedCode = "DESKTOP_ACTION_FAILED";

// "completed", "refused" or "unknown" for a change that came back with `outcome`: "completed" only
// for a confirmed state, "refused" for a refusal, "unknown" for every other state.
std::string actionOutcomeWord(const tovik::DesktopActionOutcome& outcome);
// Whether the agent must observe again after `outcome`: exactly when something was (or may have
// been) dispatched. The same flag hands the snapshot lease back.
bool actionRequiresFreshObservation(const tovik::DesktopActionOutcome& outcome);

// What an error makes of an action reply.
struct ActionFailureTerms {
    std::string outcome;
    bool requiresFreshObservation = false;
    ActionMessage error;
    // A desktop action failure's own outcome and leaves; absent for every other error.
    std::optional<tovik::DesktopActionOutcome> nativeOutcome;
    std::optional<std::vector<tovik::DesktopSelectedLeafEvidence>> selectedLeafEvidence;
    // Present only for a desktop action failure: the flag a held lease is finished with. Any
    // other error leaves a held lease unfinished.
    std::optional<bool> leaseFlag;
};

// A desktop action failure speaks for itself whatever the phase; any other error is read by
// the phase in which it arose.
ActionFailureTerms actionFailureTerms(const std::exception_ptr& error, MutationPhase phase);

} // namespace zef::client
