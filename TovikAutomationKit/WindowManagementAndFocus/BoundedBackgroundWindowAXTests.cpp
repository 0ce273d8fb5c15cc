/*
 * Checks the bounded accessibility window operations against a simulated desktop, by what each one
 * answers, what the window shows afterwards and which calls reached the application. The fixture
 * puts a time-out recorder in front of the simulator's accessibility backend and installs the
 * pair, so the operations' time-out calls pass through the recorder on their way to the simulator.
 * A typical test launches an application, takes a pin of one window, upsets something (a fault, a
 * stale pin, a hang) and then runs an operation with that pin. Tear-down adds one check for the
 * whole fixture: a time-out set on an element must have been set back to 0. The classification of
 * a scan is a pure function and is tested from a table, with no desktop.
 */
#include "TovikAutomationKit/AccessibilityReading/WindowReadLaneTesting.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedBackgroundWindowAX.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace tovik::automation {
namespace {

namespace code = platform::ax::error;
using platform::Rect;
using platform::Value;
using platform::ax::ElementRef;
using platform::sim::AttributeFault;
using platform::sim::ChangeFault;
using platform::testing::Desktop;
using Presence = PinnedMinimizedWindowAXPresence;
using DispatchState = BoundedBackgroundWindowDispatch::State;
using GeometryState = PinnedWindowGeometryDispatch::State;
using Instant = PinnedWindowGeometryAdmission::Instant;

// Records every messaging time-out set on an element object, keeping the objects alive so
// their identities stay unique for the test.
class TimeoutRecorder : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;

    // Notes the value first and forwards it afterwards, so a time-out counts as set even when the
    // inner backend answers with an error. An operation therefore owes a reset for an attempt too.
    std::int32_t setMessagingTimeout(const ElementRef& element, float seconds) override {
        {
            // The inner block ends the lock before the call is forwarded, so the recorder does not
            // hold its mutex while the simulator works or waits.
            const std::lock_guard lock(mutex_);
            // Keyed by the element object, not by what it stands for: two objects for the same
            // window keep separate histories, so a reset on one cannot hide a missing reset on the
            // other.
            auto& entry = byObject_[element.objectIdentity()];
            entry.element = element;
            entry.values.push_back(seconds);
        }
        return inner_->setMessagingTimeout(element, seconds);
    }

    // The values set on one object, in order.
    std::vector<float> values(const ElementRef& element) {
        // An object that was given no time-out yields an empty list. The exhausted and cancelled
        // admission cases rely on this to tell "nothing set" from "set to 0".
        const std::lock_guard lock(mutex_);
        const auto found = byObject_.find(element.objectIdentity());
        return found == byObject_.end() ? std::vector<float>{} : found->second.values;
    }
    // Every object that was given a time-out was set back to 0 last.
    bool everyTimeoutReset() {
        const std::lock_guard lock(mutex_);
        // An entry is created together with its first value, so back() has something to read. A
        // history of 0.75, 0 passes and 0.75, 0, 0.2 fails. With no entries at all the answer is
        // true.
        for (const auto& [object, entry] : byObject_) {
            if (entry.values.back() != 0.0F)
                return false;
        }
        return true;
    }
    std::size_t objectsTouched() {
        const std::lock_guard lock(mutex_);
        return byObject_.size();
    }

private:
    struct Entry {
        // The map builds an entry before the real element is stored in it, so the member needs
        // some starting value; setMessagingTimeout replaces it at once, under the same lock.
        ElementRef element = ElementRef::systemWide();
        std::vector<float> values;
    };
    // Guards byObject_: the operations' bodies can run on a read lane while the test thread asks
    // for the recorded values.
    std::mutex mutex_;
    std::map<const void*, Entry> byObject_;
};

// The name doubles as the title, and it is the key by which the fixture's id() and pin() find the
// window again.
Desktop::WindowSpec windowSpec(std::string name, Rect frame) {
    Desktop::WindowSpec window;
    window.name = std::move(name);
    window.title = window.name;
    window.frame = frame;
    return window;
}

// An admission on a clock that stands still, with `left` before its deadline.
PinnedWindowGeometryAdmission admissionWith(std::chrono::nanoseconds left) {
    // The clock is read once, and both the deadline and the admission's own clock come from that
    // one instant. The time left stays exactly `left` however slowly the test runs, so 200 ms can
    // be compared with 0.2 exactly, and zero is a deadline already reached.
    const Instant now = platform::ContinuousClock::now();
    return PinnedWindowGeometryAdmission(now + left, [now] { return now; });
}

// Holds the simulated desktop, the installed backends and the recorder for one test, with helpers
// to launch windows, pin them and count the calls that reached them.
class BoundedBackgroundWindowAXTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        platform::Backends backends = desktop.backends();
        // The recorder takes the simulator's backend as its inner one and must replace it before
        // the set is installed. Otherwise the operations would talk to the simulator directly,
        // nothing would be recorded, and the tear-down check would pass without proving anything.
        recorder = std::make_shared<TimeoutRecorder>(backends.ax);
        backends.ax = recorder;
        scoped = std::make_unique<platform::ScopedBackends>(backends);
    }
    void TearDown() override {
        // The rule every operation keeps on every path.
        EXPECT_TRUE(recorder->everyTimeoutReset());
        // Dropped only after the check above, while the desktop that the installed backends came
        // from still exists.
        scoped.reset();
    }

    // A test that needs a particular process id passes it, as the relaunch test does to get the
    // same id twice; otherwise the desktop's answer tells which id the application got.
    std::int32_t launch(std::vector<Desktop::WindowSpec> windows,
                        std::optional<std::int32_t> pid = std::nullopt) {
        Desktop::AppSpec app;
        app.name = "Viewer";
        app.bundleIdentifier = "com.example.Viewer";
        app.pid = pid;
        app.windows = std::move(windows);
        return desktop.launch(app);
    }
    // Dereferences the lookup, so the window must exist at the time of the call. Tests that look
    // at a window after its close take the id beforehand.
    std::uint32_t id(std::int32_t pid, const std::string& window) { return *desktop.windowID(pid, window); }
    ElementRef windowElement(std::uint32_t windowID) { return *desktop.windowElement(windowID); }
    // The pin of a window as the inventory captured it.
    WindowMutationIdentity pin(std::int32_t pid, const std::string& window, Rect bounds,
                               bool minimized = false) {
        // The bounds come from the caller and are not read from the desktop, so a test can pin a
        // frame the window does not have. The start identity is read now, which is what makes a
        // pin taken before a relaunch go stale.
        return WindowMutationIdentity{id(pid, window), pid, *platform::process::backend()->startIdentity(pid),
                                      bounds, minimized};
    }
    // Counts logged calls of one function since the log was last cleared. An empty detail matches
    // any call of it; otherwise the detail must be equal. After a single "AXClose" action,
    // calls("performAction") is 1 and calls("performAction", "AXPress") is 0.
    std::int64_t calls(const std::string& function, const std::string& detail = "") {
        std::int64_t count = 0;
        for (const auto& call : desktop.callLog())
            count += call.function == function && (detail.empty() || call.detail == detail) ? 1 : 0;
        return count;
    }
    // Reads the state from the window itself, not from an operation's answer. An unreadable state
    // gives nothing, which equals neither true nor false, so a comparison with either fails.
    std::optional<bool> minimized(std::uint32_t windowID) {
        const auto read = platform::ax::backend()->copyAttributeValue(windowElement(windowID), "AXMinimized");
        return read.value ? read.value->boolValue() : std::nullopt;
    }
    // Turns the thrown failure into a value that can be compared whole. Nothing means the close
    // returned normally, and its answer is dropped here. An exception of another type is not
    // caught and fails the test.
    std::optional<DesktopActionFailure> oneCloseFailure(const WindowMutationIdentity& identity) {
        try {
            BoundedBackgroundWindowAX::dispatchOneClose(identity);
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    platform::testing::ManualMainQueue queue;
    Desktop desktop;
    std::shared_ptr<TimeoutRecorder> recorder;
    // Declared after the desktop and the recorder, so it is also destroyed before them if
    // tear-down has not released it already.
    std::unique_ptr<platform::ScopedBackends> scoped;
};

const Rect kFrame(100, 100, 600, 400);

// The applied value is the smaller of the 0.75 s cap and the time left: 3 s left gives 0.75, 0.2 s
// left gives 0.2. With nothing left the call answers false and leaves the element untouched.
TEST_F(BoundedBackgroundWindowAXTest, TheMessagingTimeOutIsTheCapOrWhatTheAdmissionHasLeft) {
    const std::int32_t pid = launch({windowSpec("main", kFrame)});
    struct Case {
        const char* name;
        std::optional<PinnedWindowGeometryAdmission> admission;
        std::optional<float> applied;
    };
    // Cancelled with 3 s still on its clock, so the refusal in that case can only come from the
    // cancellation and not from a passed deadline.
    PinnedWindowGeometryAdmission cancelled = admissionWith(std::chrono::seconds(3));
    cancelled.cancel();
    const Case cases[] = {
        {"no admission", std::nullopt, 0.75F},
        {"3 s left", admissionWith(std::chrono::seconds(3)), 0.75F},
        {"0.2 s left", admissionWith(std::chrono::milliseconds(200)), 0.2F},
        {"nothing left", admissionWith(std::chrono::nanoseconds::zero()), std::nullopt},
        {"cancelled", cancelled, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new element object for each case, so the history read below holds the values of this
        // case alone.
        const ElementRef element = platform::ax::backend()->createApplication(pid);
        EXPECT_EQ(BoundedBackgroundWindowAX::applyMessagingTimeout(element, c.admission),
                  c.applied.has_value())
            << c.name;
        const auto values = recorder->values(element);
        if (c.applied) {
            EXPECT_EQ(values, std::vector<float>{*c.applied}) << c.name;
        } else {
            EXPECT_TRUE(values.empty()) << c.name;
        }
        // applyMessagingTimeout leaves its value on the element, and the reset is the caller's
        // job. Without this line the tear-down check would fail for the cases that applied one.
        platform::ax::backend()->setMessagingTimeout(element, 0);
    }
}

// Covers the lookup's three outcomes: found although another window's id cannot be read, not found
// for an id that no window has, and nothing asked when no time is left.
TEST_F(BoundedBackgroundWindowAXTest, ExactWindowFindsTheIdPastUnreadableWindowsAndAsksNothingWithoutTime) {
    const std::int32_t pid =
        launch({windowSpec("first", kFrame), windowSpec("second", Rect(0, 0, 300, 200))});
    const std::uint32_t second = id(pid, "second");
    // The other window refuses to give its number. The lookup has to pass over it and go on, not
    // give up at the first error.
    desktop.setWindowNumberFault(windowElement(id(pid, "first")), code::cannotComplete);

    const auto found =
        BoundedBackgroundWindowAX::exactWindow(second, pid, admissionWith(std::chrono::seconds(2)));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, windowElement(second));
    // The lookup puts a time-out on elements while it searches; the one it hands back must be at 0
    // again, since the caller does not know what was set.
    EXPECT_EQ(found->messagingTimeout(), 0.0F);
    EXPECT_EQ(BoundedBackgroundWindowAX::exactWindow(second + 100, pid, std::nullopt), std::nullopt);

    // The lookups above have filled the log. Clearing it makes the empty log below speak for the
    // expired admission alone.
    desktop.clearCallLog();
    EXPECT_EQ(
        BoundedBackgroundWindowAX::exactWindow(second, pid, admissionWith(std::chrono::nanoseconds::zero())),
        std::nullopt);
    EXPECT_TRUE(desktop.callLog().empty());
}

// Runs the classifier on hand-made scans. The owner generation decides first, then the captured
// bounds, and only when no frame matches does it matter whether the scan was complete.
TEST(PinnedMinimizedWindowAXPresenceTest, ClassifiesTheScanAgainstThePin) {
    const Rect captured(10, 20, 800, 600);
    // Window 7 of process 42 in generation 1000, recorded as minimized. The table's two generation
    // values are compared with that 1000.
    const WindowMutationIdentity pinned{7, 42, 1000, captured, true};
    WindowMutationIdentity unbounded = pinned;
    unbounded.capturedBounds.reset();
    // Not-a-number is unequal even to itself, so a pin and a scan that both carry it still do not
    // match. The case pins down that frames are compared by value, with no shortcut for identical
    // bits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    WindowMutationIdentity notANumber = pinned;
    notANumber.capturedBounds = Rect(nan, 20, 800, 600);
    using Scan = PinnedMinimizedWindowAXScan;
    // One scan with the generation read on either side of it, and the verdict it must give.
    struct Case {
        const char* name;
        WindowMutationIdentity identity;
        std::optional<std::uint64_t> before;
        std::optional<std::uint64_t> after;
        Scan scan;
        Presence expected;
    };
    // A match outranks an incomplete scan: with two frames, one of them equal, the window is
    // present although something else was unreadable. Without a match, an empty list means missing
    // only if the scan was complete, and an incomplete one stays unverifiable. Frames are compared
    // without tolerance, so 10.5 against 10 is a replacement.
    const Case cases[] = {
        {"unchanged", pinned, 1000, 1000, Scan{{captured}, true}, Presence::present},
        {"one of two matches", pinned, 1000, 1000, Scan{{Rect(0, 0, 1, 1), captured}, false},
         Presence::present},
        {"generation unreadable before", pinned, std::nullopt, 1000, Scan{{captured}, true},
         Presence::replacement},
        {"generation changed during the scan", pinned, 1000, 1001, Scan{{captured}, true},
         Presence::replacement},
        {"no captured bounds", unbounded, 1000, 1000, Scan{{captured}, true}, Presence::unverifiable},
        {"half a point off", pinned, 1000, 1000, Scan{{Rect(10.5, 20, 800, 600)}, true},
         Presence::replacement},
        {"not a number never matches", notANumber, 1000, 1000, Scan{{Rect(nan, 20, 800, 600)}, true},
         Presence::replacement},
        {"gone", pinned, 1000, 1000, Scan{{}, true}, Presence::missing},
        {"list unreadable", pinned, 1000, 1000, Scan{{}, false}, Presence::unverifiable},
        {"frame unreadable", pinned, 1000, 1000, Scan{{std::nullopt}, false}, Presence::unverifiable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pinnedMinimizedWindowAXPresence(c.identity, c.before, c.after, c.scan), c.expected)
            << c.name;
}

TEST_F(BoundedBackgroundWindowAXTest, PresenceOfAMinimizedWindowComesFromItsOwnersWindowList) {
    // Minimized windows get no entry in the window catalog here, so the answer "present" has to
    // come from the owner's accessibility windows.
    desktop.setMinimizedWindowsListed(false);
    Desktop::WindowSpec hidden = windowSpec("hidden", kFrame);
    hidden.minimized = true;
    const std::int32_t pid = launch({hidden, windowSpec("other", Rect(0, 0, 300, 200))});
    const WindowMutationIdentity identity = pin(pid, "hidden", kFrame, true);

    EXPECT_EQ(BoundedBackgroundWindowAX::windowPresence(identity), Presence::present);

    WindowMutationIdentity moved = identity;
    // A quarter of a point is enough. The same id with other bounds is reported as a replacement,
    // not as a window that moved.
    moved.capturedBounds = Rect(100.25, 100, 600, 400);
    EXPECT_EQ(BoundedBackgroundWindowAX::windowPresence(moved), Presence::replacement);
    // Window ids are 32-bit and 0 is none of them. The second value is 2 to the power 32, one past
    // the largest id; narrowed without a range check it would turn into 0. Both must come out as a
    // replacement, not as a missing window.
    for (const std::int64_t outOfRange : {std::int64_t{0}, std::int64_t{4294967296}}) {
        WindowMutationIdentity badID = identity;
        badID.windowID = outOfRange;
        EXPECT_EQ(BoundedBackgroundWindowAX::windowPresence(badID), Presence::replacement) << outOfRange;
    }

    // A frame that cannot be read, then a window list that cannot be read: never "missing".
    desktop.setAttributeFault(windowElement(id(pid, "hidden")), "AXPosition",
                              AttributeFault::error(code::cannotComplete));
    EXPECT_EQ(BoundedBackgroundWindowAX::windowPresence(identity), Presence::unverifiable);
    // Each fault is lifted before the next is set, so the second "unverifiable" is owed to the
    // window list alone.
    desktop.setAttributeFault(windowElement(id(pid, "hidden")), "AXPosition", std::nullopt);
    desktop.setAttributeFault(platform::ax::backend()->createApplication(pid), "AXWindows",
                              AttributeFault::error(code::cannotComplete));
    EXPECT_EQ(BoundedBackgroundWindowAX::windowPresence(identity), Presence::unverifiable);
    // The list must be readable again before the close below: a window counts as missing only when
    // a complete scan fails to find it.
    desktop.setAttributeFault(platform::ax::backend()->createApplication(pid), "AXWindows", std::nullopt);

    desktop.closeWindow(id(pid, "hidden"));
    EXPECT_EQ(BoundedBackgroundWindowAX::windowPresence(identity), Presence::missing);
}

// The pid, window name and frame are the same before and after; the owner's start identity is what
// gives the relaunch away. A pin that went by pid and bounds alone would restore a window of the
// new process.
TEST_F(BoundedBackgroundWindowAXTest, PresenceAfterARelaunchUnderTheSamePidIsAReplacement) {
    const std::int32_t pid = launch({windowSpec("main", kFrame)});
    const WindowMutationIdentity identity = pin(pid, "main", kFrame, true);
    desktop.quit(pid);
    // Asserted, not merely expected: under another pid the checks below would no longer test a
    // reused one.
    ASSERT_EQ(launch({windowSpec("main", kFrame)}, pid), pid);
    EXPECT_EQ(BoundedBackgroundWindowAX::windowPresence(identity), Presence::replacement);
    EXPECT_EQ(BoundedBackgroundWindowAX::dispatchMinimizedRestore(identity).state,
              DispatchState::notDispatched);
    EXPECT_EQ(calls("setAttributeValue"), 0);
}

// Checks the answer and the window's real state side by side, because completionUnknown must cover
// both endings: the time-out case ends restored, while the pending failure is still minimized.
TEST_F(BoundedBackgroundWindowAXTest, MinimizedRestoreAnswersOneOfThreeValues) {
    struct Case {
        const char* name;
        // A fault holds the code the application answers with and when the change lands all the
        // same: no delay given means it does not land, zero means at once, one hour means it is
        // still pending when the test looks.
        std::optional<ChangeFault> fault;
        BoundedBackgroundWindowDispatch expected;
        bool restored; // whether the window ends up restored
    };
    const Case cases[] = {
        {"accepted", std::nullopt, {DispatchState::accepted, std::nullopt}, true},
        // The write went out whatever the application answered: its word that nothing changed
        // is for the re-pin to bear out, and it may have changed the window all the same.
        {"answered unsupported",
         ChangeFault{code::attributeUnsupported, std::nullopt},
         {DispatchState::completionUnknown, code::attributeUnsupported},
         false},
        {"answered stale and restored anyway",
         ChangeFault{code::invalidUIElement, std::chrono::nanoseconds::zero()},
         {DispatchState::completionUnknown, code::invalidUIElement},
         true},
        // Only the system's own refusal comes before anything is sent.
        {"permission denied",
         ChangeFault{code::apiDisabled, std::nullopt},
         {DispatchState::notDispatched, code::apiDisabled},
         false},
        {"timed out and landed anyway",
         ChangeFault{code::cannotComplete, std::chrono::nanoseconds::zero()},
         {DispatchState::completionUnknown, code::cannotComplete},
         true},
        {"failed and still pending",
         ChangeFault{code::failure, std::chrono::hours(1)},
         {DispatchState::completionUnknown, code::failure},
         false},
        {"an undocumented code",
         ChangeFault{code::illegalArgument, std::nullopt},
         {DispatchState::completionUnknown, code::illegalArgument},
         false},
    };
    // Each case gets its own application, which quits at the end, so neither a restored window nor
    // a fault carries over to the next case.
    for (const Case& c : cases) {
        Desktop::WindowSpec window = windowSpec("main", kFrame);
        window.minimized = true;
        const std::int32_t pid = launch({window});
        const std::uint32_t windowID = id(pid, "main");
        if (c.fault)
            desktop.setWriteFault(windowElement(windowID), "AXMinimized", c.fault);
        const auto dispatch =
            BoundedBackgroundWindowAX::dispatchMinimizedRestore(pin(pid, "main", kFrame, true));
        EXPECT_EQ(dispatch, c.expected) << c.name;
        // Looks at the window as well as the answer: a write answered with an error may have taken
        // effect.
        EXPECT_EQ(minimized(windowID), !c.restored) << c.name;
        desktop.quit(pid);
    }
    // The description is derived from the error code, so an answer with no code has none, as the
    // default value below shows.
    const auto unknown =
        BoundedBackgroundWindowDispatch{DispatchState::completionUnknown, code::cannotComplete};
    EXPECT_EQ(unknown.causeDescription(), "Cannot complete operation");
    EXPECT_EQ(BoundedBackgroundWindowDispatch{}.causeDescription(), std::nullopt);
}

// Tries four pins that each break one condition: the minimized flag, the bounds, the owner
// generation, and the window's state on screen. The refusals carry no error code, which marks a
// check that failed before the call; a denied permission gives the same state but with a code.
TEST_F(BoundedBackgroundWindowAXTest, MinimizedRestoreWritesNothingUnlessThePinStillHolds) {
    Desktop::WindowSpec minimizedWindow = windowSpec("main", kFrame);
    minimizedWindow.minimized = true;
    const std::int32_t pid = launch({minimizedWindow, windowSpec("open", Rect(0, 0, 300, 200))});
    const WindowMutationIdentity identity = pin(pid, "main", kFrame, true);

    WindowMutationIdentity notRecordedMinimized = identity;
    notRecordedMinimized.isMinimized = false;
    // One point more in height (401 against 400) with everything else equal, so the bounds alone
    // cause this refusal.
    WindowMutationIdentity otherBounds = identity;
    otherBounds.capturedBounds = Rect(100, 100, 600, 401);
    WindowMutationIdentity otherGeneration = identity;
    otherGeneration.ownerProcessStartIdentity += 1;
    // Recorded minimized, but the window on screen is not.
    const WindowMutationIdentity alreadyOpen = pin(pid, "open", Rect(0, 0, 300, 200), true);
    for (const auto& refused : {notRecordedMinimized, otherBounds, otherGeneration, alreadyOpen})
        EXPECT_EQ(BoundedBackgroundWindowAX::dispatchMinimizedRestore(refused),
                  (BoundedBackgroundWindowDispatch{DispatchState::notDispatched, std::nullopt}));
    // The log has not been cleared since launch, so the zero covers all four attempts.
    EXPECT_EQ(calls("setAttributeValue"), 0);
    EXPECT_EQ(minimized(id(pid, "main")), true);
}

// Runs both close routes through the same three outcomes. The action decides which element is
// asked: the window with "AXClose" or its close button with "AXPress".
TEST_F(BoundedBackgroundWindowAXTest, CloseByAChosenRouteAnswersOneOfThreeValues) {
    struct Case {
        const char* name;
        BoundedBackgroundWindowCloseAction action;
        std::optional<ChangeFault> fault;
        BoundedBackgroundWindowDispatch expected;
        bool closed;
    };
    const Case cases[] = {
        {"own close action",
         BoundedBackgroundWindowCloseAction::windowClose,
         std::nullopt,
         {DispatchState::accepted, std::nullopt},
         true},
        {"close button",
         BoundedBackgroundWindowCloseAction::closeButton,
         std::nullopt,
         {DispatchState::accepted, std::nullopt},
         true},
        {"answered unsupported and never closed",
         BoundedBackgroundWindowCloseAction::windowClose,
         ChangeFault{code::actionUnsupported, std::nullopt},
         {DispatchState::completionUnknown, code::actionUnsupported},
         false},
        {"answered with a stale element and closed anyway",
         BoundedBackgroundWindowCloseAction::closeButton,
         ChangeFault{code::invalidUIElement, std::chrono::nanoseconds::zero()},
         {DispatchState::completionUnknown, code::invalidUIElement},
         true},
        {"permission gone",
         BoundedBackgroundWindowCloseAction::closeButton,
         ChangeFault{code::apiDisabled, std::nullopt},
         {DispatchState::notDispatched, code::apiDisabled},
         false},
        {"timed out and closed anyway",
         BoundedBackgroundWindowCloseAction::windowClose,
         ChangeFault{code::cannotComplete, std::chrono::nanoseconds::zero()},
         {DispatchState::completionUnknown, code::cannotComplete},
         true},
        {"failed and still pending",
         BoundedBackgroundWindowCloseAction::closeButton,
         ChangeFault{code::failure, std::chrono::hours(1)},
         {DispatchState::completionUnknown, code::failure},
         false},
    };
    for (const Case& c : cases) {
        Desktop::WindowSpec window = windowSpec("main", kFrame);
        // Gives the window its own close action besides the button, so both routes exist and the
        // case's chosen action alone decides which is taken.
        window.closeAction = true;
        const std::int32_t pid = launch({window});
        const std::uint32_t windowID = id(pid, "main");
        if (c.fault) {
            // The fault must sit on the very element and action the route will use. For the button
            // that element is first read from the window's "AXCloseButton" attribute; a fault on
            // the window would leave the press unaffected.
            const bool button = c.action == BoundedBackgroundWindowCloseAction::closeButton;
            const auto target = button ? *platform::ax::backend()
                                              ->copyAttributeValue(windowElement(windowID), "AXCloseButton")
                                              .value->elementValue()
                                       : windowElement(windowID);
            desktop.setActionFault(target, button ? "AXPress" : "AXClose", c.fault);
        }
        EXPECT_EQ(BoundedBackgroundWindowAX::dispatchClose(pin(pid, "main", kFrame), c.action), c.expected)
            << c.name;
        // A closed window has no frame any more, so a frame that can still be read means that the
        // close has not landed.
        EXPECT_EQ(desktop.windowFrame(windowID).has_value(), !c.closed) << c.name;
        desktop.quit(pid);
    }

    // A window that offers no close action of its own is never sent one: nothing to count.
    const std::int32_t pid = launch({windowSpec("main", kFrame)});
    // The cases above performed actions of their own. The count below has to start from an empty
    // log.
    desktop.clearCallLog();
    EXPECT_EQ(BoundedBackgroundWindowAX::dispatchClose(pin(pid, "main", kFrame),
                                                       BoundedBackgroundWindowCloseAction::windowClose),
              (BoundedBackgroundWindowDispatch{DispatchState::notDispatched, std::nullopt}));
    EXPECT_EQ(calls("performAction"), 0);
    EXPECT_TRUE(desktop.windowFrame(id(pid, "main")).has_value());
}

// Two refusals for different reasons: a minimized window with unsaved edits, and a pin whose left
// edge is at 1 while the window's is at 0. In neither case may an action be sent.
TEST_F(BoundedBackgroundWindowAXTest, CloseLeavesAMinimizedWindowWithUnsavedEditsAndAMovedWindowAlone) {
    Desktop::WindowSpec edited = windowSpec("edited", kFrame);
    edited.minimized = true;
    edited.edited = true;
    // The route is available, so the refusal cannot be put down to a missing close action.
    edited.closeAction = true;
    const std::int32_t pid = launch({edited, windowSpec("moved", Rect(0, 0, 300, 200))});
    EXPECT_EQ(BoundedBackgroundWindowAX::dispatchClose(pin(pid, "edited", kFrame, true),
                                                       BoundedBackgroundWindowCloseAction::windowClose)
                  .state,
              DispatchState::notDispatched);
    EXPECT_EQ(BoundedBackgroundWindowAX::dispatchClose(pin(pid, "moved", Rect(1, 0, 300, 200)),
                                                       BoundedBackgroundWindowCloseAction::closeButton)
                  .state,
              DispatchState::notDispatched);
    EXPECT_EQ(calls("performAction"), 0);
}

// The first window supports both routes and must get exactly one "AXClose" and no press. The
// second has only its button, so the close falls back to "AXPress".
TEST_F(BoundedBackgroundWindowAXTest, OneCloseTakesTheWindowsOwnActionBeforeItsButton) {
    Desktop::WindowSpec window = windowSpec("main", kFrame);
    window.closeAction = true;
    const std::int32_t pid = launch({window, windowSpec("buttonOnly", Rect(0, 0, 300, 200))});
    // Taken before the close, since the window can no longer be looked up by name afterwards.
    const std::uint32_t windowID = id(pid, "main");
    BoundedBackgroundWindowAX::dispatchOneClose(pin(pid, "main", kFrame));
    EXPECT_EQ(calls("performAction", "AXClose"), 1);
    EXPECT_EQ(calls("performAction", "AXPress"), 0);
    EXPECT_FALSE(desktop.windowFrame(windowID).has_value());

    const std::uint32_t buttonOnly = id(pid, "buttonOnly");
    BoundedBackgroundWindowAX::dispatchOneClose(pin(pid, "buttonOnly", Rect(0, 0, 300, 200)));
    // The log still holds the first close as well. The count is 1 because that one did not touch a
    // button.
    EXPECT_EQ(calls("performAction", "AXPress"), 1);
    EXPECT_FALSE(desktop.windowFrame(buttonOnly).has_value());
}

// Compares the whole failure, not just its reason, because the message and the hint tell the
// caller whether to list the windows again or to give up on this route.
TEST_F(BoundedBackgroundWindowAXTest, OneCloseRefusesBeforeTheActionWhenItCannotProveTheRoute) {
    using Reason = DesktopActionOutcome::RefusalReason;
    // A window that is no longer the one pinned sends the agent to the listing, as every stale
    // window's refusal does; a route the window lacks is no staleness.
    const auto refusal = [](Reason reason, const char* message) {
        const std::optional<std::string> hint =
            reason == Reason::targetUnavailable
                ? std::optional<std::string>(
                      "List the application's windows again (`windows`) and retry with the target it gives.")
                : std::nullopt;
        return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason, message, hint,
                                                        std::nullopt, std::nullopt);
    };
    Desktop::WindowSpec noRoute = windowSpec("noRoute", Rect(0, 0, 300, 200));
    // With no close button and no close action of its own, the window passes the pin check and is
    // refused only for want of a route.
    noRoute.chromeAttributes["AXCloseButton"] = Desktop::ChromeState::absent;
    Desktop::WindowSpec rebuilt = windowSpec("rebuilt", Rect(0, 300, 300, 200));
    // Each read hands out a new button, so a second read cannot confirm the first. The close is
    // refused instead of pressing a button that could not be verified.
    rebuilt.chromeAttributes["AXCloseButton"] = Desktop::ChromeState::recreatedOnRead;
    Desktop::WindowSpec minimizedWindow = windowSpec("minimized", kFrame);
    minimizedWindow.minimized = true;
    const std::int32_t pid = launch({noRoute, rebuilt, minimizedWindow});

    WindowMutationIdentity outOfRange = pin(pid, "noRoute", Rect(0, 0, 300, 200));
    outOfRange.windowID = 0;
    // Height 201 against the real 200: the window id is valid, but the pinned bounds no longer
    // hold.
    WindowMutationIdentity otherBounds = pin(pid, "noRoute", Rect(0, 0, 300, 201));
    struct Case {
        const char* name;
        WindowMutationIdentity identity;
        DesktopActionFailure expected;
    };
    // The last case has the right bounds but was pinned as not minimized while the window is. It
    // gets its own message, "changed before close", apart from that of a window that could not be
    // verified at all. The two missing-route cases are unsupported operations and carry no hint.
    const Case cases[] = {
        {"window id 0", outOfRange,
         refusal(Reason::targetUnavailable, "The exact window could not be verified before close.")},
        {"moved since pinned", otherBounds,
         refusal(Reason::targetUnavailable, "The exact window could not be verified before close.")},
        {"no route", pin(pid, "noRoute", Rect(0, 0, 300, 200)),
         refusal(Reason::operationUnsupported,
                 "The exact window exposes no supported background close route.")},
        {"button rebuilt on every read", pin(pid, "rebuilt", Rect(0, 300, 300, 200)),
         refusal(Reason::operationUnsupported, "The exact window's close button could not be verified.")},
        {"minimized at close time", pin(pid, "minimized", kFrame),
         refusal(Reason::targetUnavailable, "The exact window changed before close.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oneCloseFailure(c.identity), c.expected) << c.name;
    // One count after all the cases: not one of the refusals may have sent an action first.
    EXPECT_EQ(calls("performAction"), 0);
}

// The window and its pin are in order, so the cancellation is the only thing that can stop this
// close.
TEST_F(BoundedBackgroundWindowAXTest, OneCloseCancelledBeforeDispatchPerformsNothing) {
    const std::int32_t pid = launch({windowSpec("main", kFrame)});
    std::stop_source stop;
    // Requested before the close starts, so the close finds its task cancelled from the outset.
    stop.request_stop();
    // Must stay a named variable: the cancelled context has to last through the call below, and a
    // temporary would end with its own statement.
    const platform::detail::ScopedTaskContext cancelledTask({stop.get_token(), nullptr});
    EXPECT_EQ(oneCloseFailure(pin(pid, "main", kFrame)),
              DesktopActionFailure::preDispatchRefusal(
                  DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::requestCancelled,
                  "Close was cancelled before native dispatch.", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(calls("performAction"), 0);
    EXPECT_TRUE(desktop.windowFrame(id(pid, "main")).has_value());
}

// Every answer but the system's own refusal comes from the application, which had the close:
// it is handed back for the window to judge, closed or not. A denied permission left nothing.
TEST_F(BoundedBackgroundWindowAXTest, OneCloseHandsBackTheApplicationsAnswerAndRefusesOnlyADeniedPermission) {
    struct Case {
        ChangeFault fault;
        bool closed;
    };
    // The same code appears with both endings: actionUnsupported once leaves the window open and
    // once closes it. The returned code therefore says nothing about what happened, and the caller
    // has to look at the window.
    const Case cases[] = {
        {ChangeFault{code::actionUnsupported, std::nullopt}, false},
        {ChangeFault{code::actionUnsupported, std::chrono::nanoseconds::zero()}, true},
        {ChangeFault{code::attributeUnsupported, std::chrono::nanoseconds::zero()}, true},
        {ChangeFault{code::invalidUIElement, std::chrono::nanoseconds::zero()}, true},
        {ChangeFault{code::invalidUIElement, std::nullopt}, false},
        {ChangeFault{code::cannotComplete, std::nullopt}, false},
        {ChangeFault{code::failure, std::chrono::nanoseconds::zero()}, true},
        {ChangeFault{code::illegalArgument, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        // Names the error code in any failure below, since these cases have no name of their own.
        SCOPED_TRACE(c.fault.code);
        Desktop::WindowSpec window = windowSpec("main", kFrame);
        window.closeAction = true;
        const std::int32_t pid = launch({window});
        const std::uint32_t windowID = id(pid, "main");
        desktop.setActionFault(windowElement(windowID), "AXClose", c.fault);
        // The application's error comes back as a return value. An exception here would claim that
        // the close was not sent.
        EXPECT_EQ(BoundedBackgroundWindowAX::dispatchOneClose(pin(pid, "main", kFrame)), c.fault.code);
        EXPECT_EQ(desktop.windowFrame(windowID).has_value(), !c.closed);
        desktop.quit(pid);
    }

    Desktop::WindowSpec window = windowSpec("main", kFrame);
    window.closeAction = true;
    const std::int32_t pid = launch({window});
    // The one code in this test that must throw: a denied permission is answered by the system
    // before the application hears of the close, so it proves that nothing was performed.
    desktop.setActionFault(windowElement(id(pid, "main")), "AXClose", ChangeFault{code::apiDisabled, std::nullopt});
    // The expected wording is taken from the shared permission error, so the close has to report
    // the same text as that error.
    const std::string denied = ActionInputError::permissionDenied().localizedDescription();
    EXPECT_EQ(oneCloseFailure(pin(pid, "main", kFrame)),
              DesktopActionFailure::preDispatchRefusal(
                  DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::permissionDenied, denied,
                  "Grant Accessibility permission before retrying close window.", denied,
                  StandardErrorCode::accessibilityPermissionDenied));
}

// First shows what keeps a write from going out, then writes a position and a size. Each accepted
// write changes the window's frame, so the next one needs a new pin.
TEST_F(BoundedBackgroundWindowAXTest, GeometryWriteIsAdmittedOnlyForTheExactPinnedWindow) {
    const std::int32_t pid = launch({windowSpec("main", kFrame)});
    const std::uint32_t windowID = id(pid, "main");
    const WindowMutationIdentity identity = pin(pid, "main", kFrame);
    const auto position = PinnedWindowGeometryValue::position({150, 120});

    // Nothing left, or a pin that no longer matches: not even a lookup.
    desktop.clearCallLog();
    EXPECT_EQ(BoundedBackgroundWindowAX::setGeometryValue(identity, position,
                                                          admissionWith(std::chrono::nanoseconds::zero())),
              (PinnedWindowGeometryDispatch{GeometryState::notDispatched, false}));
    // Pinned one point to the right of the real window, with 2 s left: here the bounds cause the
    // refusal, not the time. Together with the case above it must leave the call log empty.
    WindowMutationIdentity moved = identity;
    moved.capturedBounds = Rect(101, 100, 600, 400);
    EXPECT_EQ(
        BoundedBackgroundWindowAX::setGeometryValue(moved, position, admissionWith(std::chrono::seconds(2))),
        (PinnedWindowGeometryDispatch{GeometryState::notDispatched, false}));
    EXPECT_TRUE(desktop.callLog().empty());

    EXPECT_EQ(BoundedBackgroundWindowAX::setGeometryValue(identity, position,
                                                          admissionWith(std::chrono::seconds(2))),
              (PinnedWindowGeometryDispatch{GeometryState::accepted, true}));
    // A position write moves the origin and leaves the size at 600 by 400; the size write further
    // down does the opposite.
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(150, 120, 600, 400));
    // The earlier pin still holds the frame at 100, 100 and would now be refused as moved. The new
    // one names the same window and owner with its present bounds.
    const WindowMutationIdentity movedPin = pin(pid, "main", Rect(150, 120, 600, 400));
    EXPECT_EQ(BoundedBackgroundWindowAX::setGeometryValue(movedPin,
                                                          PinnedWindowGeometryValue::size({500, 300}),
                                                          admissionWith(std::chrono::seconds(2))),
              (PinnedWindowGeometryDispatch{GeometryState::accepted, true}));
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(150, 120, 500, 300));
}

// A geometry write that went out may have moved the window whatever the application answered
// it with: only the system's own refusal, before anything is sent, proves it did not.
TEST_F(BoundedBackgroundWindowAXTest, GeometryWriteErrorsAreNotDispatchedOnlyWhenTheyProveIt) {
    struct Case {
        ChangeFault fault;
        GeometryState expected;
    };
    const Case cases[] = {
        {ChangeFault{code::apiDisabled, std::nullopt}, GeometryState::notDispatched},
        {ChangeFault{code::attributeUnsupported, std::nullopt}, GeometryState::completionUnknown},
        {ChangeFault{code::invalidUIElementObserver, std::nullopt}, GeometryState::completionUnknown},
        {ChangeFault{code::cannotComplete, std::chrono::hours(1)}, GeometryState::completionUnknown},
        {ChangeFault{code::notImplemented, std::nullopt}, GeometryState::completionUnknown},
    };
    for (const Case& c : cases) {
        const std::int32_t pid = launch({windowSpec("main", kFrame)});
        // The fault is on the position alone, so the checks before the write read the window
        // normally and the write itself is what fails.
        desktop.setWriteFault(windowElement(id(pid, "main")), "AXPosition", c.fault);
        const auto dispatch = BoundedBackgroundWindowAX::setGeometryValue(
            pin(pid, "main", kFrame), PinnedWindowGeometryValue::position({0, 0}),
            admissionWith(std::chrono::seconds(2)));
        EXPECT_EQ(dispatch.state, c.expected) << c.fault.code;
        // A failed write does not count against the pin: the window was proved to be the pinned
        // one beforehand, so this stays true even where the state is completionUnknown.
        EXPECT_TRUE(dispatch.identityRemainedPinned) << c.fault.code;
        desktop.quit(pid);
    }
}

// The pin's minimized flag decides what counts as proof. A window recorded as minimized may lack a
// catalog entry and is judged by its frame; for any other window the missing entry is a refusal.
TEST_F(BoundedBackgroundWindowAXTest,
       UnchangedProofNeedsTimeTheExactFrameAndForAnUnlistedMinimizedWindowTheFrameAlone) {
    desktop.setMinimizedWindowsListed(false);
    Desktop::WindowSpec hidden = windowSpec("hidden", Rect(0, 0, 300, 200));
    hidden.minimized = true;
    const std::int32_t pid = launch({windowSpec("main", kFrame), hidden});
    // Its clock stands still, so sharing one admission among the checks takes no time away from
    // the later ones.
    const auto twoSeconds = admissionWith(std::chrono::seconds(2));

    EXPECT_TRUE(BoundedBackgroundWindowAX::validateGeometryNoChange(pin(pid, "main", kFrame), twoSeconds));
    EXPECT_FALSE(BoundedBackgroundWindowAX::validateGeometryNoChange(
        pin(pid, "main", kFrame), admissionWith(std::chrono::nanoseconds::zero())));
    // Only the top edge differs, 101 against 100. The proof asks for the exact frame, so one point
    // is enough to refuse it.
    EXPECT_FALSE(BoundedBackgroundWindowAX::validateGeometryNoChange(
        pin(pid, "main", Rect(100, 101, 600, 400)), twoSeconds));
    EXPECT_TRUE(BoundedBackgroundWindowAX::validateGeometryNoChange(
        pin(pid, "hidden", Rect(0, 0, 300, 200), true), twoSeconds));
    // Not recorded as minimized, the missing catalog entry refuses it.
    EXPECT_FALSE(BoundedBackgroundWindowAX::validateGeometryNoChange(
        pin(pid, "hidden", Rect(0, 0, 300, 200), false), twoSeconds));
}

// Asks the same question twice from the main actor, first about another application and then with
// that application declared to be the current process, and looks at where each logged call ran.
TEST_F(BoundedBackgroundWindowAXTest, BodiesRunInlineInTheMainDomainOnlyForThisProcesssWindows) {
    const std::int32_t pid = launch({windowSpec("main", kFrame)});
    const auto everyCallOnMain = [&](bool expected) {
        const auto log = desktop.callLog();
        // An empty log would let the loop below pass without checking anything. The assertion
        // leaves only this lambda, not the test.
        ASSERT_FALSE(log.empty());
        for (const auto& call : log)
            EXPECT_EQ(call.onMain, expected) << call.function << " " << call.detail;
    };
    // The question has to come from the main actor: this is the situation in which a body handed
    // to a worker would wait on the thread that has to answer it.
    platform::MainActor::run([&] {
        desktop.clearCallLog();
        EXPECT_EQ(BoundedBackgroundWindowAX::windowPresence(pin(pid, "main", kFrame, true)),
                  Presence::present);
        everyCallOnMain(false);

        // From here on the simulated application counts as this very process, so the body is
        // expected inline, with its calls on the main thread.
        desktop.setCurrentProcess(pid);
        desktop.clearCallLog();
        EXPECT_EQ(BoundedBackgroundWindowAX::windowPresence(pin(pid, "main", kFrame, true)),
                  Presence::present);
        everyCallOnMain(true);
        desktop.setCurrentProcess(0);
    });
}

// An owner that stops answering holds only its own lane: each operation asked on the main actor
// leaves the main actor free and ends once the operation's bound passes on the read-budget
// clock. One that stopped before its input was sent ends with the time-out naming the owner,
// nothing dispatched; a close the owner stopped answering during may still land, so it is
// unknown, never refused.
TEST_F(BoundedBackgroundWindowAXTest, AHungOwnerEndsEveryOperationAtItsBoundWhileTheMainActorStaysFree) {
    Desktop::WindowSpec window = windowSpec("main", kFrame);
    window.closeAction = true;
    const std::int32_t pid = launch({window});
    const WindowMutationIdentity identity = pin(pid, "main", kFrame);
    // The exact text, with the owner's pid and the 5 s bound. Most cases expect it as it stands;
    // the one close wraps it in a refusal.
    const std::string timedOut =
        "Operation timed out: The windows of PID " + std::to_string(pid) + " did not answer within 5.00s";
    // Turns whichever exception comes out into one string. The "refused " prefix keeps a
    // DesktopActionFailure apart from a plain time-out with the same text, so the table can tell
    // which type was thrown.
    const auto thrown = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const DesktopActionFailure& failure) {
            return "refused " + failure.message();
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return "no error";
    };
    struct Case {
        const char* name;
        // When the owner stops answering: at once, or right after the window's size was read
        // (the last read before a close is sent).
        bool hangsAtTheClose;
        std::function<std::string()> operation;
        std::string ending;
    };
    const Case cases[] = {
        {"presence", false, [&] { return thrown([&] { (void)BoundedBackgroundWindowAX::windowPresence(identity); }); },
         timedOut},
        {"restore", false,
         [&] {
             // Restore turns down a pin that is not recorded as minimized, so the flag is set here
             // to get as far as the owner that does not answer.
             return thrown([&] {
                 (void)BoundedBackgroundWindowAX::dispatchMinimizedRestore(identity.withMinimizedState(true));
             });
         },
         timedOut},
        {"close", false,
         [&] {
             return thrown([&] {
                 (void)BoundedBackgroundWindowAX::dispatchClose(identity, BoundedBackgroundWindowCloseAction::windowClose);
             });
         },
         timedOut},
        {"one close", false, [&] { return thrown([&] { BoundedBackgroundWindowAX::dispatchOneClose(identity); }); },
         "refused " + timedOut},
        {"no change", false,
         [&] {
             // The admission has an hour left on a clock that stands still, so it cannot be what
             // ends the operation; the operation's own bound has to.
             return thrown([&] {
                 (void)BoundedBackgroundWindowAX::validateGeometryNoChange(identity, admissionWith(std::chrono::hours(1)));
             });
         },
         timedOut},
        {"geometry", false,
         [&] {
             return thrown([&] {
                 (void)BoundedBackgroundWindowAX::setGeometryValue(
                     identity, PinnedWindowGeometryValue::position({10, 10}), admissionWith(std::chrono::hours(1)));
             });
         },
         timedOut},
        {"close sent as the owner stopped answering", true,
         [&] {
             // No exception is expected here: once the close may have gone out, the bound's end
             // comes back as an ordinary answer. State and cause are joined in one string so that
             // both are compared.
             const auto dispatch =
                 BoundedBackgroundWindowAX::dispatchClose(identity, BoundedBackgroundWindowCloseAction::windowClose);
             return std::string(dispatch.state == DispatchState::completionUnknown ? "unknown " : "known ") +
                    dispatch.causeDescription().value_or("");
         },
         "unknown " + ulmark::localizedDescription(ulmark::AXError::cannotComplete)},
    };
    // Lets the owner answer again on any way out of the test, so a body still held in its lane can
    // end before the fixture is taken down.
    const platform::ScopeExit release([&] { desktop.setHung(pid, false); });
    // The case that hangs at the close has to stay last: its held close goes out once the owner
    // answers again, and the cases before it need the window to be there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hangsAtTheClose) {
            // Lets the checks before the close read normally and stops the owner straight after
            // the next size read, so the close itself is the message left waiting.
            desktop.afterAttributeRead(windowElement(id(pid, "main")), "AXSize", 1, [&] { desktop.setHung(pid, true); });
        } else {
            desktop.setHung(pid, true);
        }
        desktop.clearCallLog();
        EXPECT_EQ(testing::endedWhileTheOwnerHangs(desktop, pid, c.operation), c.ending);
        // The body left behind has ended once the owner answered again; the close it was held in
        // went out then, and no other one.
        EXPECT_EQ(calls("performAction"), c.hangsAtTheClose ? 1 : 0);
        // Restore and the geometry write are the operations that would set an attribute. Both were
        // stopped before their write, and the zero shows that it was not sent later either, when
        // the owner answered again.
        EXPECT_EQ(calls("setAttributeValue"), 0);
    }
}

} // namespace
} // namespace tovik::automation
