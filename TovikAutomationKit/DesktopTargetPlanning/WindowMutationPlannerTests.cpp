/*
 * Turns selectors and window targets into plans that pin one window, its owner's process
 * generation and, when a window was named, a proof of the match. The fixture scripts Mail with
 * windows 7 and 3 and Viewer with window 20, and the tests bend these scripts to provoke errors.
 * With a named application the owner is resolved first, its windows are read next and the owner is
 * then checked again; a bare window ID is read first and leads to its owner. The logged reads
 * verify this order.
 */
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationPlanners.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/MutationPlanningTesting.hpp"

namespace tovik::automation {
namespace {

using DesktopTargetPlanning::InventoryCompleteness;
using DesktopTargetPlanning::WindowMutationIntent;
using DesktopTargetPlanning::WindowMutationPlan;
using DesktopTargetPlanning::WindowMutationPlanner;
using DesktopTargetPlanning::WindowMutationSelection;
using DesktopTargetPlanning::WindowSelectionPolicy;
using Error = DesktopTargetPlanningError;
using MatchKind = SelectorResolutionProof::MatchKind;
using Selector = InteractionTargetSelector;
using platform::Rect;
using testing::ending;
using testing::pinnedWindow;
using testing::planningError;
using testing::ProviderFailureRow;
using testing::runningApplication;

constexpr std::int32_t kMail = 812;
// A generation is the pid together with the start value, so a relaunched process with the same pid
// does not pass for the old one.
const ApplicationProcessIdentity kMailGeneration{kMail, 777};
constexpr std::int32_t kViewer = 900;
const ApplicationProcessIdentity kViewerGeneration{kViewer, 9000};

// The general policy picks a window when the selector names just an application; the explicit one
// refuses in that case.
const WindowSelectionPolicy kGeneral =
    WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general);
const WindowSelectionPolicy kExplicit = WindowSelectionPolicy::explicit_();

class WindowMutationPlannerTest : public ::testing::Test {
protected:
    WindowMutationPlannerTest() {
        apps.running = {runningApplication(kMail, 777, "Mail", "com.example.Mail"),
                        runningApplication(kViewer, 9000, "Viewer", "com.example.Viewer")};
        // This is a copy, so a test can let the frontmost record and the running list disagree.
        apps.frontmost = apps.running[0];
        ServiceWindowInfo inbox = pinnedWindow(7, "Inbox", kMailGeneration, Rect(0, 0, 800, 600));
        // Inbox is the main window and also the larger of Mail's two, and it is the one the tests
        // expect from an automatic choice.
        inbox.isMainWindow = true;
        windows.add(kMail, inbox);
        windows.add(kMail, pinnedWindow(3, "Drafts", kMailGeneration, Rect(0, 0, 400, 300)));
        // Added last, which lets the frontmost test take it away with pop_back.
        windows.add(kViewer, pinnedWindow(20, "Photo", kViewerGeneration));
    }

    // Passing false builds the application planner without a frontmost provider.
    WindowMutationPlanner planner(bool withFrontmost = true) {
        return WindowMutationPlanner(apps.planner(true, withFrontmost), windows.provider());
    }

    // Each row's failure is thrown by the window read of `read`; `plan` must end as the row says.
    void expectEndings(const std::vector<ProviderFailureRow>& rows, const std::string& read,
                       const std::function<void()>& plan) {
        for (const ProviderFailureRow& row : rows) {
            SCOPED_TRACE(row.name);
            // Fails the one read whose description equals the given text and lets others through.
            // The match relies on the exact wording of targetDescription: if that changed, the
            // failure would not be thrown and the rows would end differently.
            windows.onRead = [&](const WindowTarget& target) {
                if (WindowMutationPlanner::targetDescription(target) == read)
                    row.failure();
            };
            EXPECT_EQ(ending(plan), row.ending);
        }
        // The callback holds references to this call's row and read, which end with it, so it must
        // not stay installed.
        windows.onRead = nullptr;
    }

    void clearCalls() {
        apps.calls.clear();
        windows.calls.clear();
    }

    // Held for the life of the fixture, so that results do not vary with the locale of the
    // machine.
    platform::testing::ScopedLocale locale{"en_US"};
    testing::ScriptedApplications apps;
    testing::ScriptedWindows windows;
};

TEST_F(WindowMutationPlannerTest, ATitlePlanPinsTheWindowWithAWindowProofAndARevalidatedOwner) {
    // The title is trimmed and compared without regard to case, so " inbox " finds "Inbox" and
    // still counts as an exact title match. The selection keeps the trimmed text as it was asked,
    // in lower case.
    const WindowMutationPlan plan =
        planner().plan(Selector("Mail", std::nullopt, std::nullopt, " inbox "), kGeneral);
    // The inventory resolves the name "Mail", and the lookup by pid is the second check of the
    // owner. In between, the windows are read by the resolved pid and not by the name, so another
    // application of that name cannot slip in.
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"inventory", "find PID:812"}));
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"application 'PID:812'"}));
    EXPECT_EQ(plan.selectionWindow, *windows.find(7));
    EXPECT_EQ(plan.identity, *windows.find(7)->mutationIdentity);
    EXPECT_EQ(plan.owner.processIdentity, kMailGeneration);
    EXPECT_EQ(plan.owner.application, apps.find("PID:812"));
    EXPECT_EQ(plan.selection, WindowMutationSelection::title("inbox"));
    ASSERT_TRUE(plan.selectorProof);
    EXPECT_EQ(plan.selectorProof->scope, SelectorResolutionProof::Scope::window);
    EXPECT_EQ(plan.selectorProof->matchKind, MatchKind::exactWindowTitle);
    EXPECT_EQ(plan.selectorProof->selectedProcessIdentity, kMailGeneration);
    EXPECT_EQ(plan.selectorProof->selectedWindowIdentity, plan.identity);
    // Mail lists two windows, but Drafts does not match the title and is not counted.
    EXPECT_EQ(plan.selectorProof->candidateCount, 1);
    EXPECT_EQ(plan.target(), WindowTarget::windowId(7));
    EXPECT_EQ(plan.expectedTargetIdentity(), DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                                 plan.identity, Rect(0, 0, 800, 600), std::nullopt)));

    // A target identity needs the captured bounds. A plan that has lost them refuses to build one
    // and names its window.
    WindowMutationPlan unbounded = plan;
    unbounded.identity.capturedBounds.reset();
    EXPECT_EQ(planningError([&] { unbounded.expectedTargetIdentity(); }), Error::incompleteWindowIdentity(7));
}

TEST_F(WindowMutationPlannerTest, TargetsBecomeSelectors) {
    struct Row {
        WindowTarget target;
        std::int64_t windowID;
        WindowMutationSelection selection;
        std::optional<MatchKind> proof;
    };
    // The pointer leads into the script itself, so the edits below reach the planner.
    ServiceWindowInfo* drafts = windows.find(3);
    drafts->index = 1;
    // A title that only states more after the one asked is its window; one that runs on is not.
    drafts->title = "Drafts (2)";
    // Rows that name no window end in an automatic selection without a proof, as there is no
    // window selector to prove. The application may be given by name or by bundle identifier.
    // "Drafts" against "Drafts (2)" is proven as a partial title match.
    const Row rows[] = {
        {WindowTarget::application("Mail"), 7, WindowMutationSelection::automatic(), std::nullopt},
        {WindowTarget::index("Mail", 1), 3, WindowMutationSelection::index(1), MatchKind::windowIndex},
        {WindowTarget::applicationAndTitle("com.example.Mail", "Drafts"), 3,
         WindowMutationSelection::title("Drafts"), MatchKind::partialWindowTitle},
        {WindowTarget::windowId(20), 20, WindowMutationSelection::id(20), MatchKind::windowID},
        {WindowTarget::frontmost(), 7, WindowMutationSelection::automatic(), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(WindowMutationPlanner::targetDescription(row.target));
        const WindowMutationPlan plan = planner().plan(row.target, kGeneral);
        EXPECT_EQ(plan.identity.windowID, row.windowID);
        EXPECT_EQ(plan.selection, row.selection);
        EXPECT_EQ(plan.selectorProof ? std::optional(plan.selectorProof->matchKind) : std::nullopt,
                  row.proof);
    }

    clearCalls();
    // A title without an application could belong to any process, so it is refused before anything
    // is read.
    EXPECT_EQ(planningError([&] { planner().plan(WindowTarget::title("Inbox"), kGeneral); }),
              Error::unsupportedGlobalWindowTitle());
    EXPECT_TRUE(apps.calls.empty());
    EXPECT_TRUE(windows.calls.empty());
}

TEST_F(WindowMutationPlannerTest, SelectorsNeedAnOwnerAndAValidShape) {
    using Validation = InteractionTargetSelector::ValidationError;
    // A wholly empty selector is reported as lacking an application, not as badly formed.
    EXPECT_EQ(planningError([&] { planner().plan(Selector(), kGeneral); }),
              Error::missingApplicationTarget());
    EXPECT_EQ(planningError([&] {
                  planner().plan(Selector(std::nullopt, std::nullopt, std::nullopt, "Inbox"), kGeneral);
              }),
              Error::invalidSelector(Validation::windowSelectorRequiresApplication()));
    // The ID and the title name the same window here, yet giving both is refused by shape alone.
    EXPECT_EQ(planningError([&] { planner().plan(Selector("Mail", std::nullopt, 7, "Inbox"), kGeneral); }),
              Error::invalidSelector(Validation::multipleWindowSelectors()));
    // The value is 2 to the power of 32, one more than an unsigned 32-bit window ID can hold.
    EXPECT_EQ(
        planningError([&] { planner().plan(Selector(std::nullopt, std::nullopt, 4294967296), kGeneral); }),
        Error::invalidSelector(Validation::invalidWindowID()));
    // None of the selectors above got as far as a window read.
    EXPECT_TRUE(windows.calls.empty());

    // Only an application: the policy chooses; the explicit policy refuses with the candidates.
    EXPECT_EQ(planner().plan(Selector("Mail"), kGeneral).identity.windowID, 7);
    // The candidates come sorted by ID, although window 7 was added before window 3.
    EXPECT_EQ(planningError([&] { planner().plan(Selector("Mail"), kExplicit); }),
              Error::windowNotFound("an explicit window selector", {3, 7}));
    // A process id alone names the owner as well.
    EXPECT_EQ(planner().plan(Selector(std::nullopt, kViewer), kGeneral).identity.windowID, 20);
}

TEST_F(WindowMutationPlannerTest, AWindowIDIsReadByItselfEvenFromAPartialInventory) {
    windows.completeness = InventoryCompleteness::partial;
    windows.warnings = {"Window 99 did not include a process-generation mutation receipt."};
    // No application is given, so the window is read first and its identity supplies the owner.
    const WindowMutationPlan plan = planner().plan(Selector(std::nullopt, std::nullopt, 3), kGeneral);
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"window ID 3"}));
    // The owner is resolved by the window's own owner generation, then revalidated.
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"find PID:812", "find PID:812"}));
    EXPECT_EQ(plan.selection, WindowMutationSelection::id(3));
    EXPECT_EQ(plan.selectorProof->matchKind, MatchKind::windowID);
    EXPECT_EQ(plan.owner.processIdentity, kMailGeneration);

    // A title may also match a window that the partial list lacks, so the choice would not be
    // certain. An ID has no such doubt, which is why the plan above succeeded under the same
    // warnings.
    EXPECT_EQ(planningError(
                  [&] { planner().plan(Selector("Mail", std::nullopt, std::nullopt, "Inbox"), kGeneral); }),
              Error::incompleteWindowInventory("window title 'Inbox'", windows.warnings));
    EXPECT_EQ(planningError([&] { planner().plan(Selector("Mail"), kGeneral); }),
              Error::incompleteWindowInventory("the application's best window", windows.warnings));
    // Now complete by its flag but still carrying the warning: a warning alone is enough to refuse
    // an index. The message appends the warning's text to its own sentence.
    windows.completeness = InventoryCompleteness::complete;
    EXPECT_EQ(planningError([&] {
                  planner().plan(Selector("Mail", std::nullopt, std::nullopt, std::nullopt, 0), kGeneral);
              })->message(),
              "Window inventory was incomplete while resolving window index 0. Window 99 did not include a "
              "process-generation mutation receipt.");
}

TEST_F(WindowMutationPlannerTest, AWindowIDWithAnApplicationMustBelongToIt) {
    clearCalls();
    // Window 7 exists but belongs to Mail. The error names the generation that was expected,
    // Viewer's, and not the actual owner.
    EXPECT_EQ(planningError([&] { planner().plan(Selector("Viewer", std::nullopt, 7), kGeneral); }),
              Error::windowOwnerMismatch(7, kViewerGeneration));
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"window ID 7"}));
    // The lookup of 900 is the check of the owner after the selection failed. Viewer still runs,
    // so the mismatch stands as the error.
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"inventory", "find PID:900"}));
    EXPECT_EQ(planner().plan(Selector("Mail", std::nullopt, 7), kGeneral).owner.processIdentity,
              kMailGeneration);

    // The window's owner restarted since the window was listed: its generation is refused.
    apps.running[0].processStartIdentity = 778;
    // The lookup by pid 812 succeeds, but it returns a process started at 778 while the window was
    // listed under 777.
    EXPECT_EQ(planningError([&] { planner().plan(Selector(std::nullopt, std::nullopt, 7), kGeneral); }),
              Error::staleApplication(kMailGeneration));
}

TEST_F(WindowMutationPlannerTest, ASelectionFailureReportsAnOwnerThatHasMeanwhileGone) {
    const Selector missing("Mail", std::nullopt, std::nullopt, "Sent");
    // The candidate list is empty because no title matched, although Mail has two windows.
    EXPECT_EQ(planningError([&] { planner().plan(missing, kGeneral); }),
              Error::windowNotFound("title containing 'Sent'", {}));
    // Mail leaves the list during the window read, after its name was resolved. The failed title
    // match then gives way to the more basic cause, an owner that is gone.
    windows.onRead = [&](const WindowTarget&) { apps.running.erase(apps.running.begin()); };
    EXPECT_EQ(planningError([&] { planner().plan(missing, kGeneral); }),
              Error::staleApplication(kMailGeneration));

    // A window of another generation of the owner is refused by the selection's validation.
    windows.onRead = nullptr;
    // Brings Mail back after the erase above; Viewer is not needed for the rest of this test.
    apps.running = {runningApplication(kMail, 777, "Mail", "com.example.Mail")};
    // The pid still matches, but 700 is not the start value 777 of the resolved owner.
    windows.find(7)->mutationIdentity->ownerProcessStartIdentity = 700;
    EXPECT_EQ(planningError(
                  [&] { planner().plan(Selector("Mail", std::nullopt, std::nullopt, "Inbox"), kGeneral); }),
              Error::windowOwnerMismatch(7, kMailGeneration));
    // With no identity at all there is no owner to compare, so this is reported as missing and not
    // as a mismatch.
    windows.find(7)->mutationIdentity.reset();
    EXPECT_EQ(planningError(
                  [&] { planner().plan(Selector("Mail", std::nullopt, std::nullopt, "Inbox"), kGeneral); }),
              Error::missingWindowIdentity(7));
}

TEST_F(WindowMutationPlannerTest, AWindowProofThatCannotBeMadeMakesTheInventoryInvalid) {
    // The title has 8 + 4096 + 1 = 4105 characters. It matches "Report" because the rest stands in
    // brackets, so the selection succeeds and the proof is the step that fails, on the length of
    // this field.
    const std::string longTitle = "Report (" + std::string(4096, 'x') + ")";
    windows.add(kMail, pinnedWindow(5, longTitle, kMailGeneration));
    const auto error = planningError(
        [&] { planner().plan(Selector("Mail", std::nullopt, std::nullopt, "Report"), kGeneral); });
    // The proof's own error does not reach the caller; it is wrapped as an invalid inventory, with
    // the reason as text.
    EXPECT_EQ(error, Error::invalidWindowInventory("window title 'Report'", "candidateFieldTooLarge"));
    EXPECT_EQ(error->message(),
              "Window inventory was invalid while resolving window title 'Report': candidateFieldTooLarge");

    using ResolutionError = WindowSelectorResolutionProof::ResolutionError;
    // Each reason is the bare name of its case; the oversized set also gives its count in
    // brackets.
    const std::pair<ResolutionError, std::string> reasons[] = {
        {ResolutionError::candidateSetTooLarge(513), "candidateSetTooLarge(513)"},
        {ResolutionError::candidateFieldTooLarge(), "candidateFieldTooLarge"},
        {ResolutionError::selectedWindowMissingIdentity(), "selectedWindowMissingIdentity"},
        {ResolutionError::selectedWindowNotInCandidateSet(), "selectedWindowNotInCandidateSet"},
        {ResolutionError::selectedWindowDoesNotMatchSelector(), "selectedWindowDoesNotMatchSelector"},
    };
    for (const auto& [resolutionError, reason] : reasons)
        EXPECT_EQ(DesktopTargetPlanning::detail::windowProofRefusalReason(resolutionError), reason);
}

TEST_F(WindowMutationPlannerTest, TheWindowReadByIDTranslatesItsProviderErrors) {
    std::vector<ProviderFailureRow> rows = testing::sharedProviderFailureRows();
    const std::string unavailable = "planning: Window inventory was unavailable while resolving window ID 7.";
    rows.insert(
        rows.end(),
        {
            {"window not found", [] { throw TovikError::windowNotFound("windowId 7"); },
             "planning: No window matched window ID 7. Use an exact window ID."},
            // No owner is expected yet.
            {"application not found", [] { throw TovikError::appNotFound("Mail"); }, unavailable},
            {"stale snapshot", [] { throw TovikError::snapshotStale("moved"); }, unavailable},
            {"other tovik error", [] { throw TovikError::timeout("windows", 2); }, unavailable},
            {"other error", [] { throw platform::ErrorObject("NSCocoaErrorDomain", 4); }, unavailable},
        });
    // The application is named as well, yet its resolution does not change how errors of the
    // window read are translated.
    expectEndings(rows, "window ID 7", [&] { planner().plan(Selector("Mail", std::nullopt, 7), kGeneral); });
}

TEST_F(WindowMutationPlannerTest, TheWindowReadOfAnOwnerTranslatesItsProviderErrors) {
    std::vector<ProviderFailureRow> rows = testing::sharedProviderFailureRows();
    // The messages name the pid and not "Mail", because the read goes to the resolved process.
    const std::string unavailable =
        "planning: Window inventory was unavailable while resolving application 'PID:812'.";
    // Here the owner is already known, so an application that is not found, or a stale snapshot,
    // means that this process went away. The read by window ID reports the same two errors as an
    // unavailable inventory.
    const std::string stale = "planning: Application PID 812 disappeared or changed process generation.";
    rows.insert(
        rows.end(),
        {
            // No direct description for an owner's windows.
            {"window not found", [] { throw TovikError::windowNotFound(); }, unavailable},
            {"application not found", [] { throw TovikError::appNotFound("PID:812"); }, stale},
            {"stale snapshot", [] { throw TovikError::snapshotStale("relaunched"); }, stale},
            {"other tovik error", [] { throw TovikError::timeout("windows", 2); }, unavailable},
            {"other error", [] { throw platform::ErrorObject("NSCocoaErrorDomain", 4); }, unavailable},
        });
    expectEndings(rows, "application 'PID:812'", [&] { planner().plan(Selector("Mail"), kGeneral); });
    // Frontmost planning ends in the same read of the owner's windows, so the same rows must hold
    // for it.
    expectEndings(rows, "application 'PID:812'",
                  [&] { planner().plan(WindowTarget::frontmost(), kGeneral); });
}

TEST_F(WindowMutationPlannerTest, FrontmostPlanningTakesTheFrontmostApplicationsBestWindow) {
    clearCalls();
    const WindowMutationPlan plan = planner().plan(WindowTarget::frontmost(), kGeneral);
    // The frontmost record supplies the pid, the first lookup resolves the owner against its
    // generation, and the second checks the owner again after the window was chosen.
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"frontmost", "find PID:812", "find PID:812"}));
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"application 'PID:812'"}));
    EXPECT_EQ(plan.identity.windowID, 7);
    EXPECT_EQ(plan.selection, WindowMutationSelection::automatic());
    // The window was chosen by policy and not by a selector, so there is no match to prove.
    EXPECT_EQ(plan.selectorProof, std::nullopt);

    // A frontmost target names an application's window only indirectly, so the explicit policy
    // refuses it and lists Mail's windows.
    EXPECT_EQ(planningError([&] { planner().plan(WindowTarget::frontmost(), kExplicit); }),
              Error::windowNotFound("an explicit window selector", {3, 7}));
    // Without a frontmost provider nothing is read, whatever the policy.
    clearCalls();
    for (const auto& policy : {kGeneral, kExplicit})
        EXPECT_EQ(planningError([&] { planner(false).plan(WindowTarget::frontmost(), policy); }),
                  Error::unsupportedFrontmostTarget());
    EXPECT_TRUE(apps.calls.empty());

    // The frontmost read's own errors pass unchanged.
    apps.onRead = [](const std::string& read) {
        if (read == "frontmost")
            throw TovikError::timeout("frontmost", 1);
    };
    // The prefix marks an error that is not a planning error, so the provider's timeout arrives
    // without being wrapped.
    EXPECT_EQ(ending([&] { planner().plan(WindowTarget::frontmost(), kGeneral); }),
              "other: " + TovikError::timeout("frontmost", 1).localizedDescription());
    apps.onRead = nullptr;

    // The inventory still counts as complete here; the warning by itself makes an automatic choice
    // uncertain.
    windows.warnings = {"slow"};
    EXPECT_EQ(planningError([&] { planner().plan(WindowTarget::frontmost(), kGeneral); }),
              Error::incompleteWindowInventory("the frontmost application's best window", {"slow"}));
    windows.warnings.clear();
    apps.frontmost = apps.running[1];
    // Takes away Photo, the one window of Viewer, which has just become frontmost. Nothing is left
    // to choose from, so the candidate list is empty.
    windows.windows.pop_back();
    EXPECT_EQ(planningError([&] { planner().plan(WindowTarget::frontmost(), kGeneral); }),
              Error::windowNotFound("the application's best window", {}));
}

TEST_F(WindowMutationPlannerTest, FrontmostPlanningNeedsAFrontmostGenerationThatStillHolds) {
    // Without a start value the pid alone cannot tell a relaunched process from the old one, so
    // planning stops.
    apps.frontmost->processStartIdentity.reset();
    EXPECT_EQ(planningError([&] { planner().plan(WindowTarget::frontmost(), kGeneral); }),
              Error::missingProcessIdentity(kMail));
    // Zero is present but not accepted as a start value, and the error differs from the one for an
    // absent value.
    apps.frontmost->processStartIdentity = 0;
    EXPECT_EQ(planningError([&] { planner().plan(WindowTarget::frontmost(), kGeneral); }),
              Error::invalidProcessIdentity(kMail, 0));
    // Relaunched between the frontmost read and the owner's resolution.
    apps.frontmost->processStartIdentity = 777;
    // The lookup by pid finds a process, but its 778 differs from the 777 of the frontmost record.
    // The error names the generation seen first.
    apps.running[0].processStartIdentity = 778;
    EXPECT_EQ(planningError([&] { planner().plan(WindowTarget::frontmost(), kGeneral); }),
              Error::staleApplication(kMailGeneration));
}

TEST_F(WindowMutationPlannerTest, DescriptionsNameSelectorsAndTargets) {
    using WindowSelector = InteractionTargetSelector::WindowSelector;
    EXPECT_EQ(WindowMutationPlanner::selectorDescription(WindowSelector::id(42)), "window ID 42");
    EXPECT_EQ(WindowMutationPlanner::selectorDescription(WindowSelector::title("Inbox")),
              "window title 'Inbox'");
    EXPECT_EQ(WindowMutationPlanner::selectorDescription(WindowSelector::index(2)), "window index 2");
    // No selector and an automatic selection are worded differently: the first describes what was
    // asked for, the second what the policy settled on.
    EXPECT_EQ(WindowMutationPlanner::selectorDescription(std::optional<WindowSelector>()),
              "the application's best window");
    EXPECT_EQ(WindowMutationPlanner::selectorDescription(WindowMutationSelection::automatic()),
              "the application's preferred mutation window");
    EXPECT_EQ(WindowMutationPlanner::selectorDescription(WindowMutationSelection::title("Inbox")),
              "window title 'Inbox'");
    // Titles and application names are quoted while numbers are not, so 'PID:812' appears in
    // quotes when an application is named by its pid. The tests above compare these texts with the
    // logged window reads.
    EXPECT_EQ(WindowMutationPlanner::targetDescription(WindowTarget::application("Mail")),
              "application 'Mail'");
    EXPECT_EQ(WindowMutationPlanner::targetDescription(WindowTarget::title("Inbox")), "window title 'Inbox'");
    EXPECT_EQ(WindowMutationPlanner::targetDescription(WindowTarget::index("Mail", 3)),
              "window index 3 for 'Mail'");
    EXPECT_EQ(WindowMutationPlanner::targetDescription(WindowTarget::applicationAndTitle("Mail", "Inbox")),
              "window title 'Inbox' for 'Mail'");
    EXPECT_EQ(WindowMutationPlanner::targetDescription(WindowTarget::windowId(42)), "window ID 42");
    EXPECT_EQ(WindowMutationPlanner::targetDescription(WindowTarget::frontmost()), "frontmost window");
}

} // namespace
} // namespace tovik::automation
