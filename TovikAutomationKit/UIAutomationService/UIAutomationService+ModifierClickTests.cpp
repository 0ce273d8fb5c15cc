/*
 * Runs modifier-clicks through the service facade on a simulated desktop and checks what reaches
 * the event system, what is put back afterwards and how failures are worded. The fixture holds one
 * stored snapshot of a background window, and a click leases that snapshot, brings the window
 * forward, posts key and mouse events, then restores cursor and focus. Tests reach into the middle
 * of that path through hooks that wrap or replace single steps, such as focusing or the prepared
 * click. Afterwards they read the desktop's posting log, its front window and whether the snapshot
 * can be leased again. The last two tests skip the facade's click and call the event builder and
 * the activation loop directly.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/EventTapLocation.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/InputDrivers/ForegroundModifierClickError.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowSnapshotTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"

namespace tovik::automation {
namespace facade_modifier_click_tests {

using platform::Point;
using platform::Rect;
using platform::cg::EventType;
using Status = SharedDesktopRestorationStatus;
using Outcome = DesktopActionOutcome;

// The stored snapshot and the default request share this id, so a test that wants the id rejected
// has to change it in its own request.
constexpr const char* kScratchSnapshot = "ps1_0000000000000000000000000000202c";

// The demo scene with Notes' "Untitled" (101) focused in front and a snapshot S of Viewer's
// "Scratch" (202) whose capture was taken from the window's bounds.
class UIAutomationServiceModifierClick : public ::testing::Test {
protected:
    // The order matters: the scene must be applied before window 202 can be looked up, and its
    // bounds and identity must be read before scratchSnapshot() builds the stored snapshot from
    // them. The facade comes last because it is given the store.
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        desktop.activate(notes);
        // Both lookups are dereferenced unchecked, so the demo scene has to contain window 202.
        scratchBounds = *desktop.windowFrame(202);
        scratchIdentity = *SystemIdentityResolver::windowMutationIdentity(202);
        store = InMemorySnapshotManager::containing(scratchSnapshot(), {600, 25, false, false}, nullptr);
        facade = std::make_shared<UIAutomationService>(
            store, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, {}),
            nullptr, nullptr, nullptr, nullptr, nullptr, std::make_shared<NoopAutomationFeedbackClient>(),
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, coordinator);
        // A known spot away from the click point, so a restored cursor can be told from one left
        // where the click happened.
        desktop.displays()->setCursor(Point{20, 700});
    }

    // Uses the bounds and identity fields, so it gives a matching snapshot only after SetUp has
    // filled them.
    ElementDetectionResult scratchSnapshot() const {
        return automation::testing::exactWindowSnapshot(
            kScratchSnapshot, {"Viewer", "com.example.Viewer", "Scratch", scratchIdentity, scratchBounds});
    }

    // The order of the modifiers is part of the input: keys go down in list order and the expected
    // event tables depend on it. Identity and bounds travel with the request next to the snapshot
    // id, so a test can alter one value and leave the rest matching.
    ForegroundModifierClickRequest request(Point point, ClickType clickType = ClickType::double_,
                                           std::vector<PointerModifier> modifiers = {
                                               PointerModifier::command, PointerModifier::shift}) const {
        return ForegroundModifierClickRequest{
            point, clickType, std::move(modifiers), kScratchSnapshot, scratchIdentity, scratchBounds};
    }
    // Derived from the window's origin, so it follows the scene if the window is placed elsewhere.
    Point inside() const { return Point{scratchBounds.origin.x + 240, scratchBounds.origin.y + 200}; }

    // Runs a click that is expected to fail and hands back the failure for inspection. Errors of
    // another type are not caught here and end the calling test.
    DesktopActionFailure failureOf(const ForegroundModifierClickRequest& click) {
        try {
            (void)facade->foregroundModifierClickWithOutcome(click);
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        // The non-fatal form is needed because the fatal macros return without a value. The
        // placeholder below lets the caller go on to its own comparisons, which then fail on the
        // message "none".
        ADD_FAILURE() << "the click succeeded";
        return DesktopActionFailure::preDispatchRefusal(Outcome::Route::local,
                                                        Outcome::RefusalReason::invalidRequest, "none",
                                                        std::nullopt, std::nullopt, std::nullopt);
    }
    // Whether the snapshot may lease again, that is whether its lease was finished without
    // asking for a fresh observation.
    bool leaseIsFree() const {
        // The probe takes a real lease and finishes it at once with false, so a successful look
        // leaves the snapshot leasable for the next one. Whatever is thrown counts as not free,
        // including the error for a snapshot that is gone.
        try {
            store->finishSnapshotMutation(store->beginSnapshotMutation(kScratchSnapshot), false);
            return true;
        } catch (...) {
            return false;
        }
    }
    // Keeps posting order and drops events sent by another route than the hardware-level tap, so
    // indexes into the result match the click's own sequence.
    std::vector<platform::cg::EventPosting> tapPostings() const {
        std::vector<platform::cg::EventPosting> tapped;
        for (const auto& posting : desktop.postedEvents())
            if (posting.tap == platform::cg::EventTapLocation::hidEventTap)
                tapped.push_back(posting);
        return tapped;
    }

    platform::testing::ManualMainQueue queue;
    // Members are destroyed in reverse order, so the facade and store go first and the desktop
    // outlives the backends scoped onto it.
    platform::sim::Desktop desktop;
    platform::ScopedBackends scoped{desktop.backends()};
    platform::testing::TempDir lanes;
    // Must stay below the directory, whose path it is built from.
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<InMemorySnapshotManager> store;
    std::shared_ptr<UIAutomationService> facade;
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    Rect scratchBounds;
    WindowMutationIdentity scratchIdentity;
};

// The full sequence for a double click with two modifiers: two key-downs, four mouse events and
// two key-ups make eight, and the cursor's return is the ninth.
TEST_F(UIAutomationServiceModifierClick, ACommandShiftDoubleClickTakesTheForegroundAndPutsEverythingBack) {
    const auto result = facade->foregroundModifierClickWithOutcome(request(inside()));

    EXPECT_EQ(result.payload.cursorRestoration, Status::restored);
    EXPECT_EQ(result.payload.focusRestoration, Status::restored);
    EXPECT_EQ(desktop.frontmostPid(), notes);
    EXPECT_EQ(desktop.windowsFrontToBack().front(), 101u);
    EXPECT_EQ(desktop.displays()->cursor(), (Point{20, 700}));

    // Fatal on a wrong count, because the checks below index up to posted[8].
    const auto posted = tapPostings();
    ASSERT_EQ(posted.size(), 9u) << "the click's eight events and the cursor's way back";
    struct Expected {
        EventType type;
        std::uint64_t flags;
        std::int64_t clickState;
    };
    const std::uint64_t command = platform::cg::EventFlags::commandMask;
    const std::uint64_t shift = platform::cg::EventFlags::shiftMask;
    // A key-down already carries its own flag and a key-up no longer does. Shift is therefore
    // released first, leaving command, and command second, leaving 0. The click state numbers the
    // press and release pairs 1 and 2, while key events keep 0.
    const std::vector<Expected> expected{
        {EventType::keyDown, command, 0},
        {EventType::keyDown, command | shift, 0},
        {EventType::leftMouseDown, command | shift, 1},
        {EventType::leftMouseUp, command | shift, 1},
        {EventType::leftMouseDown, command | shift, 2},
        {EventType::leftMouseUp, command | shift, 2},
        {EventType::keyUp, command, 0},
        {EventType::keyUp, 0, 0},
    };
    // The stamp's exact value is left open. What counts is that it is at least 1 and that the
    // eight events of the click share it; the ninth event is outside this comparison.
    const std::int64_t userData =
        posted.front().event.integerValueField(platform::cg::EventField::eventSourceUserData);
    EXPECT_GE(userData, 1);
    // Stops at the eight click events; the cursor move is checked separately below.
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        const auto& event = posted[index].event;
        EXPECT_EQ(event.type(), expected[index].type);
        EXPECT_EQ(event.flags().rawValue(), expected[index].flags);
        EXPECT_EQ(event.integerValueField(platform::cg::EventField::mouseEventClickState),
                  expected[index].clickState);
        EXPECT_EQ(event.integerValueField(platform::cg::EventField::eventSourceUserData), userData);
        if (platform::cg::isMouseEventType(event.type())) {
            EXPECT_EQ(event.location(), inside());
        }
    }
    // Command goes down first and shift second, in the order of the request's modifier list.
    EXPECT_EQ(posted[0].event.integerValueField(platform::cg::EventField::keyboardEventKeycode), 55);
    EXPECT_EQ(posted[1].event.integerValueField(platform::cg::EventField::keyboardEventKeycode), 56);
    EXPECT_EQ(posted[8].event.type(), EventType::mouseMoved);
    EXPECT_EQ(posted[8].event.location(), (Point{20, 700}));

    // Guards the dereference on the next line.
    ASSERT_TRUE(result.outcome);
    EXPECT_TRUE(result.outcome->dispatchState().mutationDispatched());
    EXPECT_EQ(result.targetIdentity, DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                         scratchIdentity, scratchBounds, std::nullopt)));
    // Success spends the snapshot too: another click needs a new observation, not a second lease
    // on this one.
    EXPECT_FALSE(leaseIsFree()) << "the lease was finished asking for a fresh observation";
}

// Input that arrives between focusing and clicking must stop the click. The hook wraps the real
// focus step, so the window does come forward before the key is pressed.
TEST_F(UIAutomationServiceModifierClick, AUserKeyAfterFocusAndBeforeTheClickPostsNoClick) {
    facade->setModifierClickHooks({nullptr, nullptr, [](ForegroundModifierClickExecutor::Dependencies& deps) {
                                       // The capture copies the original step before the
                                       // assignment replaces it; calling the member from inside
                                       // would make the hook call itself.
                                       deps.focusExactWindow = [focus = deps.focusExactWindow](
                                                                   const auto& target, const auto& guard) {
                                           const auto outcome = focus(target, guard);
                                           // The user presses a key once the target is in front.
                                           const auto system = platform::cg::eventSystem();
                                           // Posted before the wrapper returns, so the key is
                                           // already in the session when the executor resumes
                                           // after focusing.
                                           system->post(platform::cg::EventTapLocation::hidEventTap,
                                                        *system->createKeyboardEvent(nullptr, 0, true));
                                           system->post(platform::cg::EventTapLocation::hidEventTap,
                                                        *system->createKeyboardEvent(nullptr, 0, false));
                                           return outcome;
                                       };
                                   }});
    const auto failure = failureOf(request(inside()));

    EXPECT_EQ(failure.message(), "Modifier-click failed after foreground setup began.");
    EXPECT_EQ(failure.causeDescription(),
              "Modifier-click detected newer shared input while focusing its target.");
    // Bringing the window forward already counts as a dispatched change, even though no click
    // followed.
    EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(failure.targetReceipt(), std::nullopt);
    // Looks at the whole posting log and not just tapPostings(), so a mouse event sent by another
    // route would be caught as well.
    for (const auto& posting : desktop.postedEvents())
        EXPECT_FALSE(platform::cg::isMouseEventType(posting.event.type()));
    EXPECT_EQ(desktop.frontmostPid(), viewer) << "nothing was restored over the user's input";
    EXPECT_FALSE(leaseIsFree());
}

// A cursor move that comes after the click but before restoration counts as newer state. One move
// holds back both restorations, so the cursor stays at (5, 5) and Viewer stays in front.
TEST_F(UIAutomationServiceModifierClick, AUserMoveAfterTheClickIsLeftInPlace) {
    facade->setModifierClickHooks({nullptr, nullptr, [](ForegroundModifierClickExecutor::Dependencies& deps) {
                                       deps.prepareClick =
                                           [prepare = deps.prepareClick](Point point, ClickType type,
                                                                         const auto& modifiers) {
                                               auto click = prepare(point, type, modifiers);
                                               // The wrapper passes the input gate's proof on to
                                               // the real click and then moves the cursor before
                                               // returning, which places the move ahead of any
                                               // restoring.
                                               return ForegroundModifierClickExecutor::PreparedClick(
                                                   [click](const platform::cg::InputGate::Proof& proof) {
                                                       const auto outcome = click(proof);
                                                       ulmark::InputDriver::move(Point{5, 5});
                                                       return outcome;
                                                   });
                                           };
                                   }});
    const auto result = facade->foregroundModifierClickWithOutcome(request(inside()));

    EXPECT_EQ(result.payload.cursorRestoration, Status::preservedNewerState);
    EXPECT_EQ(result.payload.focusRestoration, Status::preservedNewerState);
    EXPECT_EQ(desktop.displays()->cursor(), (Point{5, 5}));
    EXPECT_EQ(desktop.frontmostPid(), viewer);
}

// The barrier after the click waits until releases have been counted by the session. If one never
// is, the wait must end in a failure that leaves the outcome open, because the events were posted
// but their arrival is unconfirmed.
TEST_F(UIAutomationServiceModifierClick, ATripleClickWhoseThirdMouseUpIsNeverCountedIsIndeterminate) {
    desktop.setEventRecordingFault(
        EventType::leftMouseUp,
        {platform::sim::Desktop::EventRecordingFault::Kind::never, std::chrono::nanoseconds(0), 2});
    // The barrier's clock moves a tenth of a second per look.
    auto clock = std::make_shared<platform::ContinuousClock::time_point>(platform::ContinuousClock::now());
    // The lambda is not mutable, so it advances the time through the shared pointer. Ten looks add
    // up to one second, which lets the wait run out without real time passing.
    facade->setModifierClickHooks({nullptr,
                                   [clock] {
                                       *clock += std::chrono::milliseconds(100);
                                       return *clock;
                                   },
                                   nullptr});
    const auto failure = failureOf(request(inside(), ClickType::triple, {PointerModifier::option}));

    EXPECT_EQ(failure.message(), "Modifier-click failed after foreground setup began.");
    EXPECT_EQ(failure.causeDescription(),
              "Modifier-click mouse-up or modifier key-up delivery did not reach the session.");
    EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
    // One option key-down, three press and release pairs and one key-up give 1 + 6 + 1 = 8. A
    // cursor restoration would show up as a ninth posting.
    EXPECT_EQ(tapPostings().size(), 8u) << "two modifier events and three clicks; nothing restored";
    EXPECT_EQ(desktop.frontmostPid(), viewer);
}

TEST_F(UIAutomationServiceModifierClick, AMouseUpCountedLateStillPassesTheBarrier) {
    // Paused before the click, so the late record stays held until the clock hook lets it go,
    // whatever its delay of zero would allow.
    desktop.pauseLaterWork();
    desktop.setEventRecordingFault(
        EventType::leftMouseUp,
        {platform::sim::Desktop::EventRecordingFault::Kind::late, std::chrono::nanoseconds(0), 0});
    // The clock stands still while the barrier waits; its first look lets the held record go,
    // after making sure the session had not counted it yet.
    const auto start = platform::ContinuousClock::now();
    auto looks = std::make_shared<int>(0);
    auto heldAtFirstLook = std::make_shared<bool>(false);
    facade->setModifierClickHooks({nullptr,
                                   [this, start, looks, heldAtFirstLook] {
                                       // The counter is read before work resumes; the other way
                                       // round, the record could already be counted and the check
                                       // would say nothing about waiting.
                                       if ((*looks)++ == 0) {
                                           *heldAtFirstLook =
                                               platform::cg::eventSystem()->counterForEventType(
                                                   platform::cg::EventSource::combinedSessionState,
                                                   EventType::leftMouseUp) == 0;
                                           desktop.resumeLaterWork();
                                       }
                                       // Time stands still for the early looks, so the barrier can
                                       // pass only through the count and not by running out. The
                                       // jump of one second after many looks keeps a barrier that
                                       // is never satisfied from facing a frozen clock.
                                       return *looks < 100000 ? start : start + std::chrono::seconds(1);
                                   },
                                   nullptr});
    const auto result = facade->foregroundModifierClickWithOutcome(request(inside(), ClickType::single));
    EXPECT_EQ(result.payload.focusRestoration, Status::restored);
    // Proves that the barrier really had something to wait for; without it the test could pass
    // with the release counted from the start.
    EXPECT_TRUE(*heldAtFirstLook);
}

// The simulated desktop's input hook throws right after the counted event of the click reached
// the session, so that post fails although its press or release took effect.
TEST_F(UIAutomationServiceModifierClick, APostThatThrowsPartWayLeavesNoKeyOrButtonDown) {
    // One point at which posting breaks off, with the key and button events expected in total,
    // cleanup included, and the flags on the key-ups in order.
    struct Row {
        std::int64_t throwingPost; // counted from the click's first event
        std::vector<EventType> types;
        std::vector<std::uint64_t> keyUpFlags;
    };
    const std::uint64_t command = platform::cg::EventFlags::commandMask;
    // Cleanup releases just what is still down. A throw at post 1 leaves command to release, while
    // a throw at post 3 leaves the button, shift and command. Post 4 is the button's release, so
    // no second one is sent and the list equals that of post 3. Post 7 is shift's key-up, after
    // which command alone remains.
    const std::vector<Row> rows{
        {1, {EventType::keyDown, EventType::keyUp}, {0}},
        {2, {EventType::keyDown, EventType::keyDown, EventType::keyUp, EventType::keyUp}, {command, 0}},
        {3,
         {EventType::keyDown, EventType::keyDown, EventType::leftMouseDown, EventType::leftMouseUp,
          EventType::keyUp, EventType::keyUp},
         {command, 0}},
        {4,
         {EventType::keyDown, EventType::keyDown, EventType::leftMouseDown, EventType::leftMouseUp,
          EventType::keyUp, EventType::keyUp},
         {command, 0}},
        {7,
         {EventType::keyDown, EventType::keyDown, EventType::leftMouseDown, EventType::leftMouseUp,
          EventType::leftMouseDown, EventType::leftMouseUp, EventType::keyUp, EventType::keyUp},
         {command, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.throwingPost);
        // Each row starts with Notes in front and a new store and facade, so neither the window
        // order nor a spent snapshot from the row before can affect it.
        desktop.activate(notes);
        store = InMemorySnapshotManager::containing(scratchSnapshot(), {600, 25, false, false}, nullptr);
        facade = std::make_shared<UIAutomationService>(
            store, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, {}),
            nullptr, nullptr, nullptr, nullptr, nullptr, std::make_shared<NoopAutomationFeedbackClient>(),
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, coordinator);
        // The posting log keeps growing across rows; this marks where the current row's events
        // begin.
        const std::size_t before = desktop.postedEvents().size();
        facade->setModifierClickHooks(
            {nullptr, nullptr, [this, &row](ForegroundModifierClickExecutor::Dependencies& deps) {
                 deps.prepareClick = [this, &row, prepare = deps.prepareClick](Point point, ClickType type,
                                                                               const auto& modifiers) {
                     auto click = prepare(point, type, modifiers);
                     return ForegroundModifierClickExecutor::PreparedClick(
                         [this, &row, click](const platform::cg::InputGate::Proof& proof) {
                             // Armed inside the prepared click and not while preparing it, so that
                             // post 1 is the click's first event and earlier postings do not shift
                             // the count.
                             desktop.setInputHook(row.throwingPost, [] {
                                 throw TovikError::serviceUnavailable("the session dropped the event");
                             });
                             return click(proof);
                         });
                 };
             }});
        const auto failure = failureOf(request(inside()));
        // Disarmed before anything else is posted, so the hook cannot carry over into the next
        // row.
        desktop.setInputHook(0, nullptr);

        EXPECT_EQ(failure.message(), "Modifier-click failed after foreground setup began.");
        // The thrown error's own text survives as the cause beneath the general message.
        EXPECT_EQ(failure.causeDescription(),
                  TovikError::serviceUnavailable("the session dropped the event").localizedDescription());
        std::vector<EventType> types;
        std::vector<std::uint64_t> keyUpFlags;
        const auto posted = desktop.postedEvents();
        for (std::size_t index = before; index < posted.size(); ++index) {
            const auto& event = posted[index].event;
            // Cursor moves are left out because the tables describe keys and buttons alone.
            if (event.type() == EventType::mouseMoved)
                continue;
            types.push_back(event.type());
            if (event.type() == EventType::keyUp)
                keyUpFlags.push_back(event.flags().rawValue());
        }
        EXPECT_EQ(types, row.types);
        EXPECT_EQ(keyUpFlags, row.keyUpFlags);
        // The event list shows what was posted; this asks the system's own state whether both keys
        // and the left button ended up released.
        const auto events = platform::cg::eventSystem();
        for (const std::uint16_t key : {platform::keyboard::keycode::command, platform::keyboard::keycode::shift})
            EXPECT_FALSE(events->keyState(platform::cg::EventSource::hidSystemState, key)) << key;
        EXPECT_FALSE(events->buttonState(platform::cg::EventSource::hidSystemState, 0));
    }
}

TEST_F(UIAutomationServiceModifierClick, TheSnapshotMustAuthorizeTheWindowAndThePoint) {
    // The right edge does not belong to the window: a point at exactly maxX is refused although
    // its y is well inside. Only x differs from the accepted point, so it alone decides.
    const Point rightEdge{scratchBounds.maxX(), inside().y};
    const auto refused = failureOf(request(rightEdge));
    EXPECT_EQ(refused.message(), "Modifier-click snapshot does not authorize its exact window and point.");
    EXPECT_EQ(refused.hint(), "Observe the exact target again before retrying.");
    EXPECT_EQ(refused.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(refused.targetReceipt(),
              (DesktopActionTargetReceipt{viewer, scratchIdentity.ownerProcessStartIdentity, 202}));
    // The refusal came before any input, so the observation still holds and the same snapshot may
    // be used again.
    EXPECT_TRUE(leaseIsFree()) << "finished without a fresh observation";
    EXPECT_TRUE(desktop.postedEvents().empty());

    // A leading space is not trimmed to reach the stored id, and having no id gets the same
    // refusal.
    for (const std::string& id : {std::string(" ") + kScratchSnapshot, std::string()}) {
        auto click = request(inside());
        click.snapshotID = id;
        EXPECT_EQ(failureOf(click).message(),
                  "Modifier-click requires one explicit screenshot snapshot identifier.");
    }
    auto unknown = request(inside());
    // This id passes the identifier check and fails one step later, at the lease, hence the
    // different message.
    unknown.snapshotID = "ps1_00000000000000000000000000000bad";
    EXPECT_EQ(failureOf(unknown).message(), "Modifier-click could not lease its screenshot snapshot.");
    EXPECT_EQ(desktop.frontmostPid(), notes);
}

// The window to put back is asked of the frontmost application on its lane: one whose
// accessibility does not answer holds the click there while the main actor stays free, and once
// the read's time has passed the click is refused before any input, with nothing to restore.
TEST_F(UIAutomationServiceModifierClick, AHungFrontmostApplicationRefusesTheClickBeforeAnyInputWhileTheMainActorStaysFree) {
    desktop.setHangScope(notes, platform::sim::HangScope::accessibility);
    desktop.setHung(notes, true);
    // The read left on Notes' lane ends before the desktop it reads goes away.
    const platform::ScopeExit release([&] {
        desktop.setHung(notes, false);
        try {
            ElementDetectionTimeoutRunner::runDetached(notes, std::nullopt, 30.0, std::nullopt, [] { return 1; });
        } catch (...) {
            ADD_FAILURE() << "Notes' lane did not drain";
        }
    });
    // Runs as a task because the click blocks, and the test thread has to look at it from outside
    // meanwhile.
    auto clicking = platform::Task<DesktopActionFailure>::start([&] { return failureOf(request(inside())); });
    // Waits until the read is really stuck, so the two checks below cannot pass just because the
    // click had not got that far.
    desktop.waitUntilBlocked(notes, 1);
    EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
    EXPECT_FALSE(clicking.isFinished());
    // Uses up the read's time at once without a real wait. It must follow the checks above, since
    // the click may finish from here on.
    desktop.readBudgetClock()->advance(std::chrono::hours(1));
    const DesktopActionFailure refused = clicking.value();
    EXPECT_EQ(refused.message(), "Modifier-click could not capture the exact prior focused window for restoration.");
    EXPECT_EQ(refused.outcome().state(), Outcome::State::refused);
    EXPECT_EQ(refused.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_TRUE(desktop.postedEvents().empty());
    EXPECT_EQ(desktop.frontmostPid(), notes);
}

// What the lease step makes of failures without a canonical outcome and of a lease that cannot
// be finished.
TEST_F(UIAutomationServiceModifierClick, FailuresAroundTheLeaseAreWordedAndAttributed) {
    // Both failures below must name this window: Viewer's process id, its start identity and
    // window 202.
    const DesktopActionTargetReceipt scratchReceipt{viewer, scratchIdentity.ownerProcessStartIdentity, 202};
    // An error that is no desktop action failure leaves the snapshot needing a fresh observation.
    facade->setModifierClickHooks({nullptr, nullptr, [](ForegroundModifierClickExecutor::Dependencies& deps) {
                                       // Replaces the focus step outright, so the executor gets an
                                       // error in place of an outcome.
                                       deps.focusExactWindow = [](const auto&, const auto&) -> Outcome {
                                           throw TovikError::serviceUnavailable("focus is gone");
                                       };
                                   }});
    const auto unknown = failureOf(request(inside()));
    EXPECT_EQ(unknown.message(), "Modifier-click failed without a canonical action outcome.");
    EXPECT_EQ(unknown.hint(), "Observe the exact target before any retry and do not reuse this snapshot.");
    EXPECT_EQ(unknown.causeDescription(),
              TovikError::serviceUnavailable("focus is gone").localizedDescription());
    // With no outcome to go by, the failure may not claim that nothing happened.
    EXPECT_EQ(unknown.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(unknown.targetReceipt(), scratchReceipt);
    EXPECT_FALSE(leaseIsFree());

    // The snapshot goes away while the click runs: its lease cannot be finished.
    store = InMemorySnapshotManager::containing(scratchSnapshot(), {600, 25, false, false}, nullptr);
    // The first half left its snapshot unleasable, so the second half needs a new store and a
    // facade built on it.
    facade = std::make_shared<UIAutomationService>(
        store, nullptr, SearchPolicy::balanced,
        UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, {}),
        nullptr, nullptr, nullptr, nullptr, nullptr, std::make_shared<NoopAutomationFeedbackClient>(),
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, coordinator);
    // This one is a proper desktop action failure, unlike the error above, so what changes the
    // result below is the lease and not the kind of error.
    const auto refusal = DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
        "Modifier-click exact-window receipt is stale.", std::nullopt, std::nullopt, std::nullopt);
    facade->setModifierClickHooks(
        {nullptr, nullptr, [this, refusal](ForegroundModifierClickExecutor::Dependencies& deps) {
             // The snapshot is removed while the click holds its lease, and the throw then sends
             // the click to finish a lease whose snapshot no longer exists.
             deps.validateExactWindow = [this, refusal](const auto&, const auto&) -> bool {
                 store->cleanSnapshot(kScratchSnapshot);
                 throw refusal;
             };
         }});
    const auto unfinished = failureOf(request(inside()));
    EXPECT_EQ(unfinished.message(),
              "Modifier-click ended, but its snapshot mutation lease could not be finalized.");
    EXPECT_EQ(unfinished.hint(), "Observe the target before any retry and do not reuse this snapshot.");
    // Fatal when absent, because the next check dereferences it. Searching backwards from position
    // 0 tests for a prefix, so the lease error's own wording after it is left open.
    ASSERT_TRUE(unfinished.causeDescription());
    EXPECT_EQ(unfinished.causeDescription()->rfind(
                  "Modifier-click exact-window receipt is stale.; lease finalization: ", 0),
              0u)
        << *unfinished.causeDescription();
    // The inner refusal said that nothing had been dispatched, but the failed lease overrides it
    // and the result becomes indeterminate.
    EXPECT_EQ(unfinished.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(unfinished.outcome().route(), Outcome::Route::local);
    EXPECT_EQ(unfinished.targetReceipt(), scratchReceipt);
}

// Looks at the built events alone; none of them is posted, so no window, snapshot or lease is
// involved.
TEST_F(UIAutomationServiceModifierClick, TheEventsOfAClickAsTables) {
    const auto source = platform::cg::eventSystem()->createSource(platform::cg::EventSource::privateState);
    struct Row {
        ClickType type;
        std::vector<PointerModifier> modifiers;
        std::vector<EventType> types;
    };
    // A triple click with one modifier gives 1 + 6 + 1 events. The middle button uses the "other"
    // mouse types. A modifier listed twice is not merged: it yields two key-downs and two key-ups.
    const std::vector<Row> rows{
        {ClickType::triple,
         {PointerModifier::option},
         {EventType::keyDown, EventType::leftMouseDown, EventType::leftMouseUp, EventType::leftMouseDown,
          EventType::leftMouseUp, EventType::leftMouseDown, EventType::leftMouseUp, EventType::keyUp}},
        {ClickType::middle,
         {PointerModifier::command},
         {EventType::keyDown, EventType::otherMouseDown, EventType::otherMouseUp, EventType::keyUp}},
        {ClickType::single,
         {PointerModifier::shift, PointerModifier::shift},
         {EventType::keyDown, EventType::keyDown, EventType::leftMouseDown, EventType::leftMouseUp,
          EventType::keyUp, EventType::keyUp}},
    };
    for (const Row& row : rows) {
        const auto events = UIAutomationService::makeModifierClickEvents(Point{1, 2}, row.type, row.modifiers,
                                                                         *source, std::nullopt);
        std::vector<EventType> types;
        for (const auto& event : events)
            types.push_back(event.type());
        EXPECT_EQ(types, row.types);
        // No stamp was passed, so the field stays 0, in contrast to a click made through the
        // facade.
        for (const auto& event : events)
            EXPECT_EQ(event.integerValueField(platform::cg::EventField::eventSourceUserData), 0);
        if (row.type == ClickType::middle) {
            // Index 1 is the press, right after the single key-down. The type alone does not say
            // which extra button is meant, so the number has to.
            EXPECT_EQ(events[1].integerValueField(platform::cg::EventField::mouseEventButtonNumber), 2);
        }
        if (row.modifiers.size() == 2) {
            // The same key twice: the second key-up leaves the flags as the first left them.
            EXPECT_EQ(events[4].flags().rawValue(), 0u);
            EXPECT_EQ(events[5].flags().rawValue(), 0u);
        }
    }
    // Control is rejected while the events are being built, before there is anything to post.
    try {
        (void)UIAutomationService::makeModifierClickEvents(Point{1, 2}, ClickType::single,
                                                           {PointerModifier::control}, *source, std::nullopt);
        FAIL() << "control accepted";
    } catch (const TovikError& error) {
        EXPECT_EQ(error,
                  TovikError::invalidInput("Modifier-click does not support Control-click restoration"));
    }
}

TEST_F(UIAutomationServiceModifierClick, ActivationIsCheckedTwentyOneTimesTwentyFiveMillisecondsApart) {
    // An empty frontsAfterSleep means that Viewer does not come forward in that row.
    struct Row {
        std::string name;
        std::optional<int> frontsAfterSleep;
        bool answer;
        int sleeps;
    };
    // In the first row Viewer comes forward in the second pause and the next check finds it. The
    // second row runs to the end: 20 pauses of 25 ms, or half a second in all, with none of it
    // slept for real.
    const std::vector<Row> rows{{"fronts after 30 ms", 2, true, 2},
                                {"never fronts", std::nullopt, false, 20}};
    const ApplicationProcessIdentity viewerGeneration{viewer, scratchIdentity.ownerProcessStartIdentity};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop.activate(notes);
        // Keeps activation requests from taking effect, so the loop has to retry until the test
        // lifts this.
        desktop.setActivationFault(viewer, {platform::sim::Desktop::ActivationFault::Kind::never});
        int sleeps = 0;
        int accepted = 0;
        FocusDispatchGuard guard(
            false, [](FocusDispatchStage) {}, [&] { ++accepted; });
        const bool answer = platform::MainActor::run([&] {
            return UIAutomationService::activateAndVerify(viewerGeneration, guard,
                                                          [&](std::chrono::nanoseconds pause) {
                                                              EXPECT_EQ(pause, std::chrono::milliseconds(25));
                                                              // An empty optional equals no number, so this branch
                                                              // is not entered in the second row.
                                                              if (++sleeps == row.frontsAfterSleep) {
                                                                  // Lifted before activating, because the activation
                                                                  // would otherwise have no effect either.
                                                                  desktop.setActivationFault(viewer, {});
                                                                  desktop.activate(viewer);
                                                              }
                                                          });
        });
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(sleeps, row.sleeps);
        // Set in both rows: it records that a request was accepted, not that the application came
        // to the front.
        EXPECT_TRUE(guard.acceptedApplicationActivationDispatch);
        // In the first row two requests precede the two pauses, and the following check succeeds
        // before a third is made. In the second row 20 requests precede the pauses and one more
        // follows the last, giving 21.
        EXPECT_EQ(accepted, row.answer ? 2 : 21)
            << "one look before each sleep, one more after the last check";
    }
    // The process id is right but the start identity is not, so the call must return false without
    // making an activation request, and the flag stays clear.
    FocusDispatchGuard guard(false, [](FocusDispatchStage) {});
    EXPECT_FALSE(platform::MainActor::run([&] {
        return UIAutomationService::activateAndVerify(ApplicationProcessIdentity{viewer, 1}, guard, {});
    })) << "another generation of the process";
    EXPECT_FALSE(guard.acceptedApplicationActivationDispatch);
}

} // namespace facade_modifier_click_tests
} // namespace tovik::automation
