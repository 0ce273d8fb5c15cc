#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Sim/SimFaults.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/Dock/DockServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {
namespace dock_actions_tests {
namespace {

using testing::dockFailureOf;
using testing::DockSceneTest;
using Outcome = DesktopActionOutcome;
using Kind = DesktopSelectedLeafEvidence::Kind;

// The elements of the Dock's open context menus, as the system-wide element lists them.
std::vector<ulmark::Element> openDockMenus() {
    return ulmark::Element::systemWide().children(false).value_or(std::vector<ulmark::Element>{});
}

// A launch and a right-click of "Viewer" on `target`, resolved before the Dock changed: both
// are refused as a changed item.
void expectBothActionsRefusedAsChanged(const DockService& service, const DockGenerationBoundElement& target) {
    for (const bool launch : {true, false}) {
        const auto refusal = dockFailureOf([&] {
            if (launch) {
                service.launchFromDockImpl(target, "Viewer");
            } else {
                service.rightClickDockItemImpl(target, "Viewer", std::string("Options"));
            }
        });
        EXPECT_EQ(refusal.outcome().state(), Outcome::State::refused) << launch;
        EXPECT_EQ(refusal.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(refusal.message(), "Dock item 'Viewer' changed identity or order before dispatch.");
        EXPECT_EQ(refusal.hint(), "Refresh the Dock inventory before retrying.");
    }
}

TEST_F(DockSceneTest, ALaunchPressesTheResolvedItemOnce) {
    const auto target = service->resolveDockElement("Viewer");
    const auto evidence = service->launchFromDockImpl(target, "Viewer");
    EXPECT_EQ(dockPresses(), 1);
    EXPECT_EQ(evidence.kind(), Kind::dockItem);
    EXPECT_EQ(evidence.selectedIndex(), 0);
    EXPECT_EQ(evidence.selectedTitle(), "Viewer");
    EXPECT_EQ(evidence.selectedTargetReceipt(),
              (DesktopActionTargetReceipt{identity.processIdentifier, identity.processStartIdentity,
                                          std::nullopt}));
    // A press never opens the item's context menu.
    EXPECT_TRUE(openDockMenus().empty());
}

TEST_F(DockSceneTest, ADockRestartedAfterResolutionIsRefusedWithNothingPressed) {
    const auto target = service->resolveDockElement("Viewer");
    processes->restartAfterReads = processes->dockReads;
    expectBothActionsRefusedAsChanged(*service, target);
    EXPECT_EQ(dockPresses(), 0);
    EXPECT_TRUE(desktop.postedEvents().empty());
}

TEST_F(DockSceneTest, ALeafThatChangedSinceResolutionIsRefused) {
    const auto viewer = service->resolveDockElement("Viewer");
    const auto mail = service->resolveDockElement("Mail");
    // A record whose element is another leaf than the selector now resolves to.
    const DockGenerationBoundElement stale{viewer.identity, mail.element, viewer.evidence};
    const auto refusal = dockFailureOf([&] { service->launchFromDockImpl(stale, "Viewer"); });
    EXPECT_EQ(refusal.message(), "Dock item 'Viewer' changed identity or order before dispatch.");
    EXPECT_EQ(dockPresses(), 0);
}

TEST_F(DockSceneTest, ARightClickOpensTheMenuAndChoosesAnEntry) {
    const auto target = service->resolveDockElement("Viewer");
    const auto plain = service->rightClickDockItemImpl(target, "Viewer", std::nullopt);
    ASSERT_EQ(plain.size(), 1U);
    EXPECT_EQ(plain[0].kind(), Kind::dockItem);
    ASSERT_EQ(openDockMenus().size(), 1U);

    const auto both = service->rightClickDockItemImpl(target, "Viewer", std::string("Options"));
    ASSERT_EQ(both.size(), 2U);
    EXPECT_EQ(both[0].kind(), Kind::dockItem);
    EXPECT_EQ(both[1].kind(), Kind::dockContextMenuItem);
    EXPECT_EQ(both[1].selectedTitle(), "Options");
    EXPECT_EQ(both[1].selectedIndex(), 0);
    EXPECT_EQ(both[1].selectedFrame(), (platform::Rect(104, 700, 200, 22)));
    EXPECT_EQ(both[1].selectedTargetReceipt(), both[0].selectedTargetReceipt());
    EXPECT_EQ(dockPresses(), 1);
    // Pressing the entry closed the menu.
    EXPECT_TRUE(openDockMenus().empty());
}

TEST_F(DockSceneTest, MenuEntriesAreChosenAmongTheDocksOwnOpenMenuOnly) {
    const auto viewer = service->findDockElement("Viewer");
    EXPECT_THROW(service->findContextMenuItem("Options", viewer, identity, 0), DockError);
    viewer.performAction("AXShowMenu");
    EXPECT_EQ(service->findContextMenuItem("Options", viewer, identity, 0).evidence.selectedTitle(),
              "Options");
    // "Op" runs into a word of each entry's own; it names neither.
    for (const std::string selector : {"Quit", "Op"}) {
        try {
            service->findContextMenuItem(selector, viewer, identity, 0);
            ADD_FAILURE() << selector;
        } catch (const DockError& error) {
            EXPECT_EQ(error.errorDescription(), "Dock menu item not found: " + selector);
        }
    }
    // Two entries that begin with the selector's words are no choice.
    desktop.setAttribute(*desktop.element(dock, "viewer-options"), "AXTitle",
                         platform::Value::string("Open Recent"));
    desktop.setAttribute(*desktop.element(dock, "viewer-open"), "AXTitle",
                         platform::Value::string("Open Folder"));
    const auto ambiguous = dockFailureOf([&] { service->findContextMenuItem("Open", viewer, identity, 0); });
    EXPECT_EQ(ambiguous.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
    EXPECT_EQ(ambiguous.message(),
              "Dock context-menu selector 'Open' is ambiguous: Open Folder, Open Recent");
    EXPECT_EQ(ambiguous.hint(), "Use the exact context-menu item title.");
    desktop.setAttribute(*desktop.element(dock, "viewer-options"), "AXTitle",
                         platform::Value::string("Options"));
    // A menu is the Dock's only when the Dock's pid owns it.
    const ApplicationProcessIdentity other{identity.processIdentifier + 1000,
                                           identity.processStartIdentity};
    EXPECT_THROW(service->findContextMenuItem("Options", viewer, other, 0), DockError);

    service->findDockElement("Mail").performAction("AXShowMenu");
    const auto two = dockFailureOf([&] { service->findContextMenuItem("Options", viewer, identity, 0); });
    EXPECT_EQ(two.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(two.message(),
              "Multiple Dock-owned context menus are open; refusing order-dependent selection.");
    EXPECT_EQ(two.hint(), "Dismiss stale Dock menus and retry against one current context menu.");
}

TEST_F(DockSceneTest, AMenuFailureAfterTheRightClickIsDispatchedUnverified) {
    service->findDockElement("Mail").performAction("AXShowMenu");
    const auto target = service->resolveDockElement("Viewer");
    const auto failure =
        dockFailureOf([&] { service->rightClickDockItemImpl(target, "Viewer", std::string("Options")); });
    EXPECT_EQ(failure.outcome().state(), Outcome::State::dispatchedUnverified);
    ASSERT_TRUE(failure.outcome().delivery());
    EXPECT_EQ(failure.outcome().delivery()->mechanism, Outcome::Delivery::Mechanism::globalEvents);
    EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
    EXPECT_EQ(
        failure.message(),
        "The Dock context-menu right-click was dispatched, but 'Options' selection was not submitted.");
    EXPECT_EQ(failure.hint(),
              "Inspect or dismiss the open Dock menu before retrying the compound action.");
    ASSERT_TRUE(failure.causeDescription());
    EXPECT_NE(failure.causeDescription()->find("Multiple Dock-owned context menus are open"),
              std::string::npos)
        << *failure.causeDescription();
    EXPECT_EQ(dockPresses(), 0);
}

TEST_F(DockSceneTest, QuitNeverPressesAnEntryThatMerelyHoldsIt) {
    // A Dock menu offers "Force Quit" where "Quit" stood (the application hangs): asking for
    // "Quit" ends nothing unsaved, on the compound road and the removal road's search alike, and
    // the open menu is reported as the right-click's doing.
    desktop.setAttribute(*desktop.element(dock, "mail-quit"), "AXTitle",
                         platform::Value::string("Force Quit"));
    const auto target = service->resolveDockElement("Mail");
    const auto failure =
        dockFailureOf([&] { service->rightClickDockItemImpl(target, "Mail", std::string("Quit")); });
    EXPECT_EQ(failure.outcome().state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(failure.message(),
              "The Dock context-menu right-click was dispatched, but 'Quit' selection was not submitted.");
    ASSERT_TRUE(failure.causeDescription());
    EXPECT_NE(failure.causeDescription()->find("Dock menu item not found: Quit"), std::string::npos)
        << *failure.causeDescription();
    EXPECT_EQ(dockPresses(), 0);
    const auto mail = service->findDockElement("Mail");
    try {
        service->clickContextMenuItem("Quit", mail);
        ADD_FAILURE() << "an entry was pressed";
    } catch (const DockError& error) {
        EXPECT_EQ(error.errorDescription(), "Dock menu item not found: Quit");
    }
    EXPECT_EQ(dockPresses(), 0);
    // Named, it is the entry.
    EXPECT_EQ(service->findContextMenuItem("Force Quit", mail, identity, 0).evidence.selectedTitle(),
              "Force Quit");
    // So in every language, whether the forcing words come before the one for quit or run on
    // after it; an entry that runs on past the selector is another entry ("Remove" is not
    // "Remove from Dock").
    struct Case {
        std::string asked;
        std::string shown;
    };
    for (const auto& [asked, shown] :
         {Case{"\u0417\u0430\u0432\u0435\u0440\u0448\u0438\u0442\u044c",
               "\u0417\u0430\u0432\u0435\u0440\u0448\u0438\u0442\u044c "
               "\u043f\u0440\u0438\u043d\u0443\u0434\u0438\u0442\u0435\u043b\u044c\u043d\u043e"},
          Case{"Kil\u00e9p\u00e9s", "Kil\u00e9p\u00e9s k\u00e9nyszer\u00edt\u00e9se"},
          Case{"Beenden", "Sofort beenden"}, Case{"Quitter", "Forcer \u00e0 quitter"},
          Case{"\u7d42\u4e86", "\u5f37\u5236\u7d42\u4e86"}, Case{"Remove", "Remove from Dock"}}) {
        SCOPED_TRACE(shown);
        desktop.setAttribute(*desktop.element(dock, "mail-quit"), "AXTitle", platform::Value::string(shown));
        try {
            service->findContextMenuItem(asked, mail, identity, 0);
            ADD_FAILURE() << "an entry was chosen";
        } catch (const DockError& error) {
            EXPECT_EQ(error.errorDescription(), "Dock menu item not found: " + asked);
        }
        EXPECT_EQ(service->findContextMenuItem(shown, mail, identity, 0).evidence.selectedTitle(), shown);
    }
    EXPECT_EQ(dockPresses(), 0);
}

// The task is cancelled right after the right-click's button-up event is posted, so the
// cancellation lands in the wait for the menu to open: the click is out, the entry never pressed.
TEST_F(DockSceneTest, ACancellationWhileWaitingForTheMenuIsDispatchedUnverified) {
    auto started = std::make_shared<platform::Latch>(1);
    // The right-click is made on the Dock's lane, which goes on only once the action has
    // answered: so the entry's press comes after the cancellation, whatever the threads' pace.
    auto answered = std::make_shared<platform::Latch>(1);
    auto handle = std::make_shared<std::optional<platform::Task<DesktopActionFailure>>>();
    const auto postedBefore = desktop.postedEvents().size();
    desktop.setInputHook(2, [handle, answered] {
        (*handle)->cancel();
        answered->wait();
    });
    *handle = platform::Task<DesktopActionFailure>::detached([this, started] {
        started->wait();
        return dockFailureOf(
            [&] { service->rightClickDockItemActionResult("Viewer", std::string("Options")); });
    });
    started->countDown();
    const DesktopActionFailure failure = (*handle)->value();
    answered->countDown();
    desktop.setInputHook(0, nullptr);

    EXPECT_EQ(desktop.postedEvents().size(), postedBefore + 2);
    EXPECT_EQ(failure.outcome().state(), Outcome::State::dispatchedUnverified);
    ASSERT_TRUE(failure.outcome().delivery());
    EXPECT_EQ(failure.outcome().delivery()->mechanism, Outcome::Delivery::Mechanism::globalEvents);
    EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
    EXPECT_EQ(failure.message(),
              "The Dock context-menu right-click was dispatched, but 'Options' selection was not submitted.");
    EXPECT_EQ(failure.causeDescription(),
              platform::descriptionOf(std::make_exception_ptr(platform::CancellationError())));
    ASSERT_TRUE(failure.selectedLeafEvidence());
    EXPECT_EQ(failure.selectedLeafEvidence()->size(), 1U);
    EXPECT_EQ(dockPresses(), 0);
}

// Tiles that change places between resolution and dispatch are refused before any event.
TEST_F(DockSceneTest, AListReorderedAfterResolutionIsRefusedWithNothingDispatched) {
    const auto target = service->resolveDockElement("Viewer");
    desktop.moveDockItem(dock, "mail", 0);
    expectBothActionsRefusedAsChanged(*service, target);
    EXPECT_EQ(dockPresses(), 0);
    EXPECT_TRUE(desktop.postedEvents().empty());
}

// A menu that opens after the right click but before the first look is chosen from; one that
// opens only after the look leaves the click dispatched and unverified, its entry never pressed.
TEST_F(DockSceneTest, ALateMenuIsChosenFromOnlyWhenItOpenedBeforeTheLook) {
    desktop.setDockMenusLate(true);
    desktop.setInputHook(2, [this] { desktop.openLateDockMenus(); });
    const auto chosen = service->rightClickDockItemActionResult("Viewer", std::string("Options"));
    ASSERT_TRUE(chosen.outcome);
    EXPECT_EQ(chosen.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
    EXPECT_EQ(dockPresses(), 1);
    desktop.setInputHook(0, nullptr);

    EXPECT_TRUE(openDockMenus().empty());
    const auto failure =
        dockFailureOf([&] { service->rightClickDockItemActionResult("Viewer", std::string("Options")); });
    EXPECT_EQ(failure.outcome().state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
    EXPECT_EQ(failure.causeDescription(), std::optional<std::string>("Dock menu item not found: Options"));
    desktop.openLateDockMenus();
    EXPECT_EQ(openDockMenus().size(), 1U);
    EXPECT_EQ(dockPresses(), 1);
}

// A Dock that does not answer while its item is resolved holds only its own lane: the main actor
// stays free, and the action is refused once the time-out passes, with nothing sent, so it may
// be asked again.
TEST_F(DockSceneTest, AnActionOnAHungDockIsRefusedRetrySafeWhileTheMainActorStaysFree) {
    const std::vector<std::function<void()>> actions = {
        [this] { (void)service->launchFromDockActionResult("Viewer"); },
        [this] { (void)service->rightClickDockItemActionResult("Viewer", std::string("Options")); },
    };
    desktop.setHangScope(dock, platform::sim::HangScope::accessibility);
    for (const auto& action : actions) {
        desktop.setHung(dock, true);
        const auto refusal = dockFailureOf([&] { std::rethrow_exception(errorOnceHung(action)); });
        EXPECT_EQ(refusal.outcome().state(), Outcome::State::refused);
        EXPECT_EQ(refusal.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(refusal.message(), "Dock action for 'Viewer' timed out before event submission.");
        EXPECT_EQ(refusal.hint(), "Retry once the Dock answers again.");
        EXPECT_EQ(refusal.causeDescription(), "Operation timed out: The Dock did not answer within 5.00s");
        releaseTheDock();
    }
    EXPECT_EQ(dockPresses(), 0);
    EXPECT_TRUE(desktop.postedEvents().empty());
}

// A Dock that stops answering once the right-click is out: the action ends when its time-out
// passes, the click dispatched and unverified, and the entry is never pressed, even once the
// Dock answers again.
TEST_F(DockSceneTest, ADockThatHangsAfterTheRightClickLeavesItDispatchedUnverified) {
    desktop.setHangScope(dock, platform::sim::HangScope::accessibility);
    desktop.setInputHook(2, [this] { desktop.setHung(dock, true); });
    const auto failure = dockFailureOf([&] {
        std::rethrow_exception(
            errorOnceHung([this] { (void)service->rightClickDockItemActionResult("Viewer", std::string("Options")); }));
    });
    desktop.setInputHook(0, nullptr);
    EXPECT_EQ(failure.outcome().state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
    EXPECT_EQ(failure.message(),
              "The Dock context-menu right-click was dispatched, but 'Options' selection was not submitted.");
    EXPECT_EQ(failure.causeDescription(),
              platform::descriptionOf(std::make_exception_ptr(
                  ApplicationReadLane::timedOut("The Dock", DockService::kDockActionTimeoutSeconds))));
    EXPECT_EQ(failure.targetReceipt(),
              (DesktopActionTargetReceipt{identity.processIdentifier, identity.processStartIdentity, std::nullopt}));
    ASSERT_TRUE(failure.selectedLeafEvidence());
    EXPECT_EQ(failure.selectedLeafEvidence()->size(), 1U);
    releaseTheDock();
    EXPECT_EQ(dockPresses(), 0);
}

// A caller that gives up while the Dock does not answer: a cancelled launch is refused as
// cancelled before any input, and a removal that outlives its time-out before its right-click
// is a time-out naming the Dock; neither sends anything, even once the Dock answers again.
TEST_F(DockSceneTest, AnActionLeftWhileTheDockHangsSendsNothing) {
    desktop.setHangScope(dock, platform::sim::HangScope::accessibility);
    desktop.setHung(dock, true);
    auto launch = platform::Task<DesktopActionFailure>::detached(
        [this] { return dockFailureOf([&] { (void)service->launchFromDockActionResult("Viewer"); }); });
    desktop.waitUntilBlocked(dock, 1);
    launch.cancel();
    const DesktopActionFailure cancelled = launch.value();
    EXPECT_EQ(cancelled.outcome().refusalReason(), Outcome::RefusalReason::requestCancelled);
    EXPECT_EQ(cancelled.message(), "Dock action was cancelled before event submission.");
    releaseTheDock();

    desktop.setHung(dock, true);
    try {
        std::rethrow_exception(errorOnceHung([this] { service->removeFromDock("Viewer"); }));
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), "Operation timed out: The Dock did not answer within 10.00s");
    } catch (...) {
        ADD_FAILURE() << platform::descriptionOf(std::current_exception());
    }
    releaseTheDock();
    EXPECT_EQ(dockPresses(), 0);
    EXPECT_EQ(dockPresses("AXShowMenu"), 0);
    EXPECT_TRUE(desktop.postedEvents().empty());
}

// The right-click goes to whatever lies at the tile's centre: a menu the frontmost application
// holds open over the Dock would take it and choose its own item there. Covered, the click is
// refused naming what lies there, nothing is posted and nothing of the menu is pressed; once the
// menu closed, the same right-click goes out.
TEST_F(DockSceneTest, ARightClickGoesOutOnlyWhereTheHitTestAnswersTheTileItself) {
    platform::sim::Desktop::NodeSpec discard;
    discard.name = "discard";
    discard.role = "AXMenuItem";
    discard.title = "Discard All";
    discard.frame = platform::Rect(100, 850, 220, 40);
    platform::sim::Desktop::NodeSpec file;
    file.name = "file";
    file.role = "AXMenuBarItem";
    file.title = "File";
    file.frame = platform::Rect(100, 0, 40, 24);
    file.actions["AXPress"] = {};
    file.menu = {discard};
    platform::sim::Desktop::NodeSpec bar;
    bar.name = "bar";
    bar.role = "AXMenuBar";
    bar.frame = platform::Rect(0, 0, 1440, 24);
    bar.children = {file};
    platform::sim::Desktop::AppSpec notes;
    notes.bundleIdentifier = "com.example.Notes";
    notes.name = "Notes";
    notes.menuBar = bar;
    const std::int32_t notesPid = desktop.launch(notes);
    desktop.activate(notesPid);
    ASSERT_EQ(desktop.backends().ax->performAction(*desktop.element(notesPid, "file"), "AXPress"), 0);
    desktop.clearCallLog();

    const auto target = service->resolveDockElement("Viewer");
    const auto refusal =
        dockFailureOf([&] { service->rightClickDockItemImpl(target, "Viewer", std::nullopt); });
    EXPECT_EQ(refusal.outcome().state(), Outcome::State::refused);
    EXPECT_EQ(refusal.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(refusal.message(),
              "Another window lies over Dock item 'Viewer' where it would be right-clicked.");
    EXPECT_EQ(refusal.hint(), "Close or move what covers the Dock item, then retry.");
    EXPECT_EQ(refusal.causeDescription(),
              "An element of Notes (PID " + std::to_string(notesPid) + ") lies at (128.0, 870.0).");
    EXPECT_TRUE(desktop.postedEvents().empty());
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.function, "performAction") << call.detail;
    EXPECT_TRUE(openDockMenus().empty());

    ASSERT_EQ(desktop.backends().ax->performAction(*desktop.element(notesPid, "file"), "AXCancel"), 0);
    const auto opened = service->rightClickDockItemImpl(target, "Viewer", std::nullopt);
    EXPECT_EQ(opened.size(), 1U);
    EXPECT_EQ(openDockMenus().size(), 1U);
}

} // namespace
} // namespace dock_actions_tests
} // namespace tovik::automation
