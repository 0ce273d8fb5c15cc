/*
 * Checks the synthetic driver's long press and background click against simulated desktops. The
 * long-press tests replace the access check, the sleeper and the gate's post function with
 * recorders that write into one list, so the order of posts and holds can be compared; a further
 * test keeps the live operations. The click tests use a scene with a background board application
 * and a frontmost console, and judge a click by its outcome, the board's status value and the
 * events logged. Backends are installed for a scope, so a desktop has to outlive the scope that
 * uses it.
 */
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriverTesting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/InputGateTesting.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace tovik::automation {
namespace {

using platform::cg::EventType;

// A driver whose holds, and the posts of the gate it is handed, are recorded in one sequence.
struct ScriptedPressHold {
    // Answer of the replaced posting preflight; false makes the press end before its events are
    // created.
    bool access = true;
    bool sleeperCancels = false;
    // The post (from 1) that throws after recording its event, as a session that took the event
    // but failed to say so; 0 for none.
    std::size_t throwingPost = 0;
    // Posts and holds share this list, because two separate lists could not show that the hold
    // fell between the down and the up.
    std::vector<std::string> steps;
    std::vector<platform::cg::Event> posted;

    // The replaced operations capture `this`, so the script has to outlive the driver it returns.
    SyntheticInputDriver driver() {
        SyntheticInputDriver driver;
        driver.postEventAccessEvaluator = [this] { return access; };
        driver.holdSleeper = [this](double seconds) {
            // The hold is noted before the cancellation is thrown, so a cancelled hold still
            // appears in the sequence.
            steps.push_back("hold " + platform::text::describe(seconds));
            if (sleeperCancels)
                throw platform::CancellationError();
        };
        return driver;
    }

    // A new gate is made for each press, but the recorded events accumulate in the script.
    // `throwingPost` counts from the script's first post, so a test that uses it needs a fresh
    // script per press.
    platform::cg::InputGate::Run pressHold(platform::Point at, ulmark::MouseButton button, double duration) {
        auto gate = platform::cg::InputGate::desktop(
            platform::testing::anyTarget(), [this](const platform::cg::Event& event) {
                steps.push_back("post");
                // Recording comes before the throw: with `throwingPost` 1 the down is already in
                // `posted` when its post fails, and the up that follows becomes the second entry.
                posted.push_back(event);
                if (posted.size() == throwingPost)
                    throw platform::ErrorObject("SimulatedSession", static_cast<std::int64_t>(throwingPost));
                return true;
            });
        return driver().pressHold(at, button, duration, gate);
    }
};

std::vector<EventType> pressHoldTypes(const std::vector<platform::cg::Event>& events) {
    std::vector<EventType> types;
    for (const auto& event : events)
        types.push_back(event.type());
    return types;
}

TEST(SyntheticInputDriverTest, PressHoldPostsTheButtonsPairAroundTheHold) {
    platform::sim::Desktop desktop;
    // The driver obtains its event system from the installed backends when it creates the pair.
    // Declared after the desktop, this guard is destroyed before it.
    const platform::ScopedBackends scoped(desktop.backends());
    const platform::Point at{320, 240};
    struct Case {
        ulmark::MouseButton button;
        double duration;
        std::vector<EventType> types;
        std::vector<std::string> steps;
    };
    // Only a positive duration reaches the sleeper: 1.2 gives a hold step, while 0 and -1 post the
    // up directly after the down. The middle button shows that a button other than the left one
    // uses the right pair.
    const std::vector<Case> cases = {
        {ulmark::MouseButton::left,
         1.2,
         {EventType::leftMouseDown, EventType::leftMouseUp},
         {"post", "hold 1.2", "post"}},
        {ulmark::MouseButton::right,
         0,
         {EventType::rightMouseDown, EventType::rightMouseUp},
         {"post", "post"}},
        {ulmark::MouseButton::middle,
         -1,
         {EventType::rightMouseDown, EventType::rightMouseUp},
         {"post", "post"}},
    };
    for (const Case& entry : cases) {
        ScriptedPressHold script;
        script.pressHold(at, entry.button, entry.duration);
        EXPECT_EQ(pressHoldTypes(script.posted), entry.types);
        EXPECT_EQ(script.steps, entry.steps);
        for (const auto& event : script.posted) {
            EXPECT_EQ(event.location(), at);
            // The middle button is expected to carry number 1 as well, because the driver gives 0
            // to the left button and 1 to the others.
            EXPECT_EQ(event.integerValueField(platform::cg::EventField::mouseEventButtonNumber),
                      entry.button == ulmark::MouseButton::left ? 0 : 1);
        }
    }

    // Without posting access nothing is made or posted.
    ScriptedPressHold denied;
    denied.access = false;
    EXPECT_THROW(denied.pressHold(at, ulmark::MouseButton::left, 1.2), TovikError);
    // An empty list also rules out a hold, not just a post.
    EXPECT_TRUE(denied.steps.empty());

    // A cancelled hold still releases the button, then the cancellation goes on.
    ScriptedPressHold cancelled;
    cancelled.sleeperCancels = true;
    EXPECT_THROW(cancelled.pressHold(at, ulmark::MouseButton::left, 1.2), platform::CancellationError);
    // The sleeper throws before the up is posted, so this up comes from the gate's release after
    // the failure, not from the normal sequence.
    EXPECT_EQ(pressHoldTypes(cancelled.posted),
              (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseUp}));
}

TEST(SyntheticInputDriverTest, APressHoldStoppedAtAnyStepStillReleasesTheButton) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends scoped(desktop.backends());
    // One expectation serves the four rows, since an event is recorded even when its post throws.
    const std::vector<EventType> pair{EventType::leftMouseDown, EventType::leftMouseUp};
    struct Row {
        const char* name;
        std::size_t throwingPost;
        bool sleeperCancels;
        std::string error;
        std::vector<std::string> steps;
    };
    // The error code equals the number of the failing post, so a row's expected text is tied to
    // the down's failure (1) or the up's failure (2).
    const std::string session1 = platform::ErrorObject("SimulatedSession", 1).localizedDescription();
    const std::string session2 = platform::ErrorObject("SimulatedSession", 2).localizedDescription();
    const std::string cancelled = platform::CancellationError().localizedDescription();
    // When the down's post throws, no hold follows: the wait belongs to the step before a regular
    // up, and the release skips it. In the last row two errors arise, first the cancellation and
    // then post 2, and the first must be the one that comes out.
    for (const Row& row : std::vector<Row>{
             {"the down's post throws", 1, false, session1, {"post", "post"}},
             {"the up's post throws", 2, false, session2, {"post", "hold 1.2", "post"}},
             {"the hold is cancelled", 0, true, cancelled, {"post", "hold 1.2", "post"}},
             // The up's own failure is passed over: the cancellation is what stopped the press.
             {"the hold is cancelled and the up's post throws",
              2,
              true,
              cancelled,
              {"post", "hold 1.2", "post"}},
         }) {
        SCOPED_TRACE(row.name);
        ScriptedPressHold script;
        script.throwingPost = row.throwingPost;
        script.sleeperCancels = row.sleeperCancels;
        // This text matches no expected error, so a press that wrongly succeeds fails the
        // comparison below.
        std::string error = "<nothing thrown>";
        try {
            script.pressHold({320, 240}, ulmark::MouseButton::left, 1.2);
        } catch (const platform::Error& thrown) {
            error = thrown.localizedDescription();
        }
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(script.steps, row.steps);
        EXPECT_EQ(pressHoldTypes(script.posted), pair);
    }
}

// An event system that cannot make mouse events.
class PressHoldWithoutMouseEvents final : public platform::cg::EventSystem {
public:
    std::optional<platform::cg::Event> createMouseEvent(const platform::cg::EventSource*,
                                                        platform::cg::EventType, platform::Point,
                                                        std::uint32_t) override {
        // An empty result for either half makes `makePressHoldEvents` throw before the gate is
        // involved.
        return std::nullopt;
    }
    // Both posting routes add to one counter, so a zero at the end covers global posts and posts
    // to a process.
    void post(platform::cg::EventTapLocation, const platform::cg::Event&) override { ++posts; }
    void postToPid(std::int32_t, const platform::cg::Event&) override { ++posts; }
    // Access is granted so that the press gets past the preflight and fails on the creation of its
    // events.
    bool preflightPostEventAccess() override { return true; }
    bool requestPostEventAccess() override { return true; }
    std::shared_ptr<const platform::keyboard::KeyboardLayout> currentKeyboardLayout() override {
        return nullptr;
    }
    std::int64_t posts = 0;

protected:
    platform::Point cursorLocation() override { return {}; }
};

TEST(SyntheticInputDriverTest, PressHoldLiveOperationsPostAtTheTapOrRefuseUnmadeEvents) {
    {
        platform::sim::Desktop desktop;
        const platform::ScopedBackends scoped(desktop.backends());
        auto gate = platform::testing::anyTargetGate();
        // A duration of 0 leaves the live sleeper uncalled, so the test does not really wait.
        EXPECT_EQ(SyntheticInputDriver().pressHold({320, 240}, ulmark::MouseButton::left, 0, gate),
                  platform::cg::InputGate::Run::posted);
        const auto postings = desktop.postedEvents();
        ASSERT_EQ(postings.size(), 2U);
        for (const auto& posting : postings) {
            EXPECT_EQ(posting.tap, platform::cg::EventTapLocation::hidEventTap);
            // No process id means the event went to the global stream, unlike the routed clicks
            // tested further down.
            EXPECT_FALSE(posting.pid);
        }
    }
    {
        // The test keeps its own shared pointer so that it can read the counter after the backends
        // have taken theirs.
        const auto events = std::make_shared<PressHoldWithoutMouseEvents>();
        platform::Backends backends;
        backends.events = events;
        const platform::ScopedBackends scoped(backends);
        EXPECT_THROW(SyntheticInputDriver::makePressHoldEvents({1, 1}, ulmark::MouseButton::left),
                     ulmark::UIAutomationError);
        auto gate = platform::testing::anyTargetGate();
        // The duration of 1 second is not slept: the pair is created before the gate starts to
        // post, and that creation throws.
        EXPECT_THROW((void)SyntheticInputDriver().pressHold({1, 1}, ulmark::MouseButton::right, 1, gate),
                     ulmark::UIAutomationError);
        EXPECT_EQ(events->posts, 0);
    }
}

// Clicks on the board scene with value delivery through accessibility switched off and no aim
// proof passed.
class SyntheticInputDriverClickTest : public testing::BackgroundBoardScene {
protected:
    DesktopActionOutcome click(const ExactWindowPointerTarget& target, ulmark::MouseButton button,
                               std::int64_t count) const {
        return ulmark::testing::outsideEveryDomain(
            [&] { return SyntheticInputDriver().click(kApply, button, count, target, false); });
    }
    // Identity and bounds are read from the scene on each call, so a test can alter its copy to
    // make a target that no longer matches.
    ExactWindowPointerTarget boardTarget() const {
        return ExactWindowPointerTarget{boardIdentity(), boardBounds()};
    }
};

TEST_F(SyntheticInputDriverClickTest, ASingleLeftClickPressesTheElementOfTheExactWindowInTheBackground) {
    const DesktopActionOutcome outcome = click(boardTarget(), ulmark::MouseButton::left, 1);
    EXPECT_EQ(outcome.delivery(),
              (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                              DesktopActionOutcome::Delivery::Mode::background}));
    // The status is the evidence that the press reached the application; the outcome alone would
    // only say how the driver believes it delivered the click.
    EXPECT_EQ(desktop.value(board, "status"), platform::Value::string("Applied"));
    // The console staying frontmost shows that the board was not activated in order to be clicked.
    EXPECT_EQ(desktop.frontmostPid(), console);
    EXPECT_TRUE(desktop.postedEvents().empty()) << "an accessibility press posts no event";
}

TEST_F(SyntheticInputDriverClickTest, EveryOtherClickIsRoutedToTheExactWindowAsPointerEvents) {
    struct Case {
        ulmark::MouseButton button;
        std::int64_t count;
        std::vector<EventType> types;
    };
    // A double click is one move followed by two down and up pairs, five events in all; the single
    // right click has one pair and makes three.
    const std::vector<Case> cases = {
        {ulmark::MouseButton::left,
         2,
         {EventType::mouseMoved, EventType::leftMouseDown, EventType::leftMouseUp, EventType::leftMouseDown,
          EventType::leftMouseUp}},
        {ulmark::MouseButton::right,
         1,
         {EventType::mouseMoved, EventType::rightMouseDown, EventType::rightMouseUp}},
    };
    // The window's log keeps growing over the cases, so each case reads only its own tail: the
    // first covers entries 0 to 4, the second 5 to 7, for a final size of 8.
    std::size_t logged = 0;
    for (const Case& entry : cases) {
        const DesktopActionOutcome outcome = click(boardTarget(), entry.button, entry.count);
        EXPECT_EQ(outcome.delivery(), (DesktopActionOutcome::Delivery{
                                          DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents,
                                          DesktopActionOutcome::Delivery::Mode::background}));
        const auto log = desktop.windowEventLog(kBoardWindow);
        ASSERT_EQ(log.size(), logged + entry.types.size());
        std::vector<EventType> types;
        for (std::size_t index = logged; index < log.size(); ++index)
            types.push_back(log[index].type);
        EXPECT_EQ(types, entry.types);
        logged = log.size();
    }
    // Checked over both cases at once: each posting must be addressed to the board's process.
    for (const auto& posting : desktop.postedEvents())
        EXPECT_EQ(posting.pid, board) << "nothing went to the global stream";
    EXPECT_EQ(desktop.frontmostPid(), console);
}

// The window's application answers the click's hit test and press: a click into a hung
// application's window, made on the main actor, leaves the main actor free and ends when the
// lane's time-out passes, before any input and so retry-safe; the click it leaves behind on the
// lane presses nothing once the application answers again.
TEST_F(SyntheticInputDriverClickTest, AHungApplicationsClickEndsRetrySafeWhileTheMainActorStaysFree) {
    testing::HeldDetachedReads held;
    // The target is built while the application still answers, so the hang affects only the click
    // itself.
    const ExactWindowPointerTarget target = boardTarget();
    desktop.setHangScope(board, platform::sim::HangScope::accessibility);
    desktop.setHung(board, true);
    // Ends the hang even if an assertion leaves the test early. Locals are destroyed in reverse
    // order, so this happens before `held` goes away; after a normal run it merely repeats the
    // release made below.
    const platform::ScopeExit release([&] { desktop.setHung(board, false); });
    // The target is captured by value, as the driver does in its own lane closure, because the
    // abandoned click can go on after the call has returned its error.
    const std::exception_ptr error =
        testing::failureOfARequestIntoAHungApplication(desktop, board, *held.clock(), [target] {
            (void)SyntheticInputDriver().click(kApply, ulmark::MouseButton::left, 1, target, false);
        });
    // The null check must be fatal, since the lines below dereference the pointer; its message
    // tells a missing error from one of another type.
    const auto* refusal = platform::errorAs<DesktopActionFailure>(error);
    ASSERT_NE(refusal, nullptr) << (error ? platform::localizedDescriptionOf(error) : "no error");
    // The refused state together with the "before input" message is what lets a caller retry
    // without risking a second press.
    EXPECT_EQ(refusal->outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(refusal->message(), "Click timed out before input.");
    EXPECT_EQ(refusal->causeDescription(), "Operation timed out: Application PID " + std::to_string(board) +
                                               " did not answer within 10.00s");
    // The order matters: the application answers again first, then the work left on the lane is
    // drained, and only then is the status read. Read any earlier, the status could not reveal a
    // late press.
    desktop.setHung(board, false);
    held.drain();
    EXPECT_NE(desktop.value(board, "status"), platform::Value::string("Applied"));
    EXPECT_TRUE(desktop.postedEvents().empty());
}

TEST_F(SyntheticInputDriverClickTest, AnUnroutableTargetIsRefusedBeforeAnythingIsReadOrPosted) {
    const std::string stale = "Exact-window background pointer receipt changed before final dispatch";
    // Ids outside the range of a 32-bit window number. The last is the deceptive one: 4294967296 +
    // 320 cut to 32 bits is 320, the window whose log is checked at the end, so a narrowing
    // conversion before the range check would hit a real window.
    for (const std::int64_t windowID :
         {std::int64_t{0}, std::int64_t{-320}, std::int64_t{4294967296}, std::int64_t{4294967296} + 320}) {
        ExactWindowPointerTarget target = boardTarget();
        target.identity.windowID = windowID;
        try {
            // A right click would go out as routed pointer events, so a missed refusal would show
            // up in the posted events or the window's log.
            click(target, ulmark::MouseButton::right, 1);
            ADD_FAILURE() << windowID << " was not refused";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused) << windowID;
            EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::snapshotStale) << windowID;
            EXPECT_EQ(failure.message(), TovikError::snapshotStale(stale).localizedDescription()) << windowID;
        }
    }
    // A pid in the simulated range that no scene process holds: a pid below it names a real
    // process of this machine, which may well be running.
    const std::int32_t gone = std::max(board, console) + 1000;
    ExactWindowPointerTarget exited = boardTarget();
    // Only the process id changes; the window id stays valid, so the refusal has to come from the
    // liveness of the process and not from the id's range.
    exited.identity.ownerProcessIdentifier = gone;
    try {
        click(exited, ulmark::MouseButton::left, 2);
        ADD_FAILURE() << "an exited target was not refused";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        // An exited process is reported as an unavailable target, whereas the bad window ids above
        // give a stale snapshot.
        EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(failure.message(),
                  "Target process identifier is not running: " + std::to_string(gone) + "; nothing was sent.");
    }
    // These checks cover the five refused clicks together: nothing posted, nothing in the window's
    // log, and the status still at its initial value, so no accessibility press took place either.
    EXPECT_TRUE(desktop.postedEvents().empty());
    EXPECT_TRUE(desktop.windowEventLog(320).empty());
    EXPECT_EQ(desktop.value(board, "status"), platform::Value::string("Idle"));
}

} // namespace
} // namespace tovik::automation
