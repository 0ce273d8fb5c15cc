/*
 * Runs the Dock service against a simulated desktop and checks what its actions report: outcome
 * state, delivery mechanism, target process and the Dock items they touched. Most tests share a
 * fixture that loads a scene, records the Dock's pid and start identity, and builds the service
 * over a temporary lane coordinator; the last two build their own service without a scene. An
 * action takes an operation lane, resolves its item, dispatches and returns a result or throws a
 * typed failure, and the tests step in between those stages by changing the Dock's identity,
 * holding the lane or breaking a tool. Press counts taken from the desktop's call log show whether
 * anything really reached the Dock.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/Dock/DockServiceTesting.hpp"
#include "TovikAutomationKit/Dock/DockVisibilityCommandFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace dock_service_tests {
namespace {

using testing::dockFailureOf;
using Outcome = DesktopActionOutcome;
using Kind = DesktopSelectedLeafEvidence::Kind;
using DockServiceOnTheScene = testing::DockSceneTest;

// Checks a result whose input was accepted but whose effect was not observed. `units` is used
// twice: it is the number of dispatched steps and also the number of evidence leaves, so each step
// must leave one leaf. The first leaf must be the item "Viewer", which ties this helper to calls
// on that item.
void expectDispatchedToTheDock(const UIAutomationActionResult<>& result,
                               Outcome::Delivery::Mechanism mechanism, std::int64_t units,
                               const ApplicationProcessIdentity& dock) {
    // The ASSERT lines guard the dereferences below them. A failed one returns from this helper
    // only, and the calling test carries on.
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(result.outcome->evidence(), Outcome::Evidence::deliveryAccepted);
    ASSERT_TRUE(result.outcome->delivery());
    EXPECT_EQ(result.outcome->delivery()->mechanism, mechanism);
    EXPECT_EQ(result.outcome->delivery()->mode, Outcome::Delivery::Mode::foreground);
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(units));
    ASSERT_TRUE(result.targetIdentity);
    EXPECT_EQ(DesktopTargetIdentity::Projection(*result.targetIdentity),
              DesktopTargetIdentity::Projection(DesktopTargetIdentity(dock)));
    ASSERT_TRUE(result.selectedLeafEvidence);
    EXPECT_EQ(static_cast<std::int64_t>(result.selectedLeafEvidence->size()), units);
    EXPECT_EQ(result.selectedLeafEvidence->front().kind(), Kind::dockItem);
    EXPECT_EQ(result.selectedLeafEvidence->front().selectedTitle(), "Viewer");
}

TEST_F(DockServiceOnTheScene, ActionsReportTheDockProcessAsTheirTarget) {
    expectDispatchedToTheDock(service->launchFromDockActionResult("Viewer"),
                              Outcome::Delivery::Mechanism::accessibilityAction, 1, identity);
    EXPECT_EQ(dockPresses(), 1);
    // A right-click without a menu choice goes out as global events, so it adds nothing to the
    // AXPress count.
    expectDispatchedToTheDock(service->rightClickDockItemActionResult("Viewer", std::nullopt),
                              Outcome::Delivery::Mechanism::globalEvents, 1, identity);
    // Choosing a menu entry makes two units, the right-click and the entry's press. The evidence
    // keeps that order, with the Dock item in front and the menu item at the back, and only the
    // second unit raises the press count, from 1 to 2.
    const auto both = service->rightClickDockItemActionResult("Viewer", std::string("Options"));
    expectDispatchedToTheDock(both, Outcome::Delivery::Mechanism::composite, 2, identity);
    EXPECT_EQ(both.selectedLeafEvidence->back().kind(), Kind::dockContextMenuItem);
    EXPECT_EQ(dockPresses(), 2);
    // The plain forms run the same steps.
    EXPECT_NO_THROW(service->launchFromDock("Viewer"));
    EXPECT_EQ(dockPresses(), 3);
}

TEST_F(DockServiceOnTheScene, FailuresAreAttributedToTheDockGeneration) {
    // Built from the identity captured at set-up, so both failures below must name the generation
    // that was resolved, even when the Dock reads as a newer one by the time the action stops.
    const DesktopActionTargetReceipt receipt{identity.processIdentifier, identity.processStartIdentity,
                                             std::nullopt};
    // Nothing resolved, nothing attributed.
    EXPECT_THROW(service->launchFromDockActionResult("Nothing"), DockError);
    // A refusal keeps the receipt and carries no leaves. The Dock restarts once it was resolved
    // (the first read names its lane, two more pin the resolution), before the press.
    processes->dockReads = 0;
    // Reads one to three return the real start identity and the fourth returns it plus one. The
    // counter is zeroed first because earlier lookups may have advanced it. If the service reads
    // the identity more or fewer times before dispatch, this number has to move with it.
    processes->restartAfterReads = 3;
    const auto refusal = dockFailureOf([&] { service->launchFromDockActionResult("Viewer"); });
    EXPECT_EQ(refusal.message(), "Dock item 'Viewer' changed identity or order before dispatch.");
    EXPECT_EQ(refusal.targetReceipt(), receipt);
    EXPECT_EQ(refusal.selectedLeafEvidence(), std::nullopt);
    EXPECT_EQ(dockPresses(), 0);
    // A failure after the right-click carries the item's leaf.
    processes->restartAfterReads.reset();
    // Opens another item's menu directly on the element, outside the service, so the right-click
    // on "Viewer" is sent while a menu is already showing and the step that follows it fails.
    service->findDockElement("Mail").performAction("AXShowMenu");
    const auto unverified =
        dockFailureOf([&] { service->rightClickDockItemActionResult("Viewer", std::string("Options")); });
    EXPECT_EQ(unverified.outcome().state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(unverified.targetReceipt(), receipt);
    ASSERT_TRUE(unverified.selectedLeafEvidence());
    // One leaf, not two: the right-click went out, while the menu entry was never dispatched.
    ASSERT_EQ(unverified.selectedLeafEvidence()->size(), 1U);
    EXPECT_EQ(unverified.selectedLeafEvidence()->front().selectedTitle(), "Viewer");
}

TEST_F(DockServiceOnTheScene, AnActionInsideAnotherLaneOperationIsRefusedAtOnce) {
    // Holds the global lane on the service's own coordinator, so the nested actions meet a lane
    // their own caller owns. Waiting could never end here, hence a thrown lane error rather than a
    // time-out.
    service->operationLaneCoordinator().run(
        DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
            EXPECT_THROW(service->launchFromDockActionResult("Viewer"), DesktopOperationLaneError);
            EXPECT_THROW(service->hideDockActionResult(), DesktopOperationLaneError);
        });
    EXPECT_EQ(dockPresses(), 0);
}

// Another process holding the desktop lane makes an action wait: with the lane held
// throughout, the shortened wait ends in the lane's time-out refusal with nothing pressed; a lane
// let go during the wait lets the action go on. The clock moves one second per pause.
TEST_F(DockServiceOnTheScene, ALaneHeldByAnotherProcessMakesAnActionWaitThenTimeOut) {
    using platform::testing::ChildChannel;
    using platform::testing::ForkedChild;
    // The child process and the coordinator below must use this same directory, since a forked
    // child shares no memory with the test and they can only meet through the lock files.
    const std::string lanes = root.path(".tovik");
    // Returns once the child has sent 'H' from inside its lane operation, so the lane is certainly
    // held by then. The child keeps it until it receives a byte; an 'F' means it failed to take
    // the lane.
    const auto holder = [&] {
        auto child = std::make_unique<ForkedChild>([lanes](ChildChannel& channel) {
            DesktopOperationLaneCoordinator coordinator(lanes);
            try {
                coordinator.run(DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                    channel.send('H');
                    channel.receive();
                });
            } catch (...) {
                channel.send('F');
            }
        });
        EXPECT_EQ(child->receive(), 'H');
        return child;
    };
    // Both clock and pause work on this counter, so time passes only when the coordinator pauses.
    // The three-second limit is reached after three pauses, with no real waiting.
    std::int64_t seconds = 0;
    std::function<void()> onPause;
    DesktopOperationLaneCoordinator coordinator(
        lanes, std::chrono::seconds(3),
        [&] { return DesktopOperationLaneCoordinator::Clock::time_point(std::chrono::seconds(seconds)); },
        [&] {
            ++seconds;
            if (onPause)
                onPause();
        });
    const auto waiting =
        std::make_shared<DockService>(std::make_shared<NoopAutomationFeedbackClient>(), coordinator);

    auto child = holder();
    const auto timedOut = dockFailureOf([&] { waiting->launchFromDockActionResult("Viewer"); });
    EXPECT_GE(seconds, 3);
    EXPECT_EQ(timedOut.outcome().state(), Outcome::State::refused);
    EXPECT_EQ(timedOut.outcome().refusalReason(), std::optional(Outcome::RefusalReason::targetUnavailable));
    EXPECT_EQ(timedOut.standardErrorCode(), std::optional<StandardErrorCode>(StandardErrorCode::timeout));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(timedOut.message().rfind("Timed out waiting for the desktop operation lane lock at ", 0), 0U)
        << timedOut.message();
    EXPECT_NE(timedOut.message().find("global.lock"), std::string::npos) << timedOut.message();
    EXPECT_EQ(dockPresses(), 0);

    // The holder lets go after the first pause and has ended before the next attempt.
    seconds = 0;
    // The counter has to restart at zero for this hook: left at 3 or more, it would never equal 1
    // and the child would keep the lane. The byte's value does not matter, as the child ignores
    // it. Reading on until zero keeps the next attempt from starting while the child may still
    // hold the lock.
    onPause = [&] {
        if (seconds != 1)
            return;
        child->send('R');
        while (child->receive() != '\0') {
        }
    };
    expectDispatchedToTheDock(waiting->launchFromDockActionResult("Viewer"),
                              Outcome::Delivery::Mechanism::accessibilityAction, 1, identity);
    // A single pause proves that the action waited once and went through on the very next attempt.
    EXPECT_EQ(seconds, 1);
    EXPECT_EQ(dockPresses(), 1);
}

// The simulated desktop's own preferences tool and Dock restart: a hide writes, restarts the Dock
// under a new generation and proves itself by reading back; an addition shows up after the
// restart it causes.
TEST_F(DockServiceOnTheScene, HideShowAndAddRunEndToEndOnTheSimulatedDock) {
    using Fault = platform::sim::Desktop::DockToolFault;
    EXPECT_FALSE(service->isDockAutoHidden());
    const auto hidden = service->hideDockResult();
    ASSERT_TRUE(hidden.outcome);
    EXPECT_EQ(hidden.outcome->state(), Outcome::State::confirmedChange);
    // The two units are the preference write and the Dock's restart.
    EXPECT_EQ(hidden.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
    EXPECT_TRUE(service->isDockAutoHidden());
    const auto restarted = service->findDockRunningApplication();
    ASSERT_NE(restarted, nullptr);
    // The restarted Dock has another pid, so the fixture's `dock` and `identity` no longer
    // describe the running one from here on.
    EXPECT_NE(restarted->processIdentifier(), dock);
    // Already hidden, so there is nothing to change. That differs from the suspected no-op below,
    // where a change was requested and accepted but the value read back stayed the same.
    EXPECT_EQ(service->hideDockResult().outcome->state(), Outcome::State::confirmedNoChange);

    // A write the tool accepts without effect is read back as unchanged.
    desktop.setDockToolFault(platform::sim::Desktop::kDefaultsPath, Fault{Fault::Kind::noEffect});
    EXPECT_EQ(service->showDockResult().outcome->state(), Outcome::State::suspectedNoop);
    desktop.setDockToolFault(platform::sim::Desktop::kDefaultsPath, Fault{});
    // The ineffective write left the Dock hidden, so this call still has a real change to make.
    EXPECT_EQ(service->showDockResult().outcome->state(), Outcome::State::confirmedChange);
    EXPECT_FALSE(service->isDockAutoHidden());

    const std::string downloads = root.path("Downloads");
    (void)platform::fs::createDirectories(downloads, 0755);
    service->addToDock(downloads, true);
    EXPECT_EQ(desktop.dockPreferences().persistentOthers, std::vector<std::string>{downloads});
    const DockItem added = service->findDockItem("Downloads");
    EXPECT_EQ(added.itemType, DockItemType::folder);
    const auto items = service->listDockItems(false);
    ASSERT_GE(items.size(), 2U);
    EXPECT_EQ(items[items.size() - 3].title, "Downloads"); // before the two trash items
}

TEST(DockServiceReads, AnUnreadablePreferenceReadsAsNotHiddenAndReadsTakeNoLane) {
    std::int64_t reads = 0;
    testing::TemporaryLaneCoordinator lanes;
    DockService service(std::make_shared<NoopAutomationFeedbackClient>(), lanes.coordinator(),
                        [&](const DockVisibilityCommand& command) -> std::string {
                            // Every command fails here. The explicit return type is needed because
                            // a body that only throws would otherwise be deduced as returning
                            // void.
                            ++reads;
                            throw DockVisibilityCommandFailure(command, 1, "defaults: no such domain");
                        });
    // The read runs while the same coordinator's global lane is held for writing. Had it asked for
    // a lane, it would have been refused as the nested actions are.
    lanes.coordinator().run(DesktopOperationScope::global(), DesktopOperationAccess::write,
                            [&] { EXPECT_FALSE(service.isDockAutoHidden()); });
    // The failed read is turned into "not hidden" without a second try.
    EXPECT_EQ(reads, 1);
    // The same command failure is not swallowed when changing the Dock: it surfaces as an
    // operation error carrying the tool's own text after a fixed prefix.
    try {
        service.hideDockResult();
        ADD_FAILURE();
    } catch (const TovikError& error) {
        ASSERT_NE(error.as<TovikError::OperationError>(), nullptr);
        EXPECT_EQ(error.as<TovikError::OperationError>()->message,
                  "Command execution failed: defaults: no such domain");
    }
}

TEST(DockServiceReads, AdditionsAreCheckedBeforeAnyToolRuns) {
    testing::TemporaryLaneCoordinator lanes;
    DockService service(std::make_shared<NoopAutomationFeedbackClient>(), lanes.coordinator());
    try {
        // The path lacks a leading slash, so it is rejected as invalid input.
        service.addToDock("Applications/Viewer.app", true);
        ADD_FAILURE();
    } catch (const TovikError& error) {
        ASSERT_NE(error.as<TovikError::InvalidInput>(), nullptr);
        EXPECT_EQ(error.as<TovikError::InvalidInput>()->message,
                  "Dock path must be an absolute filesystem path");
    }
}

} // namespace
} // namespace dock_service_tests
} // namespace tovik::automation
