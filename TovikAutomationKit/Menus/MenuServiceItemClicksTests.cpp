/*
 * Clicks items of an application's menus, by path or by name, on a simulated desktop and checks
 * how many presses were made and how the result describes them. The fixture loads a scene, wraps
 * the process backend so that a relaunch can be staged, pins the application's identity and builds
 * the menu service on temporary lanes. A walk makes one press per menu level. How far it got
 * decides the failure: refused or a plain error before the first press, partial or indeterminate
 * after it. The press count from the desktop's call log is the independent check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGateTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinatorTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {
namespace menu_item_click_tests {
namespace {

using Sim = platform::sim::Desktop;
using Node = Sim::NodeSpec;
using Outcome = DesktopActionOutcome;

// The process seam of the desktop, except that once `pressesBeforeRelaunch` presses have been
// performed the pinned process reads as a new generation (it was relaunched under its pid).
class RelaunchingProcesses final : public platform::process::Backend {
public:
    // Shares ownership of the wrapped backend but keeps a plain reference to the desktop, which
    // therefore has to outlive this object.
    RelaunchingProcesses(std::shared_ptr<platform::process::Backend> inner, const Sim& desktop)
        : inner_(std::move(inner)), desktop_(desktop) {}
    // Empty means no relaunch is staged. 0 makes the new generation visible before the first
    // press.
    std::optional<std::int64_t> pressesBeforeRelaunch;

    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override {
        auto identity = inner_->startIdentity(pid);
        // The presses are counted anew on each query, so the identity changes by itself in the
        // middle of a walk. With a limit of 1, a query before the first press gives n and one
        // after it n + 1. This holds for whichever pid is asked.
        if (identity && pressesBeforeRelaunch && presses() >= *pressesBeforeRelaunch)
            return *identity + 1;
        return identity;
    }
    // This and the remaining calls pass straight through: the pid stays alive with its path and
    // user, and the start identity is the one sign of the relaunch.
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) override {
        return inner_->uniqueIdentity(pid);
    }
    bool isAlive(std::int32_t pid) override { return inner_->isAlive(pid); }
    std::optional<std::string> executablePath(std::int32_t pid) override {
        return inner_->executablePath(pid);
    }
    std::optional<std::uint32_t> effectiveUserID(std::int32_t pid) override {
        return inner_->effectiveUserID(pid);
    }
    std::vector<std::int32_t> allProcessIdentifiers() override { return inner_->allProcessIdentifiers(); }
    std::int32_t currentProcessIdentifier() override { return inner_->currentProcessIdentifier(); }
    std::optional<platform::Bundle> mainBundle() override { return inner_->mainBundle(); }

    // Counts AXPress in the whole call log, whichever process received it, so the number adds up
    // over the clicks of a test.
    std::int64_t presses() const {
        const auto log = desktop_.callLog();
        return std::count_if(log.begin(), log.end(), [](const Sim::CallRecord& call) {
            return call.function == "performAction" && call.detail == "AXPress";
        });
    }

private:
    std::shared_ptr<platform::process::Backend> inner_;
    const Sim& desktop_;
};

class MenuItemClicksOnTheDemoDesktop : public ::testing::Test {
protected:
    void SetUp() override { load(platform::sim::Scene::load(platform::testing::demoSceneFile())); }

    // The order matters. The scene is applied first, as it creates the process to be pinned, and
    // the wrapped backend is installed before the identity is read and the services are built, so
    // that they see the process through it.
    void load(const platform::sim::Scene& scene) {
        pids = scene.apply(desktop);
        notes = pids.at(0);
        auto installed = desktop.backends();
        processes = std::make_shared<RelaunchingProcesses>(installed.process, desktop);
        installed.process = processes;
        backends.emplace(installed);
        // No relaunch is staged yet, so this is the true generation, the one that requests pin.
        const auto start = SystemIdentityResolver::processStartIdentity(notes);
        ASSERT_TRUE(start);
        identity = ApplicationProcessIdentity{notes, *start};
        const auto feedback = std::make_shared<NoopAutomationFeedbackClient>();
        ApplicationService::Configuration inLanes;
        inLanes.operationLaneCoordinator = &lanes.coordinator();
        auto applications =
            std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(), feedback, inLanes);
        // This clock returns the same instant each time, so a slow test run uses up none of the
        // time measured by it. The hang tests move the desktop's own read clock instead.
        const auto frozen = platform::ContinuousClock::now();
        service = std::make_shared<MenuService>(applications, SearchPolicy::balanced,
                                                platform::log::Logger("app.tovik.core", "MenuService"),
                                                feedback, true, 2.0, lanes.coordinator(),
                                                platform::WallClock::system(), [frozen] { return frozen; });
    }

    std::string pinnedID() const { return "PID:" + std::to_string(notes); }

    // Clicks "Format > Font > Bold" on a task of its own until the walk waits on the hung
    // application, shows that the main actor still answers meanwhile, then lets the walk's
    // time-out pass: the click's failure, none when it succeeded.
    std::optional<DesktopActionFailure> clickOnceTheApplicationHangs() {
        // The click blocks, and this thread has to go on to make the checks and move the clock,
        // hence a detached task.
        auto click = platform::Task<std::optional<DesktopActionFailure>>::detached([this] {
            try {
                (void)service->clickMenuItemActionResult(pathRequest("Format > Font > Bold"));
            } catch (const DesktopActionFailure& failure) {
                return std::optional(failure);
            }
            return std::optional<DesktopActionFailure>();
        });
        // The walk must be waiting before the clock moves; otherwise the time-out might not be
        // running yet when the hour is added.
        desktop.waitUntilBlocked(notes, 1);
        EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
        EXPECT_FALSE(click.isFinished());
        // Far beyond the 5 s that the failure text reports, so the time-out passes without a real
        // wait.
        desktop.readBudgetClock()->advance(std::chrono::hours(1));
        return click.value();
    }
    // Path requests ask for background delivery and name requests for foreground, so the mode in
    // an outcome shows that it was taken from the request.
    MenuItemActionRequest pathRequest(std::string path) const {
        return MenuItemActionRequest(pinnedID(), std::move(path), identity,
                                     Outcome::Delivery::Mode::background);
    }
    MenuItemByNameActionRequest nameRequest(std::string name) const {
        return MenuItemByNameActionRequest(pinnedID(), std::move(name), identity,
                                           Outcome::Delivery::Mode::foreground);
    }

    // Declared first and so destroyed last: the process wrapper refers to it, and the lanes and
    // the service are gone before it is.
    Sim desktop;
    std::optional<platform::ScopedBackends> backends;
    std::shared_ptr<RelaunchingProcesses> processes;
    testing::TemporaryLaneCoordinator lanes;
    std::shared_ptr<MenuService> service;
    std::vector<std::int32_t> pids;
    std::int32_t notes = 0;
    ApplicationProcessIdentity identity;
};

// Lets a test examine a failure as a plain value. An exception of another type passes through and
// fails the test by itself.
template <typename Call> DesktopActionFailure failureOf(Call&& call) {
    try {
        call();
    } catch (const DesktopActionFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no DesktopActionFailure";
    // A value has to be returned even when nothing was thrown. The test is marked as failed by
    // then, so this refusal is a filler.
    return DesktopActionFailure::preDispatchRefusal(Outcome::Route::local,
                                                    Outcome::RefusalReason::invalidRequest, "none",
                                                    std::nullopt, std::nullopt, std::nullopt);
}

// Checks a successful click as a whole; units is the number of presses, one for each menu level
// walked.
void expectDispatched(const UIAutomationActionResult<>& result, Outcome::Delivery::Mode mode,
                      std::int64_t units, const ApplicationProcessIdentity& identity) {
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(result.outcome->evidence(), Outcome::Evidence::deliveryAccepted);
    ASSERT_TRUE(result.outcome->delivery());
    EXPECT_EQ(result.outcome->delivery()->mechanism, Outcome::Delivery::Mechanism::accessibilityAction);
    EXPECT_EQ(result.outcome->delivery()->mode, mode);
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(units));
    EXPECT_EQ(result.actionTargetReceipt(),
              (DesktopActionTargetReceipt{identity.processIdentifier, identity.processStartIdentity,
                                          std::nullopt}));
    // Unlike a click on a status item, a menu walk reports no evidence about the selected leaf.
    EXPECT_EQ(result.selectedLeafEvidence, std::nullopt);
}

TEST_F(MenuItemClicksOnTheDemoDesktop, APathPressesEachLevelAndReportsEveryPress) {
    expectDispatched(service->clickMenuItemActionResult(pathRequest("Format > Font > Bold")),
                     Outcome::Delivery::Mode::background, 3, identity);
    // Compares the reported units with the presses the desktop really received, before the next
    // clicks add to the count.
    EXPECT_EQ(processes->presses(), 3);
    // Blanks and doubled separators around the parts give the same components.
    expectDispatched(service->clickMenuItemActionResult(pathRequest("Format>>  Font\t> Bold")),
                     Outcome::Delivery::Mode::background, 3, identity);
    // The unpinned form pins the generation itself and always reports background delivery.
    expectDispatched(service->clickMenuItemActionResult("Notes", "File > Save"),
                     Outcome::Delivery::Mode::background, 2, identity);
}

TEST_F(MenuItemClicksOnTheDemoDesktop, ANameWalksTheComponentsItWasFoundUnder) {
    // The name alone leads to Format > Font > Bold, and that whole path is pressed, so the units
    // are the same as for the explicit path.
    expectDispatched(service->clickMenuItemByNameActionResult(nameRequest("Bold")),
                     Outcome::Delivery::Mode::foreground, 3, identity);
    EXPECT_EQ(processes->presses(), 3);
    expectDispatched(service->clickMenuItemByNameActionResult("Notes", "Save"),
                     Outcome::Delivery::Mode::background, 2, identity);
}

TEST_F(MenuItemClicksOnTheDemoDesktop, PathsRefusedBeforeAnyPress) {
    struct Case {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "Menu path is empty"},
        {">>>", "Menu path is empty"},
        {"A>B>C>D>E>F>G>H>I", "Menu path depth 9 exceeds limit 8"},
    };
    for (const auto& c : cases) {
        try {
            service->clickMenuItemActionResult(pathRequest(c.path));
            ADD_FAILURE() << c.path;
        } catch (const TovikError& error) {
            // The kind of error is settled before its message is read, since as() gives a null
            // pointer for another kind.
            ASSERT_NE(error.as<TovikError::InvalidInput>(), nullptr) << c.path;
            EXPECT_EQ(error.as<TovikError::InvalidInput>()->message, c.message);
        }
    }
    EXPECT_EQ(processes->presses(), 0);
}

// A menu command (Paste, Undo, one that inserts text) can show a pending paste's payload in its
// receiver's field as typing can, and the late key would then paste the user's clipboard: while a
// paste to Notes stands, no item of Notes is pressed, by path or by name, and the refusal names the
// paste and how it ends; a paste standing in another application hinders nothing here.
TEST_F(MenuItemClicksOnTheDemoDesktop, NoItemOfTheReceiverOfAStandingPasteIsPressed) {
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    const testing::HeldPendingPasteTiming held;
    const std::int32_t viewer = pids.at(1);
    const auto viewerStart = SystemIdentityResolver::processStartIdentity(viewer);
    ASSERT_TRUE(viewerStart);
    testing::ClipboardPasteGateTesting::leavePasteStanding(ApplicationProcessIdentity{viewer, *viewerStart}, 202);
    expectDispatched(service->clickMenuItemActionResult(pathRequest("Edit > Paste")),
                     Outcome::Delivery::Mode::background, 2, identity);
    EXPECT_EQ(processes->presses(), 2) << "a paste standing in another application";

    // The viewer's paste is dropped first, so the refusals below come from the paste to Notes
    // alone.
    testing::ClipboardPasteGateTesting::forgetPendingPaste();
    testing::ClipboardPasteGateTesting::leavePasteStanding(identity, 101);
    // By path, by name and through the form that names the application without a pinned identity:
    // the check for a pending paste has to cover each way to the item.
    const std::vector<std::function<void()>> clicks{
        [&] { (void)service->clickMenuItemActionResult(pathRequest("Edit > Paste")); },
        [&] { (void)service->clickMenuItemByNameActionResult(nameRequest("Paste")); },
        [&] { service->clickMenuItem("Notes", "Edit > Paste"); },
    };
    for (std::size_t index = 0; index < clicks.size(); ++index) {
        SCOPED_TRACE(index);
        const DesktopActionFailure refused = failureOf(clicks[index]);
        EXPECT_EQ(refused.message(), "A clipboard paste to process " + std::to_string(notes) +
                                         ", window 101 may still be pending, so no input was sent to that process.");
        EXPECT_EQ(refused.hint(), "The paste ends once its receiver shows the pasted text where it was meant (as it is, "
                                  "or with its letter case, spaces, quotes or number format changed), the receiving "
                                  "process ends or something newer is copied to the clipboard, and at the latest 60 s "
                                  "after its paste key. Observe the receiver before another input.");
        // Nothing was dispatched, so the same click can be made again later without pressing
        // twice.
        EXPECT_EQ(refused.outcome().dispatchState(), Outcome::DispatchState::none());
    }
    // The 2 presses are those of the first click, for Edit and Paste.
    EXPECT_EQ(processes->presses(), 2) << "nothing more was pressed";

    // Something newer copied lets the paste go, and the same click goes.
    desktop.setClipboard("copied by the user");
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    expectDispatched(service->clickMenuItemActionResult(pathRequest("Edit > Paste")),
                     Outcome::Delivery::Mode::background, 2, identity);
}

TEST_F(MenuItemClicksOnTheDemoDesktop, FailuresAfterAPressArePartialAndCarryTheReceipt) {
    // "Font" is found but "Italic" is not: one press was made.
    const auto missing =
        failureOf([&] { service->clickMenuItemActionResult(pathRequest("Format > Italic")); });
    // Format was pressed before its menu was searched, so the missing "Italic" comes to light
    // after a side effect. The menu may still be open, hence partial and a hint to look before a
    // retry.
    EXPECT_EQ(missing.outcome().state(), Outcome::State::partial);
    EXPECT_EQ(missing.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
    EXPECT_EQ(missing.message(), "Menu traversal stopped after part of 'Format > Italic' was dispatched.");
    EXPECT_EQ(missing.hint(), "Observe or dismiss the open application menu before retrying.");
    EXPECT_EQ(missing.causeDescription(),
              NotFoundError(StandardErrorCode::menuNotFound,
                            "Menu item 'Italic' not found in path 'Format > Italic'")
                  .localizedDescription());
    EXPECT_EQ(missing.targetReceipt(),
              (DesktopActionTargetReceipt{identity.processIdentifier, identity.processStartIdentity,
                                          std::nullopt}));
    // Not found at the first level stays the not-found error.
    try {
        // "View" is looked up in the menu bar itself, which takes no press, so there is nothing
        // partial to report and the error arrives unwrapped.
        service->clickMenuItemActionResult(pathRequest("View > Zoom"));
        ADD_FAILURE();
    } catch (const NotFoundError& error) {
        EXPECT_EQ(error.userMessage(), "Menu item 'View' not found in path 'View > Zoom'");
    }
    // A leaf pressed as if it had a submenu.
    const auto noSubmenu =
        failureOf([&] { service->clickMenuItemActionResult(pathRequest("File > Save > Now")); });
    EXPECT_EQ(noSubmenu.outcome().state(), Outcome::State::partial);
    // File and Save were both pressed; the walk then needed a submenu of Save to look for "Now"
    // and found none.
    EXPECT_EQ(noSubmenu.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
    EXPECT_EQ(
        noSubmenu.causeDescription(),
        NotFoundError(StandardErrorCode::menuNotFound, "Submenu 'Save' not found").localizedDescription());
}

TEST_F(MenuItemClicksOnTheDemoDesktop, ARelaunchBeforeTheFirstPressRefusesAndOneBetweenPressesIsPartial) {
    // With a limit of 0 the service's first query already gives the new generation, which differs
    // from the one pinned in load().
    processes->pressesBeforeRelaunch = 0;
    const auto before =
        failureOf([&] { service->clickMenuItemActionResult(pathRequest("Format > Font > Bold")); });
    EXPECT_EQ(before.outcome().state(), Outcome::State::refused);
    EXPECT_EQ(before.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(before.message(),
              "Application PID " + std::to_string(notes) + " changed generation before menu item click.");
    EXPECT_EQ(before.hint(), "Refresh the application menu before retrying.");
    EXPECT_EQ(processes->presses(), 0);

    // The count is still 0 here, as the first click pressed nothing. Format is pressed, the count
    // reaches 1, and the check ahead of Font sees the new generation.
    processes->pressesBeforeRelaunch = 1;
    const auto between =
        failureOf([&] { service->clickMenuItemActionResult(pathRequest("Format > Font > Bold")); });
    EXPECT_EQ(between.outcome().state(), Outcome::State::partial);
    EXPECT_EQ(between.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
    EXPECT_EQ(between.message(), "Menu target changed after 1 action(s) were dispatched.");
    EXPECT_EQ(between.hint(), "Observe or dismiss the open application menu before retrying.");
    EXPECT_EQ(between.causeDescription(),
              TovikError::commandFailed("Application PID " + std::to_string(notes) +
                                        " changed generation before AXPress")
                  .localizedDescription());
    EXPECT_EQ(processes->presses(), 1);
}

// The demo scene whose Edit menu holds a "Bold" as well, and a title that itself holds ">".
class MenuItemClicksOnAnEditedDemoDesktop : public MenuItemClicksOnTheDemoDesktop {
protected:
    // Edits the scene and then loads it, in place of the base set-up, which would load the
    // unedited one.
    void SetUp() override {
        auto scene = platform::sim::Scene::load(platform::testing::demoSceneFile());
        auto& menus = scene.apps.at(0).spec.menuBar->children;
        const auto edit =
            std::find_if(menus.begin(), menus.end(), [](const Node& menu) { return menu.title == "Edit"; });
        ASSERT_NE(edit, menus.end());
        edit->menu.push_back(Node{.role = "AXMenuItem", .title = "Bold"});
        // One title read decomposed, one composed.
        edit->menu.push_back(Node{.role = "AXMenuItem", .title = "Re\u0301sume\u0301"});
        // The iterator edit is used for the last time here. The push_back on menus below can
        // invalidate it, so further changes to the Edit menu belong above that call.
        edit->menu.push_back(Node{.role = "AXMenuItem", .title = "Na\u00EFve"});
        // Under Mail the text "Send > Later" can be the title of one item or Send with its submenu
        // item Later. Both exist, so a wrong reading would still find an item and show up just in
        // the press count.
        menus.push_back(Node{.role = "AXMenuBarItem",
                             .title = "Mail",
                             .menu = {Node{.role = "AXMenuItem", .title = "Send > Later"},
                                      Node{.role = "AXMenuItem",
                                           .title = "Send",
                                           .menu = {Node{.role = "AXMenuItem", .title = "Later"}}}}});
        load(scene);
    }
};

TEST_F(MenuItemClicksOnAnEditedDemoDesktop, ATitleFoundTwiceIsRefusedListingBothPaths) {
    const auto failure = failureOf([&] { service->clickMenuItemByNameActionResult(nameRequest("Bold")); });
    EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
    EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
    EXPECT_EQ(failure.message(), "Menu item 'Bold' is ambiguous in application 'Notes'.");
    // Each listed path can be used as it stands in a path request.
    EXPECT_EQ(failure.hint(), "Use one explicit menu path: Edit > Bold, Format > Font > Bold.");
    // Both places were found without opening a menu, so the refusal leaves nothing to dismiss.
    EXPECT_EQ(processes->presses(), 0);
    // Names are exact: no case folding or trimming.
    try {
        service->clickMenuItemByNameActionResult(nameRequest("bold"));
        ADD_FAILURE();
    } catch (const NotFoundError& error) {
        EXPECT_EQ(error.userMessage(), "Menu item 'bold' not found in application 'Notes'");
        EXPECT_EQ(error.context(),
                  (std::map<std::string, std::string>{{"application", "Notes"}, {"item", "bold"}}));
    }
}

TEST_F(MenuItemClicksOnAnEditedDemoDesktop, ANameFindsATitleWrittenInTheOtherNormalisationForm) {
    // Composed name, decomposed title; then decomposed name, composed title.
    expectDispatched(service->clickMenuItemByNameActionResult(nameRequest("R\u00E9sum\u00E9")),
                     Outcome::Delivery::Mode::foreground, 2, identity);
    expectDispatched(service->clickMenuItemByNameActionResult(nameRequest("Nai\u0308ve")),
                     Outcome::Delivery::Mode::foreground, 2, identity);
    // Two clicks of two presses each, Edit and then the item.
    EXPECT_EQ(processes->presses(), 4);
    // Canonical equivalence is not diacritic folding.
    try {
        service->clickMenuItemByNameActionResult(nameRequest("Resume"));
        ADD_FAILURE();
    } catch (const NotFoundError& error) {
        EXPECT_EQ(error.userMessage(), "Menu item 'Resume' not found in application 'Notes'");
    }
    EXPECT_EQ(processes->presses(), 4);
}

TEST_F(MenuItemClicksOnAnEditedDemoDesktop, AFoundTitleHoldingTheSeparatorIsWalkedAsOneComponent) {
    // What the search found reaches the walk as whole titles; the path parser would cut this one
    // in two.
    expectDispatched(service->clickMenuItemByNameActionResult(nameRequest("Send > Later")),
                     Outcome::Delivery::Mode::foreground, 2, identity);
    // Two presses: Mail, then the item itself; split at ">" it would have been Mail, Send, Later.
    EXPECT_EQ(processes->presses(), 2);
    // An explicit path keeps the separator grammar: the same text walks Send, then Later.
    expectDispatched(service->clickMenuItemActionResult(pathRequest("Mail > Send > Later")),
                     Outcome::Delivery::Mode::background, 3, identity);
}

// An application whose accessibility does not answer holds only its own lane: the main actor
// stays free, and the click ends when the walk's time-out passes, before any press and so
// retry-safe, naming the application and the time.
TEST_F(MenuItemClicksOnTheDemoDesktop, AHungApplicationsClickEndsRetrySafeWhileTheMainActorStaysFree) {
    desktop.setHangScope(notes, platform::sim::HangScope::accessibility);
    desktop.setHung(notes, true);
    // Runs on each way out of the test, also when an ASSERT returns early, so the walk left behind
    // is not still blocked while the fixture is taken down.
    const platform::ScopeExit release([&] { desktop.setHung(notes, false); });
    const std::optional<DesktopActionFailure> failure = clickOnceTheApplicationHangs();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
    EXPECT_EQ(failure->message(), "Menu traversal for 'Format > Font > Bold' timed out before AXPress.");
    EXPECT_EQ(failure->hint(), "Retry once the application answers again.");
    EXPECT_EQ(failure->causeDescription(), "Operation timed out: The menus of Notes did not answer within 5.00s");
    EXPECT_EQ(failure->targetReceipt(),
              (DesktopActionTargetReceipt{identity.processIdentifier, identity.processStartIdentity,
                                          std::nullopt}));
    // Once the application answers again, the walk it left behind finishes on its lane without
    // pressing anything: nobody waits for it.
    desktop.setHung(notes, false);
    // The job goes to the lane of the same pid and start identity, and so runs after the abandoned
    // walk has left it. Without this wait the count below could be read while that walk was still
    // under way.
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(notes, identity.processStartIdentity, 30.0, std::nullopt,
                                                         [] { return 1; }),
              1);
    EXPECT_EQ(processes->presses(), 0);
}

// An application that stops answering once the walk has pressed: the click ends when the walk's
// time-out passes, with the presses made so far and its completion unknown.
TEST_F(MenuItemClicksOnTheDemoDesktop, AClickWhoseApplicationHangsAfterAPressEndsIndeterminate) {
    desktop.setHangScope(notes, platform::sim::HangScope::accessibility);
    const platform::ScopeExit release([&] { desktop.setHung(notes, false); });
    // The titles of the Format menu are read only once it was opened by a press.
    desktop.afterAttributeRead(*desktop.element(notes, "fontItem"), "AXTitle", 1,
                               [&] { desktop.setHung(notes, true); });
    // The application still answers when the click starts; the hook stops it as the walk reads the
    // title of Font.
    const std::optional<DesktopActionFailure> failure = clickOnceTheApplicationHangs();
    ASSERT_TRUE(failure);
    // A press was sent and the time-out then cut the walk off, so its completion is unknown. With
    // partial, the walk itself stopped and could say where.
    EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(failure->message(), "Menu traversal for 'Format > Font > Bold' timed out after dispatch started.");
    EXPECT_EQ(failure->hint(), "Observe or dismiss the open application menu before retrying.");
    const auto pressed = failure->outcome().dispatchState().unitCount();
    // Format was pressed; the walk was still reading its menu when the application stopped
    // answering.
    EXPECT_EQ(pressed, Outcome::DispatchUnitCount::make(1));
    // Has to come before the job below, which would otherwise wait behind a walk that cannot move
    // on.
    desktop.setHung(notes, false);
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(notes, identity.processStartIdentity, 30.0, std::nullopt,
                                                         [] { return 1; }),
              1);
    // The walk goes on once the application answers, but presses nothing more: nobody waits for
    // it.
    EXPECT_EQ(processes->presses(), 1);
}

} // namespace
} // namespace menu_item_click_tests
} // namespace tovik::automation
