/*
 * Drives a hot-key service whose outward effects (posting events, sleeping, reading process start
 * identities, reading the clipboard count, asking an application's menu) are replaced by
 * callbacks, most of which write to one ordered log that the tests compare with exact expected
 * lines. Three ways of sending a chord are told apart by their traces: the foreground road posts
 * one key with no target, the plain road posts modifiers and key to a process, and the held road
 * adds delays and checks the process generation before releasing keys. Tests steer the service by
 * changing fixture fields that the callbacks read when called. State carries over inside a test,
 * so looped cases reset the log and whichever counters and hooks they depend on.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+Keyboard.hpp"
#include "TovikAutomationKit/InputDrivers/HeldInputAllocationTesting.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Reaches the per-process posting, which only the targeted road calls.
struct HotkeyServiceTesting {
    // The hold is in nanoseconds here, while the public `hotkey` calls below take milliseconds (50
    // there becomes a sleep of 50000000). Whether `cleanup` holds a value picks the road: with a
    // process generation the keys are released only to that generation, with `std::nullopt` the
    // plain road runs. No 10 ms settling sleep follows a chord posted this way; the public call
    // adds that one itself.
    static std::int64_t postHotkey(const HotkeyService& service, const HotkeyService::HotkeyPlan& plan,
                                   std::uint64_t holdNanoseconds, std::int32_t pid,
                                   const HotkeyService::DeliveryValidator& validator,
                                   const std::optional<ApplicationProcessIdentity>& cleanup) {
        return service.postHotkey(plan, holdNanoseconds, pid, validator, cleanup, {});
    }
    static void validateTargetProcess(std::int32_t pid) { HotkeyService::validateTargetProcess(pid); }
};

namespace hotkey_service_roads_tests {
namespace {

namespace keycode = platform::keyboard::keycode;

// A simulated process the fixture launches under this id.
constexpr std::int32_t kHotkeyRoadsPid = platform::process::kFirstSimulatedPid + 5151;
// The start identity the simulated process has at the beginning of a test. A relaunch under the
// same pid is played by moving `liveStart` to 778 while receipts built from this constant still
// say 777, so the two no longer match.
constexpr std::uint64_t kHotkeyRoadsStart = 777;

using Lines = std::vector<std::string>;

// One line per thing the service did, in order: "down 9 0x100000 @target" (posted to the
// fixture's process), "up 55 0x0 @target",
// "sleep 50000000", "delay".
class HotkeyRoadsFixture : public ::testing::Test {
protected:
    // Turns an event into the text the expected lists are written in. An event that is not a
    // key-up reads as "down", so the word alone doesn't prove the type was a key-down. For
    // Command-V the primary key gives "down 9 0x100000 @target" when posted to the fixture's
    // process and "down 9 0x100000" when posted globally.
    static std::string describeEvent(const platform::cg::Event& event, std::optional<std::int32_t> pid) {
        const auto code = event.integerValueField(platform::cg::EventField::keyboardEventKeycode);
        // Large enough for the widest value: "0x", sixteen hexadecimal digits and the terminator
        // need 19 bytes.
        char flags[32];
        std::snprintf(flags, sizeof flags, "0x%llx",
                      static_cast<unsigned long long>(event.flags().rawValue()));
        std::string line = std::string(event.type() == platform::cg::EventType::keyUp ? "up " : "down ") +
                           std::to_string(code) + " " + flags;
        // A global post passes no pid and gets no suffix. Another pid is spelled out instead of
        // being folded into "@target", so an event sent to the wrong process fails the comparison
        // and shows where it went.
        if (pid)
            line += *pid == kHotkeyRoadsPid ? std::string(" @target") : " @" + std::to_string(*pid);
        return line;
    }

    // Puts the strategy in the policy's default slot and leaves the per-action slots and the
    // application entries empty, so nothing can override it. With `synthOnly` as the default
    // argument, a test that says nothing about strategy goes straight to key events.
    std::shared_ptr<HotkeyService> makeService(UIInputStrategy strategy = UIInputStrategy::synthOnly) {
        return makeServiceWith(UIInputPolicy(strategy, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, {}),
                               actions);
    }

    // The callbacks capture the fixture by pointer and read its fields at call time. A test may
    // therefore build one service and then change `postAccess`, `liveStart`, `changeCount` or a
    // hook between calls, but the service must not be used after the fixture is gone. The argument
    // order is the constructor's, and several callbacks have similar shapes, so moving one can
    // hand the service the wrong effect.
    std::shared_ptr<HotkeyService> makeServiceWith(UIInputPolicy policy,
                                                   std::shared_ptr<const ActionInputDriving> driver) {
        return std::make_shared<HotkeyService>(
            std::move(policy), std::move(driver),
            [this](const std::string& primaryKey, platform::cg::EventFlags flags, std::int32_t pid,
                   const std::optional<UIAutomationTarget::ExactWindow>& window,
                   const BackgroundInputDriver::FocusedTextReceiverCheck&) {
                // Flags are written in decimal here and in hexadecimal by `describeEvent`: the
                // 1048576 in the expected lines is the same value as 0x100000. The suffix "
                // window" appears only when the request named an exact window, which separates
                // that road from a process-wide select-all.
                log.push_back("select-all " + primaryKey + " " + std::to_string(flags.rawValue()) +
                              (pid == kHotkeyRoadsPid ? " @target" : " @other") + (window ? " window" : ""));
                // Runs after the line is logged and before the answer is returned, so a hook can
                // change the world at the moment the write has been tried but the service has not
                // yet decided what to do next.
                if (onSelectAll)
                    onSelectAll();
                return focusedTextAnswer;
            },
            [this] { return postAccess; },
            [this](const platform::cg::Event& event, std::int32_t pid) {
                // The recorder allocates strings of its own. Pausing the refusal for this scope
                // keeps those allocations from being the ones made to fail, so the allocation test
                // measures the service and not the fixture.
                const platform::testing::AllocationRefusal::Pause unrefused;
                // The line goes in before `throwAtPost` can throw, and the press window is told
                // before it too. A post that throws therefore still shows in the log as an event
                // that was taken, which is the case the release tests depend on: the key may be
                // down although the call failed.
                log.push_back(describeEvent(event, pid));
                if (pressWindow)
                    pressWindow->posted(event, pid);
                throwAtPost();
            },
            [this](const platform::cg::Event& event) {
                const platform::testing::AllocationRefusal::Pause unrefused;
                log.push_back(describeEvent(event, std::nullopt));
                throwAtPost();
            },
            [this] {
                // An unset function must be turned into an empty pointer here, because calling an
                // empty `std::function` throws `std::bad_function_call`. Tests that leave
                // `frontmost` alone thus run with no frontmost application.
                return frontmost ? frontmost() : std::shared_ptr<platform::workspace::RunningApplication>();
            },
            HotkeyService::RunningApplicationResolver{},
            [this](std::int32_t pid) -> std::optional<std::uint64_t> {
                // Counted before the pid is looked at, so a read for a foreign process adds to
                // `identityReads` as well. A test that checks the total therefore also notices
                // reads aimed at the wrong pid.
                ++identityReads;
                if (pid != kHotkeyRoadsPid)
                    return std::nullopt;
                return liveStart;
            },
            [this] { return changeCount; },
            [this](std::uint64_t nanoseconds) {
                {
                    // The inner block ends the pause before `onSleep` runs. What the hook does,
                    // such as throwing a cancellation, then happens under the same allocation
                    // refusal as the service's own code. The line is logged first, so an
                    // interrupted sleep still appears in the log.
                    const platform::testing::AllocationRefusal::Pause unrefused;
                    log.push_back("sleep " + std::to_string(nanoseconds));
                }
                if (onSleep)
                    onSleep();
            },
            [this] {
                const platform::testing::AllocationRefusal::Pause unrefused;
                log.push_back("delay");
            },
            [this](const UIAutomationTarget::ExactWindow& window,
                   const std::function<void()>& validateOwnership) {
                // Logged before ownership is checked, so the line shows that preparation was
                // attempted even when the check throws. `onPrepare` comes after the check: a
                // clipboard change made there passes this check and has to be caught by a later
                // one in the service.
                log.push_back("prepare " + std::to_string(window.identity().windowID));
                validateOwnership();
                if (onPrepare)
                    onPrepare();
                // Stands for a preparation that delivered two events nobody confirmed. Because it
                // counts as dispatched, a failure afterwards can't be reported as if nothing had
                // happened.
                return DesktopActionOutcome::dispatchedUnverified(
                    DesktopActionOutcome::Route::local,
                    DesktopActionOutcome::Delivery{
                        DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents,
                        DesktopActionOutcome::Delivery::Mode::background},
                    DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                    DesktopActionOutcome::DispatchUnitCount::make(2));
            },
            executor, [this] { ++finalized; });
    }

    // A post that took its event but failed to say so, as the `throwingPost`-th one (from 1) does.
    void throwAtPost() {
        // The count starts at 0 and is raised before it is compared, so `throwingPost` 0 matches
        // no post and switches the failure off. The test is for equality, not for a threshold:
        // after the chosen post has thrown, the release posts that follow succeed. Global and
        // targeted posts share the one counter.
        if (++posts == throwingPost)
            throw TovikError::serviceUnavailable("posting failed");
    }

    // The keys of the log left down: every down without a later up of its own code.
    static std::multiset<std::string> keysLeftDown(const Lines& lines) {
        // Reads only the first two words of a line, so targets and flags don't matter, and lines
        // such as "sleep 0" or "delay" are passed over. An up with no matching down is ignored
        // too, which lets the held road release a key twice without upsetting the result.
        std::multiset<std::string> down;
        for (const std::string& line : lines) {
            std::istringstream words(line);
            std::string direction;
            std::string code;
            words >> direction >> code;
            if (direction == "down") {
                down.insert(code);
            } else if (direction == "up") {
                // Erasing through the iterator removes one copy. Erasing by value would drop every
                // equal code at once, so two downs answered by a single up would wrongly look
                // released.
                if (const auto found = down.find(code); found != down.end())
                    down.erase(found);
            }
        }
        return down;
    }

    // The failure of one posting that should have become indeterminate; nothing otherwise.
    std::optional<InputDeliveryIndeterminateError>
    indeterminatePosting(const std::string& keys, std::uint64_t hold,
                         const HotkeyService::DeliveryValidator& validator,
                         const std::optional<ApplicationProcessIdentity>& cleanup) {
        // The service is built from the fixture's current hooks, so `onSleep` or `liveStart`
        // changes must be arranged before or through the callbacks. Both a chord that succeeds and
        // one that fails with another error type record a test failure and return nothing, which
        // is why callers assert the optional before reading it.
        const auto service = makeService();
        try {
            HotkeyServiceTesting::postHotkey(*service, planFor(keys), hold, kHotkeyRoadsPid, validator,
                                             cleanup);
            ADD_FAILURE() << "no error";
        } catch (const InputDeliveryIndeterminateError& error) {
            return error;
        } catch (...) {
            ADD_FAILURE() << platform::localizedDescriptionOf(std::current_exception());
        }
        return std::nullopt;
    }

    // Passes until its `failingCall`-th run, which finds the window moved.
    static HotkeyService::DeliveryValidator failingValidation(std::int64_t failingCall) {
        // The counter lives behind a shared pointer so that copies of the returned validator go on
        // counting together; a plain captured integer would give each copy a count of its own.
        auto calls = std::make_shared<std::int64_t>(0);
        return [calls, failingCall] {
            // Only the run with exactly this number fails, and later runs pass again. With 2, the
            // check before the first key passes and the next one throws, which is how tests place
            // a failure after a modifier is already down. A value of 0 would fail no run.
            if (++*calls == failingCall)
                throw TovikError::snapshotStale("window moved");
        };
    }

    // The receipt taken before the chord starts. It keeps the start value 777 even when a test
    // moves `liveStart`, so comparing the two reveals a relaunch.
    static ApplicationProcessIdentity originalGeneration() { return {kHotkeyRoadsPid, kHotkeyRoadsStart}; }

    // Without an argument the window carries no focused element, and a request that asks for
    // preparation is then refused. Tests of a prepared paste have to pass one. The window number
    // 101 is what shows up in the log as "prepare 101".
    static UIAutomationTarget::ExactWindow
    notesWindow(std::optional<FocusedElementIdentity> focused = std::nullopt) {
        const platform::Rect bounds{{100, 100}, {400, 300}};
        return UIAutomationTarget::ExactWindow(
            WindowMutationIdentity{101, kHotkeyRoadsPid, kHotkeyRoadsStart, bounds, false}, bounds,
            std::move(focused));
    }

    // A targeted request's refusal; records a failure for any other outcome.
    template <typename F> static std::optional<tovik::DesktopActionFailure> refusalOf(F&& run) {
        // Only the exception type is checked here, not that the outcome really is a refusal. A
        // failure whose outcome is indeterminate comes back the same way, so callers must look at
        // `outcome().state()` themselves. An `InputDeliveryIndeterminateError` is another type and
        // is recorded as a test failure.
        try {
            platform::MainActor::run(run);
            ADD_FAILURE() << "no error";
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure;
        } catch (...) {
            ADD_FAILURE() << platform::localizedDescriptionOf(std::current_exception());
        }
        return std::nullopt;
    }

    static HotkeyService::HotkeyPlan planFor(const std::string& text) {
        // Uses the service's own parser and chord type, so directly posted plans hold the same
        // codes and flags as public requests. For "cmd+v" this gives key code 9 with flags
        // 0x100000, and for "cmd+shift+v" the same code with 0x120000.
        const HotkeyService::HotkeyChord chord(HotkeyService::parsedKeys(text));
        return {chord.primaryKey, chord.keyCode, chord.modifierFlags};
    }

    // Declaration order matters in this block. The desktop must exist before its backends are
    // installed, the temporary directory before the coordinator takes its path, and the
    // coordinator before the executor. Members are destroyed in reverse, so the scoped backends go
    // away while the desktop they came from is still alive.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // Launched under a bundle identifier but no name. The identifier is what the per-application
    // policies are keyed by and what the menu driver logs; the missing name is why a refusal about
    // this application speaks of its pid.
    std::int32_t notesProcess =
        desktop.launch({.pid = kHotkeyRoadsPid, .bundleIdentifier = "com.example.notes"});
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<const DesktopOperationExecutor> executor = std::make_shared<DesktopOperationExecutor>(
        platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"), coordinator);
    std::shared_ptr<testing::ScriptedClickActionDriver> actions =
        std::make_shared<testing::ScriptedClickActionDriver>();
    // Whether posting events is permitted. The service asks through a callback, so turning this
    // off affects services already built.
    bool postAccess = true;
    // What the select-all attempt reports back. `unsupported` stands for nothing written,
    // `answeredUnsupported` for a write that went out but was not accepted, and
    // `accessibilityValue` for success. The first two let the chord go on to other roads; the last
    // ends it.
    FocusedTextKeyDispatch focusedTextAnswer = FocusedTextKeyDispatch::unsupported;
    // The clipboard's current change count. A claim made from it stays valid only while the number
    // is unchanged, so raising it by one plays a newer write by somebody else.
    std::int64_t changeCount = 40;
    std::uint64_t liveStart = kHotkeyRoadsStart;
    std::int64_t identityReads = 0;
    // How often the finalizer ran. Tests compare it after successes and failures alike, since a
    // chord that got as far as running in a lane has to finalize even when it is refused there.
    std::int64_t finalized = 0;
    // Called after each logged sleep. Throwing from it plays a cancelled wait, and changing
    // `liveStart` plays a relaunch during the hold.
    std::function<void()> onSleep;
    std::function<void()> onPrepare;
    // Runs once the select-all road has given its answer's write.
    std::function<void()> onSelectAll;
    // What the service finds frontmost; none when unset.
    std::function<std::shared_ptr<platform::workspace::RunningApplication>()> frontmost;
    // Told every event posted to a process, when set.
    testing::PressWindow* pressWindow = nullptr;
    // Filled by the callbacks and, through a reference, by the menu driver. Looped tests clear it
    // before each case so that the whole list can be compared, which also catches extra events and
    // wrong order.
    Lines log;
    std::int64_t posts = 0;
    std::int64_t throwingPost = 0;
};

// A foreground chord is a single key: the modifiers travel as flags on its key-down, and the
// key-up carries 0x0. No separate modifier events are posted, in contrast to the process-targeted
// roads.
TEST_F(HotkeyRoadsFixture, ForegroundSynthesisPostsOneKeyDownWithTheModifiersAsFlags) {
    struct Row {
        std::string keys;
        std::int64_t hold;
        Lines expected;
    };
    // A hold of zero or less posts both events at once and then sleeps 10 ms, so -40 gives the
    // same lines as 0. A positive hold puts its sleep between the two events and has no settling
    // sleep after them: 50 ms becomes 50000000 ns.
    const std::vector<Row> rows{
        {"cmd+shift+t", 0, {"down 17 0x120000", "up 17 0x0", "sleep 10000000"}},
        {"cmd+shift+t", -40, {"down 17 0x120000", "up 17 0x0", "sleep 10000000"}},
        {"cmd+v", 50, {"down 9 0x100000", "sleep 50000000", "up 9 0x0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys + " " + std::to_string(row.hold));
        log.clear();
        const auto service = makeService();
        const UIInputExecutionResult result =
            platform::MainActor::run([&] { return service->hotkey(row.keys, row.hold); });
        EXPECT_EQ(log, row.expected);
        EXPECT_EQ(result.path, UIInputExecutionPath::synth);
        EXPECT_EQ(result.outcome.delivery(),
                  (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                                  DesktopActionOutcome::Delivery::Mode::foreground}));
    }
    // One finalizer run for each of the three rows; the counter isn't reset inside the loop.
    EXPECT_EQ(finalized, 3);
}

TEST_F(HotkeyRoadsFixture, ForegroundRoadFallsThroughToSynthesisWithoutAFrontmostApplication) {
    const auto service = makeService(UIInputStrategy::actionFirst);
    std::vector<std::string> hooks;
    const UIInputExecutionResult result = platform::MainActor::run([&] {
        // Even under `actionFirst` there is no application whose menu could be asked, so the chord
        // goes out as a key event instead of failing. The first hook must run before anything is
        // sent and the second receives the finished result, hence "prepare" followed by the path
        // "synth".
        return service->hotkeyWithLanePreparation(
            "cmd+a", 0, [&] { hooks.push_back("prepare"); },
            [&](const UIInputExecutionResult& done) {
                hooks.push_back(std::string(platform::rawValue(done.path)));
            });
    });
    EXPECT_EQ(result.path, UIInputExecutionPath::synth);
    EXPECT_EQ(hooks, (Lines{"prepare", "synth"}));
    EXPECT_EQ(log, (Lines{"down 0 0x100000", "up 0 0x0", "sleep 10000000"}));
    EXPECT_EQ(finalized, 1);
}

// With no application frontmost when the plan began, a chord is routed for none and goes only
// while none is frontmost: an application that came to the front before its key would take it (a
// Command-Q would quit it), so nothing is sent and the chord is refused naming that application.
TEST_F(HotkeyRoadsFixture, AChordRoutedForNoApplicationGoesOnlyWhileNoneIsFrontmost) {
    // Counts the reads to separate planning from the later check: read 1 belongs to the plan and
    // finds nobody, while later reads activate the notes application first and return it. A
    // service that trusted its first read alone would post the key and fail this test.
    std::int64_t reads = 0;
    frontmost = [&]() -> std::shared_ptr<platform::workspace::RunningApplication> {
        // The plan finds none; the notes application comes to the front right after.
        if (++reads == 1)
            return nullptr;
        desktop.activate(notesProcess);
        return platform::workspace::backend()->frontmostApplication();
    };
    const auto service = makeService();
    const auto failure = refusalOf([&] { (void)service->hotkey("cmd+q", 0); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(failure->message(), "The frontmost application changed before the hotkey was sent.");
    // The application has no name to give: its pid names it.
    EXPECT_EQ(failure->causeDescription(), "PID " + std::to_string(notesProcess) + " is frontmost.");
    EXPECT_TRUE(log.empty()) << "no key went out";
    // The refusal came after the plan had begun, so the finalizer still has to run once.
    EXPECT_EQ(finalized, 1);
}

TEST_F(HotkeyRoadsFixture, ForegroundRoadRefusesBeforeAnyEventAndNeverLeavesTheKeyDown) {
    const auto service = makeService();
    // Reduces an outcome to one string so that success and refusal can be compared alike. An
    // `InputDeliveryIndeterminateError` isn't meant to occur here, because these requests must be
    // turned away before an event exists.
    const auto message = [&](const std::string& keys, std::int64_t hold) -> std::string {
        try {
            platform::MainActor::run([&] { (void)service->hotkey(keys, hold); });
        } catch (const TovikError& error) {
            if (const auto* invalid = error.as<TovikError::InvalidInput>())
                return invalid->message;
            return error.localizedDescription();
        }
        return "no error";
    };
    // One millisecond past the limit. The hold is converted to nanoseconds, and 9223372036855
    // times 1000000 exceeds the signed 64-bit maximum of 9223372036854775807, while 9223372036854
    // times 1000000 is 9223372036854000000 and fits. The sleep is only logged, so even the largest
    // accepted hold returns at once.
    EXPECT_EQ(message("cmd+v", 9'223'372'036'855), "Hold duration is too large");
    EXPECT_EQ(message("", 0), "Hotkey string is empty");
    EXPECT_EQ(message("cmd+bogus", 0), "Invalid hotkey: cmd+bogus");
    EXPECT_TRUE(log.empty());
    // The largest hold that still fits.
    EXPECT_EQ(message("cmd+v", 9'223'372'036'854), "no error");

    log.clear();
    // Cancels the hold while the key is down. The key-up must still be posted before the error
    // leaves the service, and the error counts both the down and the up, so a caller knows that
    // input went out.
    onSleep = [] { throw platform::CancellationError(); };
    try {
        platform::MainActor::run([&] { (void)service->hotkey("cmd+v", 500); });
        ADD_FAILURE() << "no error";
    } catch (const InputDeliveryIndeterminateError& error) {
        EXPECT_EQ(error.operation(), InputDeliveryIndeterminateError::Operation::hotkey);
        EXPECT_EQ(error.emittedUnitCount(), 2);
    }
    EXPECT_EQ(log, (Lines{"down 9 0x100000", "sleep 500000000", "up 9 0x0"}));
}

// Shows the order of the plain road: modifiers down, key down, hold, key up, modifiers up. Flags
// follow the modifiers held at that moment, so the key-up of the primary key still carries
// 0x100000 and the last modifier's key-up carries 0x0.
TEST_F(HotkeyRoadsFixture, PlainRoadPostsEveryDownAndUpToTheProcessAndCountsThem) {
    const auto service = makeService();
    std::int64_t validations = 0;
    const auto validator = [&] { ++validations; };
    EXPECT_EQ(HotkeyServiceTesting::postHotkey(*service, planFor("cmd+v"), 50'000'000, kHotkeyRoadsPid,
                                               validator, std::nullopt),
              4);
    EXPECT_EQ(log, (Lines{"down 55 0x100000 @target", "down 9 0x100000 @target", "sleep 50000000",
                          "up 9 0x100000 @target", "up 55 0x0 @target"}));
    // One check before the first event and one before the primary key, however many modifiers
    // there are. The chord "return" has none and is still checked twice. The held road differs
    // here, checking before every single key-down.
    EXPECT_EQ(validations, 2);

    log.clear();
    EXPECT_EQ(HotkeyServiceTesting::postHotkey(*service, planFor("cmd+shift+alt+k"), 0, kHotkeyRoadsPid, {},
                                               std::nullopt),
              8);
    // Three modifiers and a key make four downs and four ups. The exact size also proves that a
    // hold of 0 adds no sleep line on this road.
    EXPECT_EQ(log.size(), 8U);

    log.clear();
    validations = 0;
    EXPECT_EQ(HotkeyServiceTesting::postHotkey(*service, planFor("return"), 0, kHotkeyRoadsPid, validator,
                                               std::nullopt),
              2);
    EXPECT_EQ(log, (Lines{"down 36 0x0 @target", "up 36 0x0 @target"}));
    EXPECT_EQ(validations, 2);

    log.clear();
    // The existing service sees this change because its callback reads the field anew on each
    // chord.
    postAccess = false;
    // Refused for the permission, nothing posted.
    try {
        (void)HotkeyServiceTesting::postHotkey(*service, planFor("cmd+v"), 0, kHotkeyRoadsPid, {}, std::nullopt);
        ADD_FAILURE() << "posted";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                   DesktopActionOutcome::RefusalReason::permissionDenied));
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::eventSynthesizingPermissionDenied);
    }
    EXPECT_TRUE(log.empty());
}

// The second check comes after both modifiers are down and before the key, so both must be
// released in reverse order: shift first, with the command flag still set, then command with 0x0.
// The reported count is 2, matching the two modifier downs; the two releases in the log don't
// raise it on this road.
TEST_F(HotkeyRoadsFixture, PlainRoadReleasesTheModifiersWhenDeliveryCannotBeTrustedAfterThem) {
    const auto failure = indeterminatePosting("cmd+shift+v", 0, failingValidation(2), std::nullopt);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->emittedUnitCount(), 2);
    EXPECT_EQ(failure->causeDescription(), TovikError::snapshotStale("window moved").localizedDescription());
    EXPECT_EQ(log, (Lines{"down 55 0x100000 @target", "down 56 0x120000 @target", "up 56 0x100000 @target",
                          "up 55 0x0 @target"}));
}

// Every allocation made while a key of the chord is down fails once, in turn: on either road,
// whether the chord runs to its end or its hold is cancelled or its check fails, every key comes
// up before the chord answers, and the answer says keys may have gone out. Each case runs in a
// child of its own, so nothing refused reaches the rest of the tests.
TEST_F(HotkeyRoadsFixture, NoAllocationThatFailsWhileAKeyIsDownKeepsItDown) {
    // A case of the allocation test. The presence of `cleanup` chooses the held or the plain road,
    // and `hold` is already in nanoseconds because the posting is called directly.
    struct Chord {
        std::string name;
        std::optional<ApplicationProcessIdentity> cleanup;
        std::uint64_t hold;
        // Makes the chord fail on purpose; none lets it run to its end.
        std::function<void()> interrupt;
        // Number of the validator run that fails, with 0 meaning that no validator is passed. A 2
        // lands after the first modifier on the held road but after both modifiers on the plain
        // one.
        std::int64_t failingValidation;
    };
    const auto cancelled = [] { throw platform::CancellationError(); };
    const std::vector<Chord> chords{
        {"the held road", originalGeneration(), 50, nullptr, 0},
        {"the held road, its hold cancelled", originalGeneration(), 50, cancelled, 0},
        {"the held road, its check failing after a modifier", originalGeneration(), 0, nullptr, 2},
        {"the plain road, its hold cancelled", std::nullopt, 50, cancelled, 0},
        {"the plain road, its check failing after the modifiers", std::nullopt, 0, nullptr, 2},
    };
    // Runs one chord with the allocation of the given ordinal set to fail while a key is down. The
    // service is built before the press window exists, so its construction isn't part of what is
    // tested.
    const auto run = [&](const Chord& chord, std::int64_t ordinal) {
        const auto service = makeService();
        log.clear();
        // Assigned for each case, also when it is empty: otherwise a cancelling hook from an
        // earlier case would still interrupt this one.
        onSleep = chord.interrupt;
        testing::PressWindow window(ordinal);
        pressWindow = &window;
        std::exception_ptr failure;
        try {
            HotkeyServiceTesting::postHotkey(*service, planFor("cmd+shift+v"), chord.hold, kHotkeyRoadsPid,
                                             chord.failingValidation > 0
                                                 ? failingValidation(chord.failingValidation)
                                                 : HotkeyService::DeliveryValidator{},
                                             chord.cleanup);
        } catch (...) {
            // Kept instead of reported, because an exception can be the right answer here. Whether
            // it is depends on the window's record of events and on the last argument given to the
            // judge, which says if the case fails on purpose even without a refused allocation.
            failure = std::current_exception();
        }
        // The window is a local object, so the fixture must let go of it before this scope ends; a
        // pointer left behind would dangle at the next post.
        pressWindow = nullptr;
        return testing::judgePressWindow(window, failure, chord.interrupt || chord.failingValidation > 0);
    };
    testing::expectEveryRoadReleasesWhateverAllocationFails(chords, run);
}

// The post that throws took its event: whatever it was, the key-up of a key whose down was
// handed over and the ups of the modifiers still down follow, and the post's error is reported.
TEST_F(HotkeyRoadsFixture, PlainRoadReleasesEveryKeyHandedOverWhicheverPostThrows) {
    const std::string commandDown = "down 55 0x100000 @target";
    const std::string shiftDown = "down 56 0x120000 @target";
    const std::string vDown = "down 9 0x120000 @target";
    const std::string vUp = "up 9 0x120000 @target";
    const std::string shiftUp = "up 56 0x100000 @target";
    const std::string commandUp = "up 55 0x0 @target";
    // The full chord in order. If posts 3 to 6 throw, the log is the same as for an undisturbed
    // chord, since the remaining key-ups are still posted and a key-up that threw isn't repeated
    // on this road.
    const Lines whole{commandDown, shiftDown, vDown, vUp, shiftUp, commandUp};
    struct Row {
        std::int64_t throwingPost;
        Lines expected;
    };
    // A throw on post 1 leaves command as the only key that may be down, so one release follows. A
    // throw on post 2 adds shift, which is released first. The primary key is never pressed in
    // either case, so no key-up for it may appear.
    const std::vector<Row> rows{
        {1, {commandDown, commandUp}},
        {2, {commandDown, shiftDown, shiftUp, commandUp}},
        {3, whole},
        {4, whole},
        {5, whole},
        {6, whole},
    };
    const auto service = makeService();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.throwingPost);
        log.clear();
        // The service is shared by the rows and the counter runs on through them. Without this
        // reset only the first row would see its chosen post throw.
        posts = 0;
        throwingPost = row.throwingPost;
        try {
            HotkeyServiceTesting::postHotkey(*service, planFor("cmd+shift+v"), 0, kHotkeyRoadsPid, {},
                                             std::nullopt);
            ADD_FAILURE() << "no error";
        } catch (const TovikError& error) {
            EXPECT_EQ(error.localizedDescription(),
                      TovikError::serviceUnavailable("posting failed").localizedDescription());
        }
        EXPECT_EQ(log, row.expected);
        EXPECT_TRUE(keysLeftDown(log).empty());
    }
}

// The held road releases only to the original generation, and a key-up whose post threw is
// tried once more by the second release; a first key-down whose post threw is still released.
TEST_F(HotkeyRoadsFixture, HeldRoadReleasesEveryKeyHandedOverWhicheverPostThrows) {
    const std::string commandDown = "down 55 0x100000 @target";
    const std::string shiftDown = "down 56 0x120000 @target";
    const std::string vDown = "down 9 0x120000 @target";
    const std::string vUp = "up 9 0x120000 @target";
    const std::string shiftUp = "up 56 0x100000 @target";
    const std::string commandUp = "up 55 0x0 @target";
    const std::string hold = "sleep 50000000";
    struct Row {
        std::int64_t throwingPost;
        Lines expected;
        // Events counted by the indeterminate failure; none for the post's own error.
        std::optional<std::int64_t> emitted;
    };
    // The emitted count covers posts that returned, releases included. Row 2: command down
    // returned, shift down threw, both ups returned, giving 3. Row 4: three downs, a key-up that
    // threw, two modifier ups and the repeated key-up, giving 6. In row 1 no key-down had
    // returned, so the post's own error is passed on. Each modifier release is preceded by a
    // delay, repeated ones included, while the primary key's release has none.
    const std::vector<Row> rows{
        {1, {commandDown, "delay", commandUp}, std::nullopt},
        {2, {commandDown, "delay", shiftDown, "delay", shiftUp, "delay", commandUp}, 3},
        {3, {commandDown, "delay", shiftDown, "delay", vDown, vUp, "delay", shiftUp, "delay", commandUp}, 5},
        {4,
         {commandDown, "delay", shiftDown, "delay", vDown, hold, vUp, "delay", shiftUp, "delay", commandUp,
          vUp},
         6},
        {5,
         {commandDown, "delay", shiftDown, "delay", vDown, hold, vUp, "delay", shiftUp, "delay", commandUp,
          "delay", shiftUp},
         6},
        {6,
         {commandDown, "delay", shiftDown, "delay", vDown, hold, vUp, "delay", shiftUp, "delay", commandUp,
          "delay", commandUp},
         6},
    };
    const auto service = makeService();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.throwingPost);
        log.clear();
        posts = 0;
        throwingPost = row.throwingPost;
        try {
            HotkeyServiceTesting::postHotkey(*service, planFor("cmd+shift+v"), 50'000'000, kHotkeyRoadsPid,
                                             {}, originalGeneration());
            ADD_FAILURE() << "no error";
        } catch (const InputDeliveryIndeterminateError& error) {
            // Stops the test if a row that expects the post's own error got an indeterminate one;
            // reading `*row.emitted` on the next line would otherwise access an empty optional.
            ASSERT_TRUE(row.emitted);
            EXPECT_EQ(error.emittedUnitCount(), *row.emitted);
            EXPECT_EQ(error.causeDescription(),
                      TovikError::serviceUnavailable("posting failed").localizedDescription() +
                          " Held keys were released to the original process generation.");
        } catch (const TovikError& error) {
            EXPECT_FALSE(row.emitted);
            EXPECT_EQ(error.localizedDescription(),
                      TovikError::serviceUnavailable("posting failed").localizedDescription());
        }
        EXPECT_EQ(log, row.expected);
        EXPECT_TRUE(keysLeftDown(log).empty());
    }
}

// The foreground road posts one key whose flags carry the modifiers: a key-down whose post threw
// still gets its key-up, and the failure is indeterminate.
TEST_F(HotkeyRoadsFixture, ForegroundRoadReleasesTheKeyWhicheverPostThrows) {
    struct Row {
        std::int64_t throwingPost;
        Lines expected;
    };
    // If the key-down throws, the hold is skipped and the key-up follows at once. If the key-up
    // throws, it isn't tried again. Both rows report 2 events, whichever post it was that failed.
    const std::vector<Row> rows{
        {1, {"down 9 0x100000", "up 9 0x0"}},
        {2, {"down 9 0x100000", "sleep 50000000", "up 9 0x0"}},
    };
    const auto service = makeService();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.throwingPost);
        log.clear();
        posts = 0;
        throwingPost = row.throwingPost;
        try {
            platform::MainActor::run([&] { (void)service->hotkey("cmd+v", 50); });
            ADD_FAILURE() << "no error";
        } catch (const InputDeliveryIndeterminateError& error) {
            EXPECT_EQ(error.emittedUnitCount(), 2);
            EXPECT_EQ(error.causeDescription(),
                      TovikError::serviceUnavailable("posting failed").localizedDescription());
        }
        EXPECT_EQ(log, row.expected);
    }
}

// The check before shift fails, so only command is down. The two adjacent delays have different
// origins: the first follows the command down, the second precedes its release. The count of 2 is
// that one down and that one up.
TEST_F(HotkeyRoadsFixture, HeldRoadReleasesTheFirstModifierWhenTheValidatorFailsBeforeTheSecond) {
    const auto failure =
        indeterminatePosting("cmd+shift+v", 50'000'000, failingValidation(2), originalGeneration());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->operation(), InputDeliveryIndeterminateError::Operation::hotkey);
    EXPECT_EQ(failure->emittedUnitCount(), 2);
    EXPECT_TRUE(failure->causeDescription().value_or("").ends_with(
        " Held keys were released to the original process generation."))
        << failure->causeDescription().value_or("");
    EXPECT_EQ(log, (Lines{"down 55 0x100000 @target", "delay", "delay", "up 55 0x0 @target"}));
}

// On this road the target is checked anew before every key-down, because the delays between
// modifiers leave time for the window or process to change.
TEST_F(HotkeyRoadsFixture, HeldRoadValidatesBeforeEachModifierAndReleasesAfterTheHold) {
    const auto service = makeService();
    std::int64_t validations = 0;
    EXPECT_EQ(HotkeyServiceTesting::postHotkey(
                  *service, planFor("cmd+shift+v"), 0, kHotkeyRoadsPid, [&] { ++validations; },
                  originalGeneration()),
              6);
    // Command, shift and the key get one check each, and the releases get none from the validator.
    // The identity reads below add up the same way: 3 downs and 3 ups at the gate, plus 3 more in
    // the releases, make 9. The log also shows "sleep 0", a line the plain road leaves out for an
    // empty hold.
    EXPECT_EQ(validations, 3);
    EXPECT_EQ(log, (Lines{"down 55 0x100000 @target", "delay", "down 56 0x120000 @target", "delay",
                          "down 9 0x120000 @target", "sleep 0", "up 9 0x120000 @target", "delay",
                          "up 56 0x100000 @target", "delay", "up 55 0x0 @target"}));
    // The generation is read right before each key-down and each key-up (by the gate), and once
    // more before each key-up by the release itself.
    EXPECT_EQ(identityReads, 9);

    // Nothing posted yet: the validator's own error, unchanged.
    log.clear();
    EXPECT_THROW(HotkeyServiceTesting::postHotkey(*service, planFor("cmd+v"), 0, kHotkeyRoadsPid,
                                                  failingValidation(1), originalGeneration()),
                 TovikError);
    EXPECT_TRUE(log.empty());
}

// A cancelled hold takes the same release path as a finished one, so the log is identical to that
// of a successful chord and only the error tells them apart. The count of 4 includes the two
// key-ups, unlike that of the relaunch test, where none could be sent.
TEST_F(HotkeyRoadsFixture, HeldRoadCancelledDuringTheHoldReleasesEverythingAndCountsTheKeyUps) {
    onSleep = [] { throw platform::CancellationError(); };
    const auto failure = indeterminatePosting("cmd+v", 50'000'000, {}, originalGeneration());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->emittedUnitCount(), 4);
    EXPECT_TRUE(failure->causeDescription().value_or("").ends_with(
        " Held keys were released to the original process generation."))
        << failure->causeDescription().value_or("");
    EXPECT_EQ(log, (Lines{"down 55 0x100000 @target", "delay", "down 9 0x100000 @target", "sleep 50000000",
                          "up 9 0x100000 @target", "delay", "up 55 0x0 @target"}));
}

TEST_F(HotkeyRoadsFixture, HeldRoadSendsNoKeyUpToAProcessRelaunchedUnderTheSamePid) {
    // The process restarts while the keys are held, and the sleep itself ends normally. At release
    // the live start is 778 against 777 in the receipt, so no key-up may go to the pid: it now
    // belongs to a process that never got the key-downs. The count therefore stays at the two
    // downs.
    onSleep = [this] { liveStart = kHotkeyRoadsStart + 1; };
    const auto failure = indeterminatePosting("cmd+v", 50'000'000, {}, originalGeneration());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->emittedUnitCount(), 2);
    const std::string stale =
        TovikError::snapshotStale("Original hotkey process generation disappeared; cleanup "
                                  "was not retargeted to the recycled PID")
            .localizedDescription();
    EXPECT_TRUE(failure->causeDescription().value_or("").ends_with(" Cleanup failed closed: " + stale))
        << failure->causeDescription().value_or("");
    EXPECT_EQ(log, (Lines{"down 55 0x100000 @target", "delay", "down 9 0x100000 @target", "sleep 50000000"}));
}

// The receipt names the next pid, not the target. With a single key and no modifiers one event
// goes out, and the release then finds that the receipt doesn't fit and sends nothing, so the
// count is 1 and the log ends with the hold.
TEST_F(HotkeyRoadsFixture, HeldRoadRefusesACleanupReceiptForAnotherProcess) {
    const auto failure =
        indeterminatePosting("v", 0, {}, ApplicationProcessIdentity{kHotkeyRoadsPid + 1, kHotkeyRoadsStart});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->emittedUnitCount(), 1);
    EXPECT_TRUE(failure->causeDescription().value_or("").ends_with(
        " Cleanup failed closed: Held hotkey cleanup process receipt does not match its target PID"))
        << failure->causeDescription().value_or("");
    EXPECT_EQ(log, (Lines{"down 9 0x0 @target", "sleep 0"}));
}

TEST_F(HotkeyRoadsFixture, GuardedRequestsNeedAnExactWindowCommandVWithAPositiveHold) {
    const auto service = makeService(UIInputStrategy::actionFirst);
    const auto claim = GeneralPasteboardWriteClaim::make(changeCount);
    // Carries a full generation receipt, so the first row is refused for being a process target
    // and not for lacking an identity.
    const auto process = UIAutomationTarget::process(UIAutomationTarget::Process(
        kHotkeyRoadsPid, ApplicationProcessIdentity{kHotkeyRoadsPid, kHotkeyRoadsStart}));
    const auto window = UIAutomationTarget::exactWindow(notesWindow());
    // The three flags map onto separate arguments of the request: the clipboard claim, the demand
    // to prepare the window, and a hook that runs before the primary key goes down.
    struct Row {
        std::string name;
        std::string keys;
        std::int64_t hold;
        UIAutomationTarget target;
        bool claimed;
        bool prepare;
        bool hook;
    };
    // Variations on a guarded Command-V with a 50 ms hold in an exact window, with a condition
    // broken in each. The hook and the preparation count as guarded features too, so asking for
    // one without a claim is refused with the same message. In the last row the claim is there but
    // the window names no focused element.
    const std::vector<Row> rows{
        {"process target", "cmd+v", 50, process, true, false, false},
        {"no hold", "cmd+v", 0, window, true, false, false},
        {"extra modifier", "cmd+shift+v", 50, window, true, false, false},
        {"other key", "cmd+c", 50, window, true, false, false},
        {"hook without claim", "cmd+v", 50, window, false, false, true},
        {"preparation without claim", "cmd+v", 50, window, false, true, false},
        {"preparation without focus receipt", "cmd+v", 50, window, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto refusal = refusalOf([&] {
            (void)service->hotkey(row.keys, row.hold, row.target, row.claimed ? claim : std::nullopt,
                                  row.prepare, false,
                                  row.hook ? HotkeyService::BeforePrimaryKeyDown([] {}) : nullptr, {});
        });
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->message(),
                  "A temporary clipboard claim requires an exact-window Cmd+V chord with a positive hold.");
        EXPECT_EQ(refusal->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::invalidRequest);
        EXPECT_EQ(refusal->hint(), std::nullopt);
    }
    EXPECT_TRUE(log.empty());
    // These requests are rejected on their arguments alone, before any work that would need
    // finalizing. Compare the frontmost-application test, where the refusal comes later and the
    // finalizer runs once.
    EXPECT_EQ(finalized, 0);
}

TEST_F(HotkeyRoadsFixture, ExactWindowPasteGoesAsKeyEventsWhileTheClaimHolds) {
    const auto service = makeService(UIInputStrategy::actionFirst);
    // Binds the request to the clipboard state of this moment, change count 40. The same claim is
    // reused further down after the count has moved to 41, where it must no longer allow a key.
    const auto claim = GeneralPasteboardWriteClaim::make(changeCount);
    const auto result = platform::MainActor::run([&] {
        return service->hotkey("cmd+v", 50, UIAutomationTarget::exactWindow(notesWindow()), claim, false,
                               false, {}, {});
    });
    EXPECT_EQ(result.payload.path, UIInputExecutionPath::synth);
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->delivery(),
              (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents,
                                              DesktopActionOutcome::Delivery::Mode::background}));
    // Two downs and two ups. The delays in the log show that an exact-window chord with a positive
    // hold takes the held road, tied to the process generation stored in the window's identity.
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(4));
    EXPECT_TRUE(result.targetIdentity.has_value());
    EXPECT_EQ(log, (Lines{"down 55 0x100000 @target", "delay", "down 9 0x100000 @target", "sleep 50000000",
                          "up 9 0x100000 @target", "delay", "up 55 0x0 @target"}));
    EXPECT_EQ(finalized, 1);

    // A newer clipboard write: nothing is posted, and the refusal says it is safe to retry.
    log.clear();
    changeCount += 1;
    const auto refusal = refusalOf([&] {
        (void)service->hotkey("cmd+v", 50, UIAutomationTarget::exactWindow(notesWindow()), claim, false,
                              false, {}, {});
    });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(), "The temporary clipboard write was superseded; no new key input was sent.");
    EXPECT_EQ(refusal->hint(),
              "Preserve the newer clipboard contents and observe before attempting another paste.");
    EXPECT_EQ(refusal->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::safe);
    EXPECT_TRUE(log.empty());
}

TEST_F(HotkeyRoadsFixture, ExactWindowHotkeysNeverUseApplicationMenus) {
    // Menu actions act on the whole application and can't be confined to a window, so `actionOnly`
    // leaves this request with no road at all. It is refused, and not quietly sent as key events.
    const auto refusal = refusalOf([&] {
        (void)makeService(UIInputStrategy::actionOnly)
            ->hotkey("cmd+z", 0, UIAutomationTarget::exactWindow(notesWindow()), std::nullopt, false, false,
                     {}, {});
    });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(), "Exact-window hotkeys cannot use application-wide menu actions.");
    EXPECT_EQ(refusal->hint(), "This host sends no key events to this application; act on the window's elements "
                               "with `click`, `type` or `select` on its inspection instead.");
    EXPECT_EQ(refusal->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::operationUnsupported);
    EXPECT_TRUE(log.empty());

    // Under actionFirst the same chord goes as key events; a hold of 0 reports no unit count.
    const auto result = platform::MainActor::run([&] {
        return makeService(UIInputStrategy::actionFirst)
            ->hotkey("cmd+z", 0, UIAutomationTarget::exactWindow(notesWindow()), std::nullopt, false, false,
                     {}, {});
    });
    EXPECT_EQ(result.payload.path, UIInputExecutionPath::synth);
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), std::nullopt);
    // The last line is the 10 ms settling sleep that a chord without a hold gets after its events.
    EXPECT_EQ(log.back(), "sleep 10000000");
}

TEST_F(HotkeyRoadsFixture, SelectAllInAnExactWindowGoesThroughAccessibilityAlone) {
    // The selection is reported as made, so the chord ends there: the path is `action`, the change
    // is confirmed and the write counts as one unit. The 50 ms hold has no effect, because no key
    // is pressed.
    focusedTextAnswer = FocusedTextKeyDispatch::accessibilityValue;
    const auto result = platform::MainActor::run([&] {
        return makeService(UIInputStrategy::actionFirst)
            ->hotkey("cmd+a", 50, UIAutomationTarget::exactWindow(notesWindow()), std::nullopt, false, false,
                     {}, {});
    });
    EXPECT_EQ(result.payload.path, UIInputExecutionPath::action);
    EXPECT_EQ(result.outcome->state(), DesktopActionOutcome::State::confirmedChange);
    EXPECT_EQ(result.outcome->delivery(),
              (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                              DesktopActionOutcome::Delivery::Mode::background}));
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::one());
    EXPECT_EQ(log, (Lines{"select-all a 1048576 @target window"}));
}

// A selection write the control answered unsupported went out: the key chord that falls back
// after it and is then turned away before its first event is told unknown and unsafe to retry,
// naming the write and why no key went; with nothing written the same turn-away stays a refusal.
TEST_F(HotkeyRoadsFixture, AKeyChordRefusedAfterAnUnprovenSelectionWriteIsUnknown) {
    // The three reasons a key chord can be turned away in these cases. They are compared whole
    // where nothing was written, and as the tail of a longer message where a write may have
    // landed.
    const std::string permission = TovikError::permissionDeniedEventSynthesizing().localizedDescription();
    const std::string generationChanged = "Background hotkey target process exited or changed process generation";
    const std::string menuRefused = "Exact-window hotkeys cannot use application-wide menu actions.";
    // Pairs the same obstacles with two answers to the selection write. After
    // `answeredUnsupported` the result must be unknown, after `unsupported` it stays a plain
    // refusal. In the generation case the start identity is moved by the `onSelectAll` hook and
    // not by `arrange` itself, so the process is still the original one when the write is tried.
    const struct {
        const char* name;
        UIInputStrategy strategy;
        FocusedTextKeyDispatch answer;
        std::function<void()> arrange;
        std::string refusal;
        bool unknown;
    } cases[] = {
        {"permission withheld", UIInputStrategy::actionFirst, FocusedTextKeyDispatch::answeredUnsupported,
         [this] { postAccess = false; }, permission, true},
        {"generation changed after the write", UIInputStrategy::actionFirst,
         FocusedTextKeyDispatch::answeredUnsupported,
         [this] { onSelectAll = [this] { liveStart = kHotkeyRoadsStart + 1; }; },
         generationChanged, true},
        {"no key events for the application", UIInputStrategy::actionOnly,
         FocusedTextKeyDispatch::answeredUnsupported, [] {}, menuRefused, true},
        {"nothing written, permission withheld", UIInputStrategy::actionFirst, FocusedTextKeyDispatch::unsupported,
         [this] { postAccess = false; }, permission, false},
        {"nothing written, no key events", UIInputStrategy::actionOnly, FocusedTextKeyDispatch::unsupported,
         [] {}, menuRefused, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        postAccess = true;
        liveStart = kHotkeyRoadsStart;
        onSelectAll = nullptr;
        focusedTextAnswer = c.answer;
        // Has to come after the resets above, since it overrides one of the values they restore.
        c.arrange();
        const auto failure = refusalOf([&] {
            (void)makeService(c.strategy)
                ->hotkey("cmd+a", 0, UIAutomationTarget::exactWindow(notesWindow()), std::nullopt, false, false,
                         {}, {});
        });
        ASSERT_TRUE(failure);
        // The same in all cases: the write was attempted and no key followed. What differs is only
        // how the failure is told.
        EXPECT_EQ(log, (Lines{"select-all a 1048576 @target window"}));
        const auto& outcome = failure->outcome();
        if (!c.unknown) {
            EXPECT_EQ(outcome.state(), DesktopActionOutcome::State::refused);
            EXPECT_EQ(failure->message(), c.refusal);
            EXPECT_EQ(outcome.retrySafety(), DesktopActionOutcome::RetrySafety::safe);
            continue;
        }
        EXPECT_EQ(outcome.state(), DesktopActionOutcome::State::indeterminate);
        EXPECT_EQ(outcome.retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
        // The one unit is the selection write. The key chord adds nothing, and the delivery
        // likewise names the accessibility route and not key events.
        EXPECT_EQ(outcome.dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::one());
        EXPECT_EQ(outcome.delivery(),
                  (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                                  DesktopActionOutcome::Delivery::Mode::background}));
        EXPECT_EQ(failure->message(), "The select-all write (AXSelectedTextRange) was answered unsupported and may "
                                      "have landed; the key chord that followed sent nothing: " +
                                          c.refusal);
        EXPECT_EQ(failure->hint(), "Inspect the window again with desktop_inspect to see what the write did before "
                                   "acting on it again.");
    }
}

TEST_F(HotkeyRoadsFixture, TargetedRequestsRefuseAnotherGenerationAndTheForeground) {
    const auto service = makeService();
    // Keeps two kinds of rejection apart in one string. An invalid argument gives its bare
    // message, while a failure with an outcome gets the prefix "refused: ", and only if its state
    // is refused and its dispatch state says nothing was sent.
    const auto invalid = [&](const std::function<void()>& run) -> std::string {
        try {
            platform::MainActor::run(run);
        } catch (const TovikError& error) {
            if (const auto* input = error.as<TovikError::InvalidInput>())
                return input->message;
            return error.localizedDescription();
        } catch (const DesktopActionFailure& failure) {
            // Nothing was sent: a refusal, safe to ask again on a new target.
            const auto& outcome = failure.outcome();
            if (outcome.state() != DesktopActionOutcome::State::refused ||
                !outcome.dispatchState().is<DesktopActionOutcome::DispatchState::None>())
                return "not refused: " + failure.message();
            return "refused: " + failure.message();
        } catch (...) {
            return platform::localizedDescriptionOf(std::current_exception());
        }
        return "no error";
    };
    EXPECT_EQ(invalid([&] {
                  (void)service->hotkey("cmd+s", 0, kHotkeyRoadsPid, {},
                                        ApplicationProcessIdentity{kHotkeyRoadsPid + 1, kHotkeyRoadsStart});
              }),
              "Target PID does not match its process-generation receipt");
    EXPECT_EQ(invalid([&] {
                  (void)service->hotkey("cmd+s", 0, UIAutomationTarget::foreground(), std::nullopt, false,
                                        false, {}, {});
              }),
              "Targeted hotkey requires a process target");
    // From here on the process counts as relaunched. The receipt in the next request names the
    // right pid but the old start, 777 against 778, so it must be refused.
    liveStart = kHotkeyRoadsStart + 1;
    EXPECT_EQ(invalid([&] {
                  (void)service->hotkey("cmd+s", 0, kHotkeyRoadsPid, {},
                                        ApplicationProcessIdentity{kHotkeyRoadsPid, kHotkeyRoadsStart});
              }),
              "refused: Background hotkey target process exited or changed process generation");
    EXPECT_TRUE(log.empty());

    // A process target without identity skips the generation comparison.
    EXPECT_EQ(invalid([&] { (void)service->hotkey("cmd+s", 0, kHotkeyRoadsPid, {}, std::nullopt); }),
              "no error");
    // The live start is still 778 here, yet the chord goes through because the request brought no
    // generation to compare. There are no delay lines, so it took the plain road, and the public
    // call added the settling sleep at the end.
    EXPECT_EQ(log, (Lines{"down 55 0x100000 @target", "down 1 0x100000 @target", "up 1 0x100000 @target",
                          "up 55 0x0 @target", "sleep 10000000"}));
}

// The caller's own check before the first key (an exact window's keyboard focus) reads an
// application that quit and started again under it: the key is refused for the restart, with the
// listing that gives the new target, whatever the check found of the new generation; a check that
// fails while the generation holds keeps its own words.
TEST_F(HotkeyRoadsFixture, ACheckFailingOverARestartBeforeAnyKeyIsToldAsTheRestart) {
    const auto service = makeService(UIInputStrategy::synthOnly);
    // Both cases use a check that throws the same focus refusal; the difference is whether the
    // process restarts while it runs. The restart has to win, because what the check saw then
    // belonged to another generation, and the caller needs the hint that leads to a new target.
    const struct {
        const char* name;
        bool restarts;
        std::string message;
        std::optional<std::string> hint;
    } cases[] = {
        {"restarted under the check", true, "Background hotkey target process exited or changed process generation",
         FreshObservationHint::applicationsChangedForInput("send the key to", "send it on")},
        {"the check alone", false, "The keyboard focus is elsewhere.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The restart case leaves 778 behind. Without this reset the second case would be refused
        // for the generation before its own check could be heard.
        liveStart = kHotkeyRoadsStart;
        const bool restarts = c.restarts;
        const auto failure = refusalOf([&] {
            (void)service->hotkey("cmd+s", 0, UIAutomationTarget::exactWindow(notesWindow()), std::nullopt, false,
                                  false, {}, [this, restarts] {
                                      // The identity changes inside the check, after any
                                      // comparison made earlier. The service can notice it only by
                                      // reading the generation again once the check has failed.
                                      if (restarts)
                                          liveStart = kHotkeyRoadsStart + 1;
                                      throw DesktopActionFailure::preDispatchRefusal(
                                          DesktopActionOutcome::Route::local,
                                          DesktopActionOutcome::RefusalReason::targetUnavailable,
                                          "The keyboard focus is elsewhere.", std::nullopt, std::nullopt,
                                          std::nullopt);
                                  });
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(failure->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::safe);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_EQ(failure->hint(), c.hint);
        EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);
    }
}

TEST_F(HotkeyRoadsFixture, PreparedPasteComposesThePreparationWithTheKeyEvents) {
    const auto service = makeService(UIInputStrategy::actionFirst);
    const auto claim = GeneralPasteboardWriteClaim::make(changeCount);
    // The focus receipt that a prepared paste needs. It names the same pid and window number as
    // `notesWindow`, and its frame lies within the window: 150 to 250 across and 150 to 170 down,
    // inside 100 to 500 and 100 to 400.
    const FocusedElementIdentity editor{kHotkeyRoadsPid, 101,          "AXTextField",
                                        std::nullopt,    std::nullopt, platform::Rect{{150, 150}, {100, 20}}};
    const auto window = UIAutomationTarget::exactWindow(notesWindow(editor));
    const auto result = platform::MainActor::run(
        [&] { return service->hotkey("cmd+v", 50, window, claim, true, false, {}, {}); });
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->state(), DesktopActionOutcome::State::dispatchedUnverified);
    EXPECT_EQ(log.front(), "prepare 101");
    // One line for the preparation and seven for a held Command-V: down, delay, down, hold, up,
    // delay, up.
    EXPECT_EQ(log.size(), 8U);

    // The clipboard changes while the window is prepared: the preparation may have landed, so the
    // failure is the combined one and sends no key.
    log.clear();
    onPrepare = [this] { ++changeCount; };
    try {
        platform::MainActor::run(
            [&] { (void)service->hotkey("cmd+v", 50, window, claim, true, false, {}, {}); });
        ADD_FAILURE() << "no error";
    } catch (const tovik::DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "Prepared background hotkey did not finish; observe before another input.");
        EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched());
    }
    EXPECT_EQ(log, (Lines{"prepare 101"}));

    // Without event-posting access nothing is prepared.
    log.clear();
    onPrepare = nullptr;
    postAccess = false;
    // The earlier claim was overtaken when `onPrepare` raised the change count. A new one is made
    // so that the missing permission is the only thing left to refuse.
    const auto fresh = GeneralPasteboardWriteClaim::make(changeCount);
    try {
        platform::MainActor::run([&] { (void)service->hotkey("cmd+v", 50, window, fresh, true, false, {}, {}); });
        ADD_FAILURE() << "pasted";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                   DesktopActionOutcome::RefusalReason::permissionDenied));
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::eventSynthesizingPermissionDenied);
    }
    EXPECT_TRUE(log.empty());
}

// The selection write is tried first and answers `unsupported`. The scripted action driver then
// leaves no line in this log, so its turn is not visible here, and the chord ends as key events on
// the `synth` path. The table test below uses a driver that does log menu requests.
TEST_F(HotkeyRoadsFixture, ProcessSelectAllWithoutATextReceiverTriesTheMenuThenKeyEvents) {
    const auto service = makeService(UIInputStrategy::actionFirst);
    const auto result = platform::MainActor::run([&] {
        return service->hotkey("cmd+a", 0, kHotkeyRoadsPid, {},
                               ApplicationProcessIdentity{kHotkeyRoadsPid, kHotkeyRoadsStart});
    });
    EXPECT_EQ(result.path, UIInputExecutionPath::synth);
    EXPECT_EQ(result.outcome.delivery(), (DesktopActionOutcome::Delivery{
                                             DesktopActionOutcome::Delivery::Mechanism::processTargetedEvents,
                                             DesktopActionOutcome::Delivery::Mode::background}));
    // Although the request carries a generation receipt, a chord with no hold shows the plain
    // order without delays, followed by the 10 ms settling sleep.
    EXPECT_EQ(log,
              (Lines{"select-all a 1048576 @target", "down 55 0x100000 @target", "down 0 0x100000 @target",
                     "up 0 0x100000 @target", "up 55 0x0 @target", "sleep 10000000"}));
}

// The sixth argument, false in the other tests, is true here. The lane being owned by the caller
// must not skip the finalizer, on success or on failure.
TEST_F(HotkeyRoadsFixture, AnOwnedLaneStillFinalizesOnEveryPath) {
    const auto service = makeService(UIInputStrategy::synthOnly);
    const auto target = UIAutomationTarget::exactWindow(notesWindow());
    const auto result = platform::MainActor::run(
        [&] { return service->hotkey("cmd+z", 50, target, std::nullopt, false, true, {}, {}); });
    EXPECT_EQ(finalized, 1);
    EXPECT_TRUE(result.targetIdentity.has_value());
    EXPECT_EQ(result.outcome, result.payload.outcome);

    // Makes the same request fail on the generation comparison. The total of 2 below shows that
    // the finalizer ran for the thrown failure too.
    liveStart = kHotkeyRoadsStart + 1;
    EXPECT_THROW(platform::MainActor::run(
                     [&] { (void)service->hotkey("cmd+z", 50, target, std::nullopt, false, true, {}, {}); }),
                 DesktopActionFailure);
    EXPECT_EQ(finalized, 2);
}

// Zero and negative pids are turned away as an invalid request before any identity is read, so 1
// is the smallest pid that gets past this check.
TEST_F(HotkeyRoadsFixture, TargetProcessBelowOneIsRefused) {
    for (const std::int32_t pid : {0, -3}) {
        try {
            HotkeyServiceTesting::validateTargetProcess(pid);
            ADD_FAILURE() << "no error";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                       DesktopActionOutcome::RefusalReason::invalidRequest));
            EXPECT_EQ(failure.message(), "Target process identifier must be greater than 0");
        }
    }
}

// The application's menu: records each chord it is asked for and answers it handled it.
class HotkeyRoadsMenuDriver final : public ActionInputDriving {
public:
    // Keeps a reference to the caller's log and not a copy, so menu requests fall into the same
    // sequence as the posted events. The log must outlive the driver.
    explicit HotkeyRoadsMenuDriver(std::vector<std::string>& log) : log_(log) {}

    // Writes through the reference, which a const method may do. For Command-Z and the fixture's
    // application the line is "menu com.example.notes cmd z". The answer claims one delivered
    // accessibility action, so the service takes the chord as handled and no key event should
    // follow.
    Action tryHotkey(const platform::workspace::RunningApplication& application,
                     const std::vector<std::string>& keys) const override {
        std::string line = "menu " + application.bundleIdentifier().value_or("?");
        for (const std::string& key : keys)
            line += " " + key;
        log_.push_back(line);
        return Action(
            DesktopActionOutcome::dispatchedUnverified(
                DesktopActionOutcome::Route::local,
                DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                               DesktopActionOutcome::Delivery::Mode::background},
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::one()),
            "AXPress", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    Action performPressAction(const AutomationElementRepresenting&, const BeforeMutation&) const override {
        unused();
    }
    Action focusForClick(const AutomationElementRepresenting&, const BeforeMutation&) const override {
        unused();
    }
    Action performShowMenuAction(const AutomationElementRepresenting&) const override { unused(); }
    Action tryRightClick(const AutomationElementRepresenting&) const override { unused(); }
    Action performAction(const std::string&, const AutomationElementRepresenting&,
                         const BeforeMutation&) const override {
        unused();
    }
    Action performScrollActions(const AutomationElementRepresenting&, ScrollDirection, std::int64_t,
                                ScrollBarSearchScope) const override {
        unused();
    }
    Action setValue(const UIElementValue&, const AutomationElementRepresenting&,
                    const BeforeMutation&) const override {
        unused();
    }
    TextSelectionOutcome selectText(const AutomationElementRepresenting&, const TextSelectionRequest&,
                                    const BeforeMutation&) const override {
        unused();
    }

private:
    // Marked as not returning so that the overrides with a result type need no return statement.
    // The error is the ordinary "unsupported" answer of a driver, which means a call that strays
    // into one of these looks to the service like an action the element lacks.
    [[noreturn]] static void unused() {
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    }
    std::vector<std::string>& log_;
};

// An empty optional leaves that setting undecided for the application, so the next rule in line
// applies. Passing both lets a row test the hotkey setting against the application's own default.
AppUIInputPolicy hotkeyRoadsAppPolicy(std::optional<UIInputStrategy> defaultStrategy,
                                      std::optional<UIInputStrategy> hotkey) {
    AppUIInputPolicy policy;
    policy.defaultStrategy = defaultStrategy;
    policy.hotkey = hotkey;
    return policy;
}

UIInputPolicy hotkeyRoadsDecodedPolicy(const std::string& text) {
    // Rows that need a hotkey setting together with `backgroundSelectAllDefault` write the policy
    // as JSON, so they also depend on the names used in decoding.
    return platform::json::decode<UIInputPolicy>(text, platform::json::CoderOptions::bridge());
}

// Which road a process-targeted chord takes: the policy's hotkey setting, the select-all
// default (for Command-A alone), the application's own entry, and which of them wins.
TEST_F(HotkeyRoadsFixture, ProcessChordsTakeTheStrategyTheApplicationsEntryOrTheSelectAllDefaultChooses) {
    const std::string notesBundle = "com.example.notes";
    // What Command-A leaves when it goes out as key events: key code 0 between the command down
    // and up, then the settling sleep. The undo list below is the same with key code 6.
    const Lines keyEvents{"down 55 0x100000 @target", "down 0 0x100000 @target", "up 0 0x100000 @target",
                          "up 55 0x0 @target", "sleep 10000000"};
    const Lines undoEvents{"down 55 0x100000 @target", "down 6 0x100000 @target", "up 6 0x100000 @target",
                           "up 55 0x0 @target", "sleep 10000000"};
    // The hotkey setting goes into the fifth slot; the other per-action slots stay empty so that
    // only the hotkey rules are in play.
    const auto plain = [](UIInputStrategy strategy, std::optional<UIInputStrategy> hotkey,
                          std::map<std::string, AppUIInputPolicy> perApp) {
        return UIInputPolicy(strategy, std::nullopt, std::nullopt, std::nullopt, hotkey, std::nullopt,
                             std::nullopt, std::move(perApp));
    };
    struct Row {
        std::string name;
        UIInputPolicy policy;
        std::string keys;
        UIInputExecutionPath path;
        Lines expected;
    };
    // Taken together the rows give this order of precedence: the application's hotkey setting, the
    // application's default, the policy's hotkey setting, then the policy's default. For Command-A
    // the select-all default stands just before that last step. For example, an application entry
    // of `synthOnly` beats a policy whose default and hotkey are both `actionOnly`, and Command-Z
    // goes out as keys.
    const std::vector<Row> rows{
        // Nothing handled Command-A through the text field: the menu is asked next.
        {"no select-all default",
         plain(UIInputStrategy::actionFirst, std::nullopt, {}),
         "cmd+a",
         UIInputExecutionPath::action,
         {"select-all a 1048576 @target", "menu com.example.notes cmd a"}},
        // The built-in select-all preference never reaches for an application-wide menu.
        {"select-all default", UIInputPolicy::applicationDefaults({}, {}), "cmd+a",
         UIInputExecutionPath::synth,
         [&] {
             // The selection attempt comes first and the full key chord follows, with no menu line
             // between them. That gap is the point of the row.
             Lines lines{"select-all a 1048576 @target"};
             lines.insert(lines.end(), keyEvents.begin(), keyEvents.end());
             return lines;
         }()},
        // A policy hotkey setting outranks the select-all default.
        {"policy hotkey setting",
         hotkeyRoadsDecodedPolicy(R"({"defaultStrategy":"synthOnly","hotkey":"actionFirst","perApp":{},)"
                                  R"("backgroundSelectAllDefault":"actionOnly"})"),
         "cmd+a",
         UIInputExecutionPath::action,
         {"select-all a 1048576 @target", "menu com.example.notes cmd a"}},
        // The application's own default outranks the select-all default: the menu is asked.
        {"application default over select-all default",
         UIInputPolicy::applicationDefaults(
             {}, {{notesBundle, hotkeyRoadsAppPolicy(UIInputStrategy::actionFirst, std::nullopt)}}),
         "cmd+a",
         UIInputExecutionPath::action,
         {"select-all a 1048576 @target", "menu com.example.notes cmd a"}},
        {"application hotkey setting",
         plain(UIInputStrategy::synthOnly, std::nullopt,
               {{notesBundle, hotkeyRoadsAppPolicy(std::nullopt, UIInputStrategy::actionOnly)}}),
         "cmd+z",
         UIInputExecutionPath::action,
         {"menu com.example.notes cmd z"}},
        {"application hotkey over its default",
         plain(
             UIInputStrategy::actionOnly, std::nullopt,
             {{notesBundle, hotkeyRoadsAppPolicy(UIInputStrategy::actionOnly, UIInputStrategy::synthOnly)}}),
         "cmd+z", UIInputExecutionPath::synth, undoEvents},
        {"application default over the policy hotkey",
         plain(UIInputStrategy::actionOnly, UIInputStrategy::actionOnly,
               {{notesBundle, hotkeyRoadsAppPolicy(UIInputStrategy::synthOnly, std::nullopt)}}),
         "cmd+z", UIInputExecutionPath::synth, undoEvents},
        // An entry for another bundle changes nothing; bundles compare exactly.
        {"another application's entry",
         plain(UIInputStrategy::synthOnly, std::nullopt,
               {{"com.example.Notes", hotkeyRoadsAppPolicy(std::nullopt, UIInputStrategy::actionOnly)}}),
         "cmd+z", UIInputExecutionPath::synth, undoEvents},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        // The policy is handed over at construction, so each row needs its own service. The driver
        // gets the fixture's log, which was cleared just above.
        const auto service = makeServiceWith(row.policy, std::make_shared<HotkeyRoadsMenuDriver>(log));
        const UIInputExecutionResult result = platform::MainActor::run([&] {
            return service->hotkey(row.keys, 0, kHotkeyRoadsPid, {},
                                   ApplicationProcessIdentity{kHotkeyRoadsPid, kHotkeyRoadsStart});
        });
        EXPECT_EQ(result.path, row.path);
        EXPECT_EQ(log, row.expected);
    }
}

// Under an actionOnly select-all default nothing else is tried: the accessibility route's own
// refusal comes back, and no key event is sent.
TEST_F(HotkeyRoadsFixture, AnActionOnlySelectAllDefaultThatFindsNoTextFieldSendsNothing) {
    // The select-all default also outranks the policy's general default: `synthFirst` would have
    // allowed key events, but `actionOnly` is what counts for Command-A. The menu driver is
    // present so that a request to it would show up in the log.
    const auto service = makeServiceWith(
        hotkeyRoadsDecodedPolicy(
            R"({"defaultStrategy":"synthFirst","perApp":{},"backgroundSelectAllDefault":"actionOnly"})"),
        std::make_shared<HotkeyRoadsMenuDriver>(log));
    try {
        platform::MainActor::run([&] {
            (void)service->hotkey("cmd+a", 0, kHotkeyRoadsPid, {},
                                  ApplicationProcessIdentity{kHotkeyRoadsPid, kHotkeyRoadsStart});
        });
        ADD_FAILURE() << "no error";
    } catch (const ActionInputError& error) {
        const auto* unsupported = error.as<ActionInputError::Unsupported>();
        // Must stop the test, since the pointer is followed on the next line and is null for any
        // other kind of input error.
        ASSERT_NE(unsupported, nullptr);
        EXPECT_EQ(unsupported->reason, ActionInputUnsupportedReason::actionUnsupported());
    }
    EXPECT_EQ(log, (Lines{"select-all a 1048576 @target"}));
    EXPECT_EQ(finalized, 1);
}

// The 10 ms the target gets after a key-up with no hold: when that wait fails, the chord's events
// are already out, so the failure says how many and never that nothing happened.
TEST_F(HotkeyRoadsFixture, AFailedSettleAfterAnUnheldChordIsIndeterminateWithTheEventsPosted) {
    const auto service = makeService();
    // The sleep is logged before this hook runs, so the last line names the sleep in progress.
    // Only the 10 ms one fails; any other wait would pass and leave the chord undisturbed.
    onSleep = [this] {
        if (log.back() == "sleep 10000000")
            throw platform::CancellationError();
    };
    struct Row {
        std::string name;
        UIAutomationTarget target;
        std::int64_t emitted;
    };
    // Command-S is two downs and two ups, so 4 events are reported for either kind of target. A
    // bare cancellation would hide that they were sent and invite a repeat.
    const std::vector<Row> rows{
        {"process",
         UIAutomationTarget::process(UIAutomationTarget::Process(kHotkeyRoadsPid, originalGeneration())), 4},
        {"exact window", UIAutomationTarget::exactWindow(notesWindow()), 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        try {
            platform::MainActor::run(
                [&] { (void)service->hotkey("cmd+s", 0, row.target, std::nullopt, false, false, {}, {}); });
            ADD_FAILURE() << "no error";
        } catch (const InputDeliveryIndeterminateError& error) {
            EXPECT_EQ(error.operation(), InputDeliveryIndeterminateError::Operation::hotkey);
            EXPECT_EQ(error.emittedUnitCount(), row.emitted);
            EXPECT_EQ(error.delivery(), std::nullopt);
            EXPECT_EQ(error.causeDescription(), platform::CancellationError().localizedDescription());
        }
        EXPECT_EQ(log.back(), "sleep 10000000");
        // Both key-ups come before the failed wait, so nothing is left to release when the error
        // is raised.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line) { return line.starts_with("up "); }),
                  2);
    }
}

} // namespace
} // namespace hotkey_service_roads_tests
} // namespace tovik::automation
