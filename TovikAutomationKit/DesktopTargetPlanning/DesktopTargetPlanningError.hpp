/*
 * Models a planning refusal as one active case together with the data that explains it. A static
 * factory fills a small payload struct and wraps it in the error; text, hint, numeric code and
 * refusal reason are later derived from that stored case on request. desktopActionFailure() is the
 * final step, which converts the error into the general failure value for desktop actions. The
 * payloads carry separate facts such as PIDs, window IDs and warnings, so code can inspect them
 * without parsing the message.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelector.hpp"

namespace tovik::automation {

// Why target planning refused to pick a mutation target. Always a refusal before anything was
// dispatched. Other layers read the case and its payload, so both are part of the contract.
class DesktopTargetPlanningError : public platform::Error {
public:
    using SelectorValidationError = InteractionTargetSelector::ValidationError;

    // Wraps the selector vocabulary's own validation error unchanged. The specific cause stays
    // readable in error, while refusalReason() treats all such causes as an invalid request.
    struct InvalidSelector {
        SelectorValidationError error;
        friend bool operator==(const InvalidSelector& a, const InvalidSelector& b) {
            return a.error == b.error;
        }
    };
    // The candidate list may be empty, in which case the message asks for an exact PID. Comparison
    // depends on order: candidates 12, 40 and candidates 40, 12 make unequal payloads.
    struct ApplicationNotFound {
        std::string identifier;
        std::vector<std::int32_t> candidatePIDs;
        friend bool operator==(const ApplicationNotFound&, const ApplicationNotFound&) = default;
    };
    // Has the same fields as ApplicationNotFound but must stay a separate type, because hint()
    // picks its advice by case and tells the caller here to choose one exact PID.
    struct AmbiguousApplication {
        std::string identifier;
        std::vector<std::int32_t> candidatePIDs;
        friend bool operator==(const AmbiguousApplication&, const AmbiguousApplication&) = default;
    };
    // For an identifier that matched only by executable name or fuzzily, which is too weak for a
    // mutation. It counts as an unavailable target, not an invalid request, and shares its hint
    // with AmbiguousApplication.
    struct UnsupportedApplicationIdentifier {
        std::string identifier;
        std::vector<std::int32_t> candidatePIDs;
        friend bool operator==(const UnsupportedApplicationIdentifier&,
                               const UnsupportedApplicationIdentifier&) = default;
    };
    // The process generation was absent altogether. InvalidProcessIdentity is the case for one
    // that was present but rejected.
    struct MissingProcessIdentity {
        std::int32_t processIdentifier = 0;
        friend bool operator==(const MissingProcessIdentity&, const MissingProcessIdentity&) = default;
    };
    // Keeps the rejected pair as plain numbers so both can be shown. PID 12 with start identity 0
    // gives "Application identity PID 12, generation 0 is invalid."
    struct InvalidProcessIdentity {
        std::int32_t processIdentifier = 0;
        std::uint64_t processStartIdentity = 0;
        friend bool operator==(const InvalidProcessIdentity&, const InvalidProcessIdentity&) = default;
    };
    // Holds the identity that planning relied on, not what was found afterwards.
    struct StaleApplication {
        ApplicationProcessIdentity expected;
        friend bool operator==(const StaleApplication&, const StaleApplication&) = default;
    };
    // The inventory did answer, but with gaps, so a missing match proves nothing. Warnings are
    // optional and the message simply ends earlier without them.
    struct IncompleteApplicationInventory {
        std::string identifier;
        std::vector<std::string> warnings;
        friend bool operator==(const IncompleteApplicationInventory&,
                               const IncompleteApplicationInventory&) = default;
    };
    // Unlike the incomplete case there is no inventory to qualify, and so no warnings are carried.
    struct ApplicationInventoryUnavailable {
        std::string identifier;
        friend bool operator==(const ApplicationInventoryUnavailable&,
                               const ApplicationInventoryUnavailable&) = default;
    };
    // selector is a description for the message, not a value to match again. It is printed without
    // quotes.
    struct WindowNotFound {
        std::string selector;
        std::vector<std::int64_t> candidateWindowIDs;
        friend bool operator==(const WindowNotFound&, const WindowNotFound&) = default;
    };
    // Several different windows fit one selector. hint() singles this case out and asks for an
    // exact window ID.
    struct AmbiguousWindow {
        std::string selector;
        std::vector<std::int64_t> candidateWindowIDs;
        friend bool operator==(const AmbiguousWindow&, const AmbiguousWindow&) = default;
    };
    // Concerns one window ID whose inventory entries contradict each other, so listing candidates
    // would not help.
    struct ConflictingWindowEntries {
        std::int64_t windowID = 0;
        friend bool operator==(const ConflictingWindowEntries&, const ConflictingWindowEntries&) = default;
    };
    // The window came without any mutation receipt, whereas IncompleteWindowIdentity means that
    // some of the ID, owner generation or bounds evidence was lacking.
    struct MissingWindowIdentity {
        std::int64_t windowID = 0;
        friend bool operator==(const MissingWindowIdentity&, const MissingWindowIdentity&) = default;
    };
    struct IncompleteWindowIdentity {
        std::int64_t windowID = 0;
        friend bool operator==(const IncompleteWindowIdentity&, const IncompleteWindowIdentity&) = default;
    };
    // The receipt names an exact window, but the authority that came with it covers only the
    // application.
    struct UnderScopedMutationAuthority {
        std::int64_t windowID = 0;
        friend bool operator==(const UnderScopedMutationAuthority&,
                               const UnderScopedMutationAuthority&) = default;
    };
    // expected is the selected application. Ownership is judged on PID and process generation
    // together, so a matching PID alone does not satisfy it.
    struct WindowOwnerMismatch {
        std::int64_t windowID = 0;
        ApplicationProcessIdentity expected;
        friend bool operator==(const WindowOwnerMismatch&, const WindowOwnerMismatch&) = default;
    };
    // Covers a window that is gone as well as one that still exists with a changed ID, owner
    // generation or bounds. Only the window ID reaches the message.
    struct StaleWindow {
        WindowMutationIdentity expected;
        friend bool operator==(const StaleWindow&, const StaleWindow&) = default;
    };
    // Window counterpart of IncompleteApplicationInventory, with the same optional warnings.
    struct IncompleteWindowInventory {
        std::string selector;
        std::vector<std::string> warnings;
        friend bool operator==(const IncompleteWindowInventory&, const IncompleteWindowInventory&) = default;
    };
    struct WindowInventoryUnavailable {
        std::string selector;
        friend bool operator==(const WindowInventoryUnavailable&,
                               const WindowInventoryUnavailable&) = default;
    };
    // reason is free text that closes the message, so it should be a complete explanation with its
    // own punctuation.
    struct InvalidWindowInventory {
        std::string selector;
        std::string reason;
        friend bool operator==(const InvalidWindowInventory&, const InvalidWindowInventory&) = default;
    };
    // This case and the two after it have no fields: the type alone carries the meaning, and two
    // values of the same type compare equal.
    struct MissingApplicationTarget {
        friend bool operator==(const MissingApplicationTarget&, const MissingApplicationTarget&) = default;
    };
    // Applies to window indexes as well as titles, as its message says. Both need an application
    // or PID as owner.
    struct UnsupportedGlobalWindowTitle {
        friend bool operator==(const UnsupportedGlobalWindowTitle&,
                               const UnsupportedGlobalWindowTitle&) = default;
    };
    struct UnsupportedFrontmostTarget {
        friend bool operator==(const UnsupportedFrontmostTarget&,
                               const UnsupportedFrontmostTarget&) = default;
    };

    // The factories with text or lists take them by value and move them into the payload, so a
    // caller that passes a temporary or uses std::move avoids copying the contents.
    static DesktopTargetPlanningError invalidSelector(SelectorValidationError error) {
        return DesktopTargetPlanningError(InvalidSelector{std::move(error)});
    }
    static DesktopTargetPlanningError applicationNotFound(std::string identifier,
                                                          std::vector<std::int32_t> candidatePIDs) {
        return DesktopTargetPlanningError(
            ApplicationNotFound{std::move(identifier), std::move(candidatePIDs)});
    }
    static DesktopTargetPlanningError ambiguousApplication(std::string identifier,
                                                           std::vector<std::int32_t> candidatePIDs) {
        return DesktopTargetPlanningError(
            AmbiguousApplication{std::move(identifier), std::move(candidatePIDs)});
    }
    static DesktopTargetPlanningError
    unsupportedApplicationIdentifier(std::string identifier, std::vector<std::int32_t> candidatePIDs) {
        return DesktopTargetPlanningError(
            UnsupportedApplicationIdentifier{std::move(identifier), std::move(candidatePIDs)});
    }
    static DesktopTargetPlanningError missingProcessIdentity(std::int32_t processIdentifier) {
        return DesktopTargetPlanningError(MissingProcessIdentity{processIdentifier});
    }
    static DesktopTargetPlanningError invalidProcessIdentity(std::int32_t processIdentifier,
                                                             std::uint64_t processStartIdentity) {
        return DesktopTargetPlanningError(InvalidProcessIdentity{processIdentifier, processStartIdentity});
    }
    static DesktopTargetPlanningError staleApplication(ApplicationProcessIdentity expected) {
        return DesktopTargetPlanningError(StaleApplication{expected});
    }
    static DesktopTargetPlanningError incompleteApplicationInventory(std::string identifier,
                                                                     std::vector<std::string> warnings) {
        return DesktopTargetPlanningError(
            IncompleteApplicationInventory{std::move(identifier), std::move(warnings)});
    }
    static DesktopTargetPlanningError applicationInventoryUnavailable(std::string identifier) {
        return DesktopTargetPlanningError(ApplicationInventoryUnavailable{std::move(identifier)});
    }
    static DesktopTargetPlanningError windowNotFound(std::string selector,
                                                     std::vector<std::int64_t> candidateWindowIDs) {
        return DesktopTargetPlanningError(WindowNotFound{std::move(selector), std::move(candidateWindowIDs)});
    }
    static DesktopTargetPlanningError ambiguousWindow(std::string selector,
                                                      std::vector<std::int64_t> candidateWindowIDs) {
        return DesktopTargetPlanningError(
            AmbiguousWindow{std::move(selector), std::move(candidateWindowIDs)});
    }
    static DesktopTargetPlanningError conflictingWindowEntries(std::int64_t windowID) {
        return DesktopTargetPlanningError(ConflictingWindowEntries{windowID});
    }
    static DesktopTargetPlanningError missingWindowIdentity(std::int64_t windowID) {
        return DesktopTargetPlanningError(MissingWindowIdentity{windowID});
    }
    static DesktopTargetPlanningError incompleteWindowIdentity(std::int64_t windowID) {
        return DesktopTargetPlanningError(IncompleteWindowIdentity{windowID});
    }
    static DesktopTargetPlanningError underScopedMutationAuthority(std::int64_t windowID) {
        return DesktopTargetPlanningError(UnderScopedMutationAuthority{windowID});
    }
    static DesktopTargetPlanningError windowOwnerMismatch(std::int64_t windowID,
                                                          ApplicationProcessIdentity expected) {
        return DesktopTargetPlanningError(WindowOwnerMismatch{windowID, expected});
    }
    static DesktopTargetPlanningError staleWindow(WindowMutationIdentity expected) {
        return DesktopTargetPlanningError(StaleWindow{std::move(expected)});
    }
    static DesktopTargetPlanningError incompleteWindowInventory(std::string selector,
                                                                std::vector<std::string> warnings) {
        return DesktopTargetPlanningError(
            IncompleteWindowInventory{std::move(selector), std::move(warnings)});
    }
    static DesktopTargetPlanningError windowInventoryUnavailable(std::string selector) {
        return DesktopTargetPlanningError(WindowInventoryUnavailable{std::move(selector)});
    }
    static DesktopTargetPlanningError invalidWindowInventory(std::string selector, std::string reason) {
        return DesktopTargetPlanningError(InvalidWindowInventory{std::move(selector), std::move(reason)});
    }
    static DesktopTargetPlanningError missingApplicationTarget() {
        return DesktopTargetPlanningError(MissingApplicationTarget{});
    }
    static DesktopTargetPlanningError unsupportedGlobalWindowTitle() {
        return DesktopTargetPlanningError(UnsupportedGlobalWindowTitle{});
    }
    static DesktopTargetPlanningError unsupportedFrontmostTarget() {
        return DesktopTargetPlanningError(UnsupportedFrontmostTarget{});
    }

    // The exact message of the case.
    std::string message() const;
    // Always holds a value, and the text is rebuilt on each call.
    std::optional<std::string> errorDescription() const override { return message(); }
    // The number is the position of the active alternative in storage, not a declared constant.
    // Reordering the alternatives, or inserting one before others, changes the codes of existing
    // cases.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }

    // The escalation advice.
    std::string hint() const;
    // Yields invalidRequest when the request itself must be corrected, and targetUnavailable for
    // the remaining cases. hint() depends on this result.
    DesktopActionOutcome::RefusalReason refusalReason() const;
    // A local refusal before dispatch with this error's message, hint and refusal reason.
    DesktopActionFailure desktopActionFailure() const;

    // " Candidate PIDs: 12, 40." or " Use an exact PID target." without candidates.
    static std::string candidateMessage(const std::vector<std::int32_t>& candidatePIDs);
    // " Candidate window IDs: 7, 9." or " Use an exact window ID." without candidates.
    static std::string windowCandidateMessage(const std::vector<std::int64_t>& candidateWindowIDs);
    // Target planning's own wording of a selector validation error.
    static std::string selectorMessage(const SelectorValidationError& error);

    // A new case needs more than its struct and factory: it must be listed here, get a handler in
    // message(), and be placed deliberately in refusalReason() and hint(), which both have
    // fallbacks that would accept it unnoticed. Adding it at the end leaves the positions used by
    // code() unchanged for the existing cases.
    PLATFORM_PAYLOAD_ACCESSORS(DesktopTargetPlanningError, InvalidSelector, ApplicationNotFound,
                               AmbiguousApplication, UnsupportedApplicationIdentifier, MissingProcessIdentity,
                               InvalidProcessIdentity, StaleApplication, IncompleteApplicationInventory,
                               ApplicationInventoryUnavailable, WindowNotFound, AmbiguousWindow,
                               ConflictingWindowEntries, MissingWindowIdentity, IncompleteWindowIdentity,
                               UnderScopedMutationAuthority, WindowOwnerMismatch, StaleWindow,
                               IncompleteWindowInventory, WindowInventoryUnavailable, InvalidWindowInventory,
                               MissingApplicationTarget, UnsupportedGlobalWindowTitle,
                               UnsupportedFrontmostTarget)
};

} // namespace tovik::automation
