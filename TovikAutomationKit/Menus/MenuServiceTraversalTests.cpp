/*
 * Checks how MenuService follows a menu path by pressing one item for each component, and how it
 * reports a walk that stops early. Each walk gets a context that holds the path text for messages,
 * the budget and the number of presses submitted so far. That number decides the kind of failure:
 * before the first press a walk is refused outright, while after it the outcome has to admit that
 * a menu may be open. The title matching and the cancellation mapping are also called directly,
 * without a walk.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinatorTesting.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {
namespace menu_traversal_tests {
namespace {

using Sim = platform::sim::Desktop;
using Node = Sim::NodeSpec;
using Outcome = DesktopActionOutcome;

Node item(std::string title, std::vector<Node> menu = {}) {
    return Node{.role = "AXMenuItem", .title = std::move(title), .menu = std::move(menu)};
}

// Offers one application whose menu bar holds a case for each test: decorated titles, an item
// known only by its value, two equal items, an item whose press fails, a submenu, and two bar
// items that differ only in case.
class MenuTraversalTest : public ::testing::Test {
protected:
    void SetUp() override {
        Node failing = item("Broken");
        // Broken can be found like any other item; only its AXPress returns an error. The failure
        // therefore comes after a successful match.
        failing.faults.actions["AXPress"] = platform::sim::ChangeFault{.code = -25200};
        pid = desktop.launch(
            {.bundleIdentifier = "app.tovik.editor",
             .name = "Editor",
             .menuBar =
                 Node{.role = "AXMenuBar",
                      .children = {
                          Node{.role = "AXMenuBarItem",
                               .title = "File",
                               .menu = {item("Save\u2026"), item("&Open"), item("Open \u2318O"),
                                        Node{.role = "AXMenuItem", .value = platform::Value::string("Copy")},
                                        item("Recent"), item("Recent"), failing,
                                        item("Export", {item("PDF"), item("PNG")})}},
                          Node{.role = "AXMenuBarItem", .title = "Twice"},
                          Node{.role = "AXMenuBarItem", .title = "twice"}}}});
        const auto start = SystemIdentityResolver::processStartIdentity(pid);
        ASSERT_TRUE(start);
        identity = {pid, *start};
        // Read on the test's own thread: the application may keep its reader waiting.
        bar = ulmark::AXApp::make(pid)->element.menuBarWithTimeout(1.0f);
        ASSERT_TRUE(bar);
    }

    // Builds a fresh context for each walk, since the walk adds to its path, press count and
    // budget. `fullPath` serves only as text for messages, because the components to follow are
    // passed separately. The budget's clock always returns `now`, so no time passes unless a test
    // replaces it.
    MenuTraversalContext
    context(std::string fullPath,
            platform::ContinuousClock::time_point now = platform::ContinuousClock::now()) const {
        ServiceApplicationInfo info;
        info.processIdentifier = pid;
        info.name = "Editor";
        return MenuTraversalContext{
            {},
            std::move(fullPath),
            info,
            identity,
            delivery,
            MenuTraversalBudget(MenuTraversalLimits::from(SearchPolicy::balanced), [now] { return now; }),
            0,
            nullptr};
    }

    // Counts over the whole test, because the log is not cleared between walks.
    std::int64_t presses() const {
        const auto log = desktop.callLog();
        return std::count_if(log.begin(), log.end(), [](const Sim::CallRecord& call) {
            return call.function == "performAction" && call.detail == "AXPress";
        });
    }

    // The order of these members matters: the backends need the desktop, and the service's
    // initialiser calls inLanes(), which uses `lanes`. Each must be declared before whatever uses
    // it.
    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::shared_ptr<NoopAutomationFeedbackClient> feedback = std::make_shared<NoopAutomationFeedbackClient>();
    // The services' lanes lie in a directory of the test's own.
    testing::TemporaryLaneCoordinator lanes;
    ApplicationService::Configuration inLanes() {
        ApplicationService::Configuration configuration;
        configuration.operationLaneCoordinator = &lanes.coordinator();
        return configuration;
    }
    MenuService service{
        std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(), feedback, inLanes()),
        SearchPolicy::balanced,
        platform::log::Logger("app.tovik.core", "MenuService"),
        feedback,
        true,
        2.0,
        lanes.coordinator()};
    std::int32_t pid = 0;
    ApplicationProcessIdentity identity;
    std::optional<ulmark::Element> bar;
    Outcome::Delivery delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                               Outcome::Delivery::Mode::background};
};

// Case, surrounding blanks, an ampersand and a closing ellipsis do not count, but the rest has to
// be equal as a whole, so "Opener" does not match "open". A candidate may have several texts and
// needs only one to match, as {"x", "OPEN"} at index 5 shows.
TEST(MenuItemMatching, ComparesNormalFormsExactly) {
    const std::vector<std::vector<std::string>> candidates = {
        {"Save\u2026"}, {"&Open"}, {"Open \u2318O"}, {}, {"  open  "}, {"x", "OPEN"}, {"Opener"}};
    EXPECT_EQ(MenuService::menuItemMatchIndexes("open", candidates), (std::vector<std::int64_t>{1, 4, 5}));
    EXPECT_EQ(MenuService::menuItemMatchIndexes("Save", candidates), (std::vector<std::int64_t>{0}));
    EXPECT_TRUE(MenuService::menuItemMatchIndexes("  ", candidates).empty());
    // A title that is nothing but decoration becomes empty and then matches nothing, not even a
    // candidate with the very same text. Otherwise a blank component could select an untitled
    // item.
    EXPECT_TRUE(MenuService::menuItemMatchIndexes("\u2026", {{"\u2026"}}).empty());
}

TEST_F(MenuTraversalTest, WalksOpeningEachLevelAndPressingTheLast) {
    auto walk = context("File > Export > PDF");
    const auto last = service.walkMenuPath(*bar, {"File", "Export", "PDF"}, walk);
    EXPECT_EQ(last.title(), "PDF");
    EXPECT_EQ(walk.menuPath, (std::vector<std::string>{"File", "Export", "PDF"}));
    // One press for each component, the opening of File and Export included.
    EXPECT_EQ(walk.submittedUnitCount, 3);
    // The budget is charged once per component here, not once per item compared: Export is the
    // eighth item in File and still costs a single visit.
    EXPECT_EQ(walk.budget.visitedChildren, 3);
    // A title missing AXTitle is matched by its value; decorations are ignored.
    auto byValue = context("File > Copy");
    EXPECT_EQ(service.walkMenuPath(*bar, {"file", "copy"}, byValue).stringValue(), "Copy");
    auto none = context("");
    // An empty path has nothing to press, so the menu bar comes back unchanged and neither counter
    // moves.
    EXPECT_EQ(service.walkMenuPath(*bar, {}, none), *bar);
    EXPECT_EQ(none.submittedUnitCount, 0);
    EXPECT_EQ(none.budget.visitedChildren, 0);
}

TEST_F(MenuTraversalTest, AmbiguityRefusesBeforeAnyPressAndIsPartialAfter) {
    auto top = context("Twice");
    try {
        // "Twice" and "twice" are equal once case is ignored. The clash is at the first level, so
        // nothing has been pressed and the request is simply refused.
        service.walkMenuPath(*bar, {"Twice"}, top);
        ADD_FAILURE();
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
        EXPECT_EQ(failure.message(),
                  "Menu path 'Twice' is ambiguous at 'Twice' (2 matching menu items).");
        EXPECT_EQ(failure.hint(),
                  "Use a unique menu path or remove duplicate menu items before retrying.");
    }
    auto deeper = context("File > Recent");
    try {
        service.walkMenuPath(*bar, {"File", "Recent"}, deeper);
        ADD_FAILURE();
    } catch (const DesktopActionFailure& failure) {
        // File has already been pressed open when the two Recent items clash. The outcome is
        // therefore partial with one unit, and the hint tells the user to deal with the open menu
        // first.
        EXPECT_EQ(failure.outcome().state(), Outcome::State::partial);
        EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
        EXPECT_EQ(failure.message(),
                  "Menu path 'File > Recent' is ambiguous at 'Recent' (2 matching menu items).");
        EXPECT_EQ(failure.hint(),
                  "Observe or dismiss the open menu, then use a unique menu path or remove duplicate "
                  "menu items before retrying.");
    }
    // The only press of both walks is the one that opened File; neither ambiguous item was
    // pressed.
    EXPECT_EQ(presses(), 1);
}

TEST_F(MenuTraversalTest, AFailedPressIsIndeterminateCountingItself) {
    auto walk = context("File > Broken");
    try {
        service.walkMenuPath(*bar, {"File", "Broken"}, walk);
        ADD_FAILURE();
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(failure.outcome().evidence(), Outcome::Evidence::completionUnknown);
        // One unit for File plus one for the press that returned an error, which may have reached
        // the application all the same.
        EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
        EXPECT_EQ(failure.message(),
                  "Menu click menu item 'Broken' returned without reliable dispatch evidence.");
        EXPECT_EQ(failure.hint(),
                  "Observe the application menu before retrying; the AXPress may have completed.");
        EXPECT_TRUE(failure.causeDescription());
    }
    // The context counts only presses that returned success, so it stays at 1 while the failure
    // reports 2.
    EXPECT_EQ(walk.submittedUnitCount, 1);
}

TEST_F(MenuTraversalTest, ASpentBudgetRefusesTheFirstComponentAndAShortcutLetterStopsAMatch) {
    const auto started = platform::ContinuousClock::now();
    auto walk = context("File > Save", started);
    // The budget was created at `started`, and its clock now reads four seconds later, so the time
    // is used up before the walk begins. Replacing the clock avoids any real waiting.
    walk.budget.clock = [started] { return started + std::chrono::seconds(4); };
    try {
        service.walkMenuPath(*bar, {"File", "Save"}, walk);
        ADD_FAILURE();
    } catch (const TovikError& error) {
        ASSERT_NE(error.as<TovikError::OperationError>(), nullptr);
        EXPECT_EQ(error.as<TovikError::OperationError>()->message,
                  "Menu traversal limits exceeded for path 'File > Save'");
    }
    // The budget is checked before the press, so running out of time on the first component leaves
    // the application untouched.
    EXPECT_EQ(presses(), 0);
    // "Open ⌘O" keeps its letter, so only "&Open" matches "Open".
    auto open = context("File > Open");
    EXPECT_EQ(service.walkMenuPath(*bar, {"File", "Open"}, open).title(), "&Open");
}

TEST_F(MenuTraversalTest, CancellationMapsByWhetherAPressWasSubmitted) {
    // Zero and two presses stand for the two sides of the rule: a cancelled walk can be called
    // refused only as long as nothing was sent.
    for (const std::int64_t submitted : {std::int64_t{0}, std::int64_t{2}}) {
        try {
            MenuService::rethrowMenuCancellation(submitted, "File > Save", delivery);
        } catch (const DesktopActionFailure& failure) {
            if (submitted == 0) {
                EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::requestCancelled);
                EXPECT_EQ(failure.message(),
                          "Menu traversal for 'File > Save' was cancelled before AXPress.");
                EXPECT_EQ(failure.hint(),
                          "Submit a new request only if the menu action is still wanted.");
            } else {
                EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
                // The count passed in is reported as it is. Unlike a failed press, a cancellation
                // adds no unit of its own.
                EXPECT_EQ(failure.outcome().dispatchState().unitCount(),
                          Outcome::DispatchUnitCount::make(2));
                EXPECT_EQ(failure.message(),
                          "Menu traversal for 'File > Save' was cancelled after dispatch started.");
            }
        }
    }
}

} // namespace
} // namespace menu_traversal_tests
} // namespace tovik::automation
