/*
 * Pins the wording and refusal data of planning errors, so that a changed message, reason or hint
 * shows up as a failed row. A table pairs constructed errors with the text expected from them, and
 * one loop reads each row twice: through the error's own accessors and through the desktop action
 * failure converted from it. That keeps the two views in step. A second table sends selector
 * validation errors through invalidSelector, and a last test covers equality. The values are built
 * in place, so no desktop or service takes part and the tests need no order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"

namespace tovik::automation {
namespace {

using Error = DesktopTargetPlanningError;
using Reason = DesktopActionOutcome::RefusalReason;
using Selector = InteractionTargetSelector::ValidationError;

// Goes with the rows refused as invalidRequest, where the request itself has to change. The other
// three hints go with targetUnavailable rows.
const std::string kCorrect = "Correct the target selector before retrying.";
// Expected for an ambiguous application and for a fuzzy match, the latter even when it carries no
// candidate PIDs. An application that was not found gets the refresh hint instead, whether or not
// it lists candidates.
const std::string kChoosePID = "Choose one exact PID from a fresh application inventory.";
// In the table only ambiguousWindow carries this hint; windowNotFound asks for a refresh.
const std::string kChooseWindow = "Choose one exact window ID from a fresh window inventory.";
const std::string kRefresh =
    "List the running applications (`apps`) and their windows (`windows`) again and retry with the target they "
    "give.";

// The expected view of one error. The message doubles as the trace label in the loop, so it should
// stay distinct from row to row.
struct Row {
    Error error;
    std::string message;
    Reason reason;
    std::string hint;
};

// Conditional wording gets a row for each form, for example applicationNotFound with and without
// candidate PIDs.
TEST(DesktopTargetPlanningErrorTest, EveryCaseHasItsMessageReasonAndHint) {
    // The start identity does not appear in any expected message: staleApplication and
    // windowOwnerMismatch print PID 812 and speak of the generation in words only.
    const ApplicationProcessIdentity process{812, 1700000000000001};
    // Belongs to window 44 of PID 812, with no known minimized state. Only the 44 reaches the text
    // of staleWindow.
    const WindowMutationIdentity window{44, 812, 1, platform::Rect(0, 0, 1, 1), std::nullopt};
    // Lists are printed in the order given, not sorted: PIDs {40, 12} read "40, 12" and windows
    // {9, 7} read "9, 7". An empty candidate list turns the ending into advice to use an exact
    // target. Warnings are joined with "; ", so {"a", "b"} ends in "a; b", and with no warnings
    // the message stops at its full stop. The generation 18446744073709551615 is 2^64 - 1, which
    // shows that the value is printed as unsigned.
    const Row rows[] = {
        {Error::invalidSelector(Selector::conflictingProcessIdentifiers(12, 40)),
         "Application PID 12 conflicts with explicit PID 40.", Reason::invalidRequest, kCorrect},
        {Error::applicationNotFound("Mail", {}),
         "No running application exactly matched 'Mail'. Use an exact PID target.", Reason::targetUnavailable,
         kRefresh},
        {Error::applicationNotFound("Mail", {12, 40}),
         "No running application exactly matched 'Mail'. Candidate PIDs: 12, 40.", Reason::targetUnavailable,
         kRefresh},
        {Error::ambiguousApplication("Mail", {40, 12}),
         "Application target 'Mail' matched more than one running process. Candidate PIDs: 40, 12.",
         Reason::targetUnavailable, kChoosePID},
        {Error::unsupportedApplicationIdentifier("mai", {}),
         "Application target 'mai' is only an executable-name or fuzzy match, which is not allowed for "
         "mutation. Use "
         "an exact PID target.",
         Reason::targetUnavailable, kChoosePID},
        {Error::missingProcessIdentity(812),
         "Application PID 812 did not include a process-generation receipt.", Reason::targetUnavailable,
         kRefresh},
        {Error::invalidProcessIdentity(-1, 18446744073709551615ULL),
         "Application identity PID -1, generation 18446744073709551615 is invalid.",
         Reason::targetUnavailable, kRefresh},
        {Error::staleApplication(process), "Application PID 812 disappeared or changed process generation.",
         Reason::targetUnavailable, kRefresh},
        {Error::incompleteApplicationInventory("Mail", {"a", "b"}),
         "Application inventory was incomplete while resolving 'Mail'. a; b", Reason::targetUnavailable,
         kRefresh},
        {Error::incompleteApplicationInventory("Mail", {}),
         "Application inventory was incomplete while resolving 'Mail'.", Reason::targetUnavailable, kRefresh},
        {Error::applicationInventoryUnavailable("Mail"),
         "Application inventory was unavailable while resolving 'Mail'.", Reason::targetUnavailable,
         kRefresh},
        {Error::windowNotFound("title 'Inbox'", {}),
         "No window matched title 'Inbox'. Use an exact window ID.", Reason::targetUnavailable, kRefresh},
        {Error::ambiguousWindow("index 2", {9, 7}),
         "Window target index 2 matched more than one window. Candidate window IDs: 9, 7.",
         Reason::targetUnavailable, kChooseWindow},
        {Error::conflictingWindowEntries(44),
         "Window inventory contained contradictory receipts for window 44.", Reason::targetUnavailable,
         kRefresh},
        {Error::missingWindowIdentity(44), "Window 44 did not include a process-generation mutation receipt.",
         Reason::targetUnavailable, kRefresh},
        {Error::incompleteWindowIdentity(44),
         "Window 44 did not include complete ID, owner-generation, and bounds evidence.",
         Reason::targetUnavailable, kRefresh},
        {Error::underScopedMutationAuthority(44),
         "Exact-window receipt 44 was paired with application-only mutation authority.",
         Reason::targetUnavailable, kRefresh},
        {Error::windowOwnerMismatch(44, process),
         "Window 44 is not owned by selected application PID 812 and its exact process generation.",
         Reason::targetUnavailable, kRefresh},
        {Error::staleWindow(window), "Window 44 disappeared or changed ID, owner generation, or bounds.",
         Reason::targetUnavailable, kRefresh},
        {Error::incompleteWindowInventory("window 44", {}),
         "Window inventory was incomplete while resolving window 44.", Reason::targetUnavailable, kRefresh},
        {Error::incompleteWindowInventory("window 44", {"x"}),
         "Window inventory was incomplete while resolving window 44. x", Reason::targetUnavailable, kRefresh},
        {Error::windowInventoryUnavailable("window 44"),
         "Window inventory was unavailable while resolving window 44.", Reason::targetUnavailable, kRefresh},
        {Error::invalidWindowInventory("window 44", "duplicate ids"),
         "Window inventory was invalid while resolving window 44: duplicate ids", Reason::targetUnavailable,
         kRefresh},
        {Error::missingApplicationTarget(), "A mutation-safe application target is required.",
         Reason::invalidRequest, kCorrect},
        {Error::unsupportedGlobalWindowTitle(),
         "Window title and index mutations require an application or PID owner.", Reason::invalidRequest,
         kCorrect},
        {Error::unsupportedFrontmostTarget(),
         "This planner does not permit an implicit frontmost mutation target.", Reason::invalidRequest,
         kCorrect},
    };
    for (const Row& row : rows) {
        // EXPECT failures do not stop the loop, so the trace is what tells which row a failure
        // belongs to.
        SCOPED_TRACE(row.message);
        EXPECT_EQ(row.error.localizedDescription(), row.message);
        EXPECT_EQ(row.error.refusalReason(), row.reason);
        EXPECT_EQ(row.error.hint(), row.hint);
        // An error explains itself through its message and hint alone; the other two descriptive
        // fields must stay empty for each case.
        EXPECT_EQ(row.error.failureReason(), std::nullopt);
        EXPECT_EQ(row.error.recoverySuggestion(), std::nullopt);
        // The conversion must carry message and hint over unchanged, so that a caller holding only
        // the failure reads the same text as one holding the error.
        const DesktopActionFailure failure = row.error.desktopActionFailure();
        EXPECT_EQ(failure.message(), row.message);
        EXPECT_EQ(failure.hint(), row.hint);
        // The outcome is a refusal on the local route, and its reason is the one the error itself
        // reports.
        EXPECT_EQ(failure.outcome(),
                  DesktopActionOutcome::refused(DesktopActionOutcome::Route::local, row.reason));
        // The failure adds neither an error code nor a cause, as the planning error is itself the
        // origin.
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
    }
}

// These texts go through the planning error, not the selector error's own description, so a change
// to the wording has to be made where invalidSelector builds its message.
TEST(DesktopTargetPlanningErrorTest, SelectorMessagesAreThePlannersOwnWording) {
    // The text for windowSelectorRequiresApplication equals that of unsupportedGlobalWindowTitle
    // in the table above; changing one without the other would give two wordings for the same
    // refusal.
    const std::pair<Selector, std::string> rows[] = {
        {Selector::applicationAndProcessIdentifier(),
         "Provide an application either by identifier or PID, not both."},
        {Selector::invalidApplicationProcessIdentifier(), "The application PID selector is invalid."},
        {Selector::multipleWindowSelectors(), "Provide only one of window ID, title, or index."},
        {Selector::windowSelectorRequiresApplication(),
         "Window title and index mutations require an application or PID owner."},
        {Selector::missingTarget(), "A mutation target is required."},
        {Selector::emptyApplication(), "Application must not be empty."},
        {Selector::emptyWindowTitle(), "Window title must not be empty."},
        {Selector::invalidProcessIdentifier(), "PID must be a positive 32-bit integer."},
        {Selector::invalidWindowID(), "Window ID must be a positive 32-bit integer."},
        {Selector::invalidWindowIndex(), "Window index must be zero or greater."},
    };
    for (const auto& [selector, message] : rows) {
        EXPECT_EQ(Error::invalidSelector(selector).localizedDescription(), message);
        // The hint does not depend on which selector rule was broken.
        EXPECT_EQ(Error::invalidSelector(selector).hint(), kCorrect);
    }
}

// The planner tests compare whole errors with ==, so they rely on equality noticing both the kind
// of error and the values it carries.
TEST(DesktopTargetPlanningErrorTest, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(Error::windowNotFound("a", {1}), Error::windowNotFound("a", {1}));
    // Same case and same text, but one more candidate: {1} against {1, 2} must differ.
    EXPECT_FALSE(Error::windowNotFound("a", {1}) == Error::windowNotFound("a", {1, 2}));
    // The payloads are identical here, so only the case can tell the two apart.
    EXPECT_FALSE(Error::windowNotFound("a", {}) == Error::ambiguousWindow("a", {}));
    // The comparison has to reach into the nested selector error, as the outer case is the same on
    // both sides.
    EXPECT_FALSE(Error::invalidSelector(Selector::invalidWindowID()) ==
                 Error::invalidSelector(Selector::missingTarget()));
}

} // namespace
} // namespace tovik::automation
