/*
 * Turns a stored planning error into the words and classification a caller sees. message() visits
 * the active case and builds its sentence, handing selector errors to selectorMessage() and adding
 * candidate lists or warnings through small helpers that return ready-made suffixes.
 * refusalReason() splits the cases into bad requests and unavailable targets, and hint() relies on
 * that split before looking at single cases. desktopActionFailure() gathers all three results into
 * one refusal. Nothing is cached: every call works from the payload alone.
 */
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"

#include <string_view>

namespace tovik::automation {

namespace {

// Serves both string warnings and numeric IDs, so callers need no conversion of their own. An
// empty vector gives an empty string, and elements keep their given order without sorting or
// removal of duplicates.
template <typename T> std::string joined(const std::vector<T>& values, std::string_view separator) {
    std::string text;
    for (const T& value : values) {
        // The test on text stands in for a first-element flag. For 12 and 40 with ", " the first
        // pass adds "12", the second adds the separator and then "40", giving "12, 40".
        if (!text.empty())
            text += separator;
        // The choice must be made at compile time, because std::to_string has no overload for
        // std::string and a plain if would not compile for the warnings.
        if constexpr (std::is_same_v<T, std::string>) {
            text += value;
        } else {
            text += std::to_string(value);
        }
    }
    return text;
}

// " " and the warnings joined with "; ", or nothing without warnings.
std::string warningSuffix(const std::vector<std::string>& warnings) {
    // Returning early keeps the leading space from being left at the end of a message that has no
    // warnings.
    if (warnings.empty())
        return {};
    return " " + joined(warnings, "; ");
}

} // namespace

// The result starts with a space and ends with a full stop, so it can be appended straight after a
// finished sentence. An empty list gives advice instead of an empty "Candidate PIDs:" label.
std::string DesktopTargetPlanningError::candidateMessage(const std::vector<std::int32_t>& candidatePIDs) {
    if (candidatePIDs.empty())
        return " Use an exact PID target.";
    return " Candidate PIDs: " + joined(candidatePIDs, ", ") + ".";
}

// Follows the same spacing and punctuation rules as candidateMessage(), but for 64-bit window IDs.
std::string
DesktopTargetPlanningError::windowCandidateMessage(const std::vector<std::int64_t>& candidateWindowIDs) {
    if (candidateWindowIDs.empty())
        return " Use an exact window ID.";
    return " Candidate window IDs: " + joined(candidateWindowIDs, ", ") + ".";
}

std::string DesktopTargetPlanningError::selectorMessage(const SelectorValidationError& error) {
    using E = SelectorValidationError;
    // Handlers that return a bare literal spell out std::string. Without it they would deduce
    // const char* and no longer agree with the first handler, which returns a built string.
    return error.visit(platform::Overloaded{
        [](const E::ConflictingProcessIdentifiers& c) {
            // Both numbers are shown so the caller can see which two selectors disagree.
            // Application PID 12 with explicit PID 40 reads "Application PID 12 conflicts with
            // explicit PID 40."
            return "Application PID " + std::to_string(c.application) + " conflicts with explicit PID " +
                   std::to_string(c.explicit_) + ".";
        },
        [](const E::ApplicationAndProcessIdentifier&) -> std::string {
            return "Provide an application either by identifier or PID, not both.";
        },
        [](const E::InvalidApplicationProcessIdentifier&) -> std::string {
            return "The application PID selector is invalid.";
        },
        [](const E::MultipleWindowSelectors&) -> std::string {
            return "Provide only one of window ID, title, or index.";
        },
        [](const E::WindowSelectorRequiresApplication&) -> std::string {
            return "Window title and index mutations require an application or PID owner.";
        },
        [](const E::MissingTarget&) -> std::string { return "A mutation target is required."; },
        [](const E::EmptyApplication&) -> std::string { return "Application must not be empty."; },
        [](const E::EmptyWindowTitle&) -> std::string { return "Window title must not be empty."; },
        [](const E::InvalidProcessIdentifier&) -> std::string {
            return "PID must be a positive 32-bit integer.";
        },
        [](const E::InvalidWindowID&) -> std::string {
            return "Window ID must be a positive 32-bit integer.";
        },
        [](const E::InvalidWindowIndex&) -> std::string { return "Window index must be zero or greater."; },
    });
}

// Application identifiers are put in quotes, while window selectors are inserted bare, so a
// selector must already read as a phrase. Payload text goes in unchanged, with no trimming or
// escaping.
std::string DesktopTargetPlanningError::message() const {
    return visit(platform::Overloaded{
        [](const InvalidSelector& c) { return selectorMessage(c.error); },
        [](const ApplicationNotFound& c) {
            return "No running application exactly matched '" + c.identifier + "'." +
                   candidateMessage(c.candidatePIDs);
        },
        [](const AmbiguousApplication& c) {
            return "Application target '" + c.identifier + "' matched more than one running process." +
                   candidateMessage(c.candidatePIDs);
        },
        [](const UnsupportedApplicationIdentifier& c) {
            return "Application target '" + c.identifier +
                   "' is only an executable-name or fuzzy match, which is not allowed for mutation." +
                   candidateMessage(c.candidatePIDs);
        },
        [](const MissingProcessIdentity& c) {
            // Only the PID can be reported here, since this case stands for a receipt that never
            // came.
            return "Application PID " + std::to_string(c.processIdentifier) +
                   " did not include a process-generation receipt.";
        },
        [](const InvalidProcessIdentity& c) {
            return "Application identity PID " + std::to_string(c.processIdentifier) + ", generation " +
                   std::to_string(c.processStartIdentity) + " is invalid.";
        },
        [](const StaleApplication& c) {
            // The expected identity also has a generation, but only its PID is printed. The same
            // PID can therefore appear in this message although a process with that number is
            // running.
            return "Application PID " + std::to_string(c.expected.processIdentifier) +
                   " disappeared or changed process generation.";
        },
        [](const IncompleteApplicationInventory& c) {
            return "Application inventory was incomplete while resolving '" + c.identifier + "'." +
                   warningSuffix(c.warnings);
        },
        [](const ApplicationInventoryUnavailable& c) {
            return "Application inventory was unavailable while resolving '" + c.identifier + "'.";
        },
        [](const WindowNotFound& c) {
            return "No window matched " + c.selector + "." + windowCandidateMessage(c.candidateWindowIDs);
        },
        [](const AmbiguousWindow& c) {
            return "Window target " + c.selector + " matched more than one window." +
                   windowCandidateMessage(c.candidateWindowIDs);
        },
        [](const ConflictingWindowEntries& c) {
            return "Window inventory contained contradictory receipts for window " +
                   std::to_string(c.windowID) + ".";
        },
        [](const MissingWindowIdentity& c) {
            return "Window " + std::to_string(c.windowID) +
                   " did not include a process-generation mutation receipt.";
        },
        [](const IncompleteWindowIdentity& c) {
            return "Window " + std::to_string(c.windowID) +
                   " did not include complete ID, owner-generation, and bounds evidence.";
        },
        [](const UnderScopedMutationAuthority& c) {
            return "Exact-window receipt " + std::to_string(c.windowID) +
                   " was paired with application-only mutation authority.";
        },
        [](const WindowOwnerMismatch& c) {
            // The window's actual owner is not part of the payload, so the text can name only the
            // application that was expected to own it.
            return "Window " + std::to_string(c.windowID) + " is not owned by selected application PID " +
                   std::to_string(c.expected.processIdentifier) + " and its exact process generation.";
        },
        [](const StaleWindow& c) {
            return "Window " + std::to_string(c.expected.windowID) +
                   " disappeared or changed ID, owner generation, or bounds.";
        },
        [](const IncompleteWindowInventory& c) {
            return "Window inventory was incomplete while resolving " + c.selector + "." +
                   warningSuffix(c.warnings);
        },
        [](const WindowInventoryUnavailable& c) {
            return "Window inventory was unavailable while resolving " + c.selector + ".";
        },
        [](const InvalidWindowInventory& c) {
            // The reason ends the message as it stands and no full stop is added, so its own
            // punctuation decides how the sentence closes.
            return "Window inventory was invalid while resolving " + c.selector + ": " + c.reason;
        },
        [](const MissingApplicationTarget&) -> std::string {
            return "A mutation-safe application target is required.";
        },
        [](const UnsupportedGlobalWindowTitle&) -> std::string {
            // This wording matches the one selectorMessage() gives for
            // WindowSelectorRequiresApplication. Change both together if callers should keep
            // seeing one text for the same mistake.
            return "Window title and index mutations require an application or PID owner.";
        },
        [](const UnsupportedFrontmostTarget&) -> std::string {
            return "This planner does not permit an implicit frontmost mutation target.";
        },
    });
}

// Bad requests are listed by name and everything else falls through to targetUnavailable. A newly
// added case therefore lands there silently unless it is added to the condition.
DesktopActionOutcome::RefusalReason DesktopTargetPlanningError::refusalReason() const {
    if (is<InvalidSelector>() || is<MissingApplicationTarget>() || is<UnsupportedGlobalWindowTitle>() ||
        is<UnsupportedFrontmostTarget>())
        return DesktopActionOutcome::RefusalReason::invalidRequest;
    return DesktopActionOutcome::RefusalReason::targetUnavailable;
}

// The order of the tests matters: request errors are settled first, then the cases with a specific
// way out, and the rest get the general advice. For example, AmbiguousWindow is not an invalid
// request, so it passes the first two tests and gets the window ID hint, while WindowNotFound
// reaches the last return.
std::string DesktopTargetPlanningError::hint() const {
    if (refusalReason() == DesktopActionOutcome::RefusalReason::invalidRequest)
        return "Correct the target selector before retrying.";
    if (is<AmbiguousApplication>() || is<UnsupportedApplicationIdentifier>())
        return "Choose one exact PID from a fresh application inventory.";
    if (is<AmbiguousWindow>())
        return "Choose one exact window ID from a fresh window inventory.";
    return "List the running applications (`apps`) and their windows (`windows`) again and retry with the "
           "target they give.";
}

// Message, hint and reason all come from this same object, so they cannot describe different
// cases. The two trailing optional arguments are left empty, as planning has nothing to put there.
DesktopActionFailure DesktopTargetPlanningError::desktopActionFailure() const {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, refusalReason(),
                                                    message(), hint(), std::nullopt, std::nullopt);
}

} // namespace tovik::automation
