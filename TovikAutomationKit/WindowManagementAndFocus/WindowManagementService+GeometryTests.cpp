/*
 * Runs the geometry operations against a simulated desktop and checks three things together: the
 * outcome, the accessibility writes that were logged and the frame the window ends with. The
 * fixture launches one window, puts a hook behind each window list read and gives the service a
 * clock that the test controls. Hooks change the desktop at a chosen point inside an operation,
 * and write faults decide how a write is answered and whether it takes effect. The log also holds
 * the writes a test makes itself, so it is cleared, or those writes are counted, before it is
 * judged. The last tests build their own desktop and leave the service's wait timing as it is.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

namespace code = platform::ax::error;
using platform::Rect;
using platform::sim::ChangeFault;
using platform::sim::Desktop;
using Delivery = DesktopActionOutcome::Delivery;
using Reason = DesktopActionOutcome::RefusalReason;

// What a confirmed or possible write is expected to report; a refusal or a no-change outcome is
// compared without it.
const Delivery kValueDelivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background};
// The start frame. Its right edge is at 700 and its bottom edge at 500, which the display tests
// below rely on.
const Rect kFrame(100, 100, 600, 400);

// A window list that runs a hook after each read, once the read is done.
class HookedWindowList final : public platform::cg::WindowListBackend {
public:
    // Shares the simulated list instead of copying it, so later changes to the desktop show
    // through.
    explicit HookedWindowList(std::shared_ptr<platform::cg::WindowListBackend> inner)
        : inner_(std::move(inner)) {}
    std::optional<platform::Value> copyWindowInfo(std::uint32_t options,
                                                  std::uint32_t relativeToWindow) override {
        // The list is taken before the hook runs, so the caller gets the state from before the
        // hook's change and only the next read sees the new one.
        auto list = inner_->copyWindowInfo(options, relativeToWindow);
        std::function<void()> hook;
        {
            // The hook is copied under the lock and called after it is released. A hook that reads
            // the list again or replaces itself would otherwise lock this non-recursive mutex
            // twice on one thread.
            const std::lock_guard lock(mutex_);
            hook = afterRead_;
        }
        // Calling an empty std::function throws, and no hook is set until a test asks for one.
        if (hook)
            hook();
        return list;
    }
    // Passing nullptr leaves an empty function, which turns the hook off.
    void setAfterRead(std::function<void()> hook) {
        const std::lock_guard lock(mutex_);
        afterRead_ = std::move(hook);
    }

private:
    std::shared_ptr<platform::cg::WindowListBackend> inner_;
    std::mutex mutex_;
    std::function<void()> afterRead_;
};

// Sets up one 600 by 400 window of "Viewer" whose process the simulation treats as foreign, and a
// service whose reads and waits can be steered. Member order matters, as the later members are
// built from the earlier ones.
class WindowGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Backends backends = desktop.backends();
        // The wrapper has to go into the set before it is installed on the next lines; swapped in
        // later, the local copy would change and the installed one would not.
        windowList = std::make_shared<HookedWindowList>(backends.windowList);
        backends.windowList = windowList;
        scoped = std::make_unique<platform::ScopedBackends>(backends);
        Desktop::WindowSpec window;
        window.name = "main";
        window.title = "Main";
        window.frame = kFrame;
        // The smallest size the application accepts: a request for 50 by 50 ends as 200 by 150,
        // which the clamping test needs.
        window.minSize = platform::Size{200, 150};
        Desktop::AppSpec app;
        app.name = "Viewer";
        app.windows = {window};
        pid = desktop.launch(app);
        windowID = *desktop.windowID(pid, "main");
        // Tests address the window by its id, which the receipt from pin() must match.
        target = WindowTarget::windowId(windowID);
        // The shared deadline stands still while the read-back waits for real, so a change going
        // well is never ended by a slow machine; a test that must reach the deadline lets each
        // poll's pause move the clock instead.
        service.setWaitTiming({[this] { return at.load(); },
                               [this](std::chrono::nanoseconds duration) {
                                   // With the flag set, a pause costs no real time and moves the
                                   // clock by its full length, so two seconds of polling pass at
                                   // once. Without it, the pause is real and the clock stays put,
                                   // so the deadline is never reached.
                                   if (clockRunsOnPauses)
                                       at = at.load() + duration;
                                   else
                                       platform::taskSleep(duration);
                               }});
    }
    void TearDown() override {
        // The hook captures locals of the test body, which are gone by now, so it is dropped
        // before anything can read the list again.
        windowList->setAfterRead(nullptr);
        // Takes the simulated backends out while the desktop they come from still exists.
        scoped.reset();
    }

    // Takes a new receipt with the frame of this moment. Each change outdates the previous
    // receipt, so tests that act twice pin twice.
    WindowMutationIdentity pin() { return *SystemIdentityResolver::windowMutationIdentity(windowID); }
    // The accessibility writes of the window, in order ("AXPosition", "AXSize").
    std::vector<std::string> writes() {
        // Takes the whole log without filtering by window, so writes made directly by a test
        // appear here as well.
        std::vector<std::string> attributes;
        for (const auto& call : desktop.callLog())
            if (call.function == "setAttributeValue")
                attributes.push_back(call.detail);
        return attributes;
    }
    // Lets other exception types through, so a cancellation or a plain error fails the test
    // instead of passing for a failure outcome.
    DesktopActionFailure failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        // Records the missing failure without stopping; the value returned below only satisfies
        // the return type, and its fields are not meant to match what a test expects.
        ADD_FAILURE() << "no failure";
        return DesktopActionFailure::refused(DesktopActionOutcome::Route::local, Reason::invalidRequest, "",
                                             {}, {});
    }

    // Declared first and therefore destroyed last, after the service, the coordinator and the
    // installed backends.
    Desktop desktop;
    std::shared_ptr<HookedWindowList> windowList;
    std::unique_ptr<platform::ScopedBackends> scoped;
    platform::testing::TempDir temp;
    // Members are initialized in declaration order: the path comes from temp above, and the
    // service below takes this coordinator.
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::shared_ptr<testing::FakeWindowApplications> apps =
        std::make_shared<testing::FakeWindowApplications>();
    WindowManagementService service{apps, std::make_shared<NoopAutomationFeedbackClient>(), coordinator};
    std::int32_t pid = 0;
    std::uint32_t windowID = 0;
    WindowTarget target = WindowTarget::frontmost();
    // Starts at the clock's zero point; only differences count, since the deadline is this value
    // plus the timeout.
    std::atomic<platform::ContinuousClock::time_point> at{platform::ContinuousClock::time_point{}};
    std::atomic<bool> clockRunsOnPauses = false;
};

TEST_F(WindowGeometryTest, SetBoundsChangingOriginAndSizeWritesPositionFirstAndConfirmsTwoUnits) {
    // Both origin and size differ from the start frame, so two writes are due and the position
    // goes first.
    const auto result = service.setWindowBoundsActionResult(target, pin(), Rect(10, 20, 800, 600));
    EXPECT_EQ(result.outcome,
              DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local, kValueDelivery,
                                                    DesktopActionOutcome::DispatchUnitCount::make(2)));
    EXPECT_EQ(writes(), (std::vector<std::string>{"AXPosition", "AXSize"}));
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(10, 20, 800, 600));
}

TEST_F(WindowGeometryTest, OnlyWhatDiffersIsWrittenAndNothingWrittenIsProvenUnchanged) {
    // A fraction of a point still differs, and is written.
    EXPECT_EQ(service.moveWindowWithOutcome(target, pin(), {100.5, 100}),
              DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local, kValueDelivery,
                                                    DesktopActionOutcome::DispatchUnitCount::one()));
    // Only x changed, from 100 to 100.5, so the size is not written at all.
    EXPECT_EQ(writes(), std::vector<std::string>{"AXPosition"});
    desktop.clearCallLog();
    // The new receipt carries the origin (100.5, 100); the resize keeps it, which leaves the size
    // as the only difference.
    EXPECT_EQ(service.resizeWindowWithOutcome(target, pin(), {300, 200}),
              DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local, kValueDelivery,
                                                    DesktopActionOutcome::DispatchUnitCount::one()));
    EXPECT_EQ(writes(), std::vector<std::string>{"AXSize"});
    desktop.clearCallLog();
    EXPECT_EQ(service.moveWindowWithOutcome(target, pin(), {100.5, 100}),
              DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local));
    // The same move asked for again finds nothing to write, and the outcome has to say so rather
    // than claim a change.
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(100.5, 100, 300, 200));
}

TEST_F(WindowGeometryTest, AWindowMovedByOnePointSincePinnedIsRefusedBeforeAnyWrite) {
    const WindowMutationIdentity identity = pin();
    // Moves the window behind the service's back, straight through the backend, so the receipt
    // still says x = 100 while the window stands at 101.
    ASSERT_EQ(platform::ax::backend()->setAttributeValue(
                  *desktop.windowElement(windowID), "AXPosition",
                  platform::Value::box(platform::ValueBox::point({101, 100}))),
              code::success);
    // Drops the test's own write, so that an empty list below really means the service wrote
    // nothing.
    desktop.clearCallLog();

    // The validation of a mutation is stricter than the read-back: one point of drift is enough
    // for a refusal here.
    const DesktopActionFailure failure = failureOf([&] { service.moveWindow(target, identity, {300, 300}); });
    EXPECT_EQ(failure.outcome(),
              DesktopActionOutcome::refused(DesktopActionOutcome::Route::local, Reason::targetUnavailable));
    EXPECT_EQ(failure.message(),
              "Window " + std::to_string(windowID) + " moved or was resized since it was listed; nothing was sent.");
    EXPECT_EQ(failure.hint(), "List the application's windows again (`windows`) and retry with the target it gives.");
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(101, 100, 600, 400));

    // Within a point, the re-pin wait takes the same window as it now is.
    const WindowMutationIdentity repinned = service.waitForRepinnedWindowMutation(
        identity, kFrame, at.load() + std::chrono::seconds(10));
    // The expected x was 100 and the window is at 101, a difference the wait accepts. The new
    // receipt holds the frame found, not the one expected.
    EXPECT_EQ(repinned.capturedBounds, Rect(101, 100, 600, 400));
    // The window still belongs to the same run of the same process, so a re-pin must not change
    // this part.
    EXPECT_EQ(repinned.ownerProcessStartIdentity, identity.ownerProcessStartIdentity);
}

// The window moves after the service proved it and before the write's own last proof: nothing is
// written, and the change is refused as the stale target it is, not as a write the host cannot do.
TEST_F(WindowGeometryTest, AWindowMovedBetweenItsProofAndItsWriteIsRefusedAsMoved) {
    // Pinned before the hook is set, so the first hooked read is one made by the service.
    const WindowMutationIdentity identity = pin();
    const auto window = *desktop.windowElement(windowID);
    std::atomic<bool> moved = false;
    windowList->setAfterRead([&] {
        // The exchange lets the hook act once; later reads, including those of the write's last
        // proof, pass straight through.
        if (moved.exchange(true))
            return;
        // The move runs detached and is waited for, so the window has moved before the list read
        // returns, although the list handed back still shows x = 100.
        EXPECT_EQ(platform::runDetached([window] {
                      return platform::ax::backend()->setAttributeValue(
                          window, "AXPosition", platform::Value::box(platform::ValueBox::point({140, 100})));
                  })->wait(),
                  code::success);
    });
    // Cleared before the call, not after the move, so the hook's own position write stays in the
    // log and is the one entry expected below.
    desktop.clearCallLog();

    const DesktopActionFailure failure = failureOf([&] { service.moveWindow(target, identity, {300, 300}); });
    windowList->setAfterRead(nullptr);
    EXPECT_EQ(failure.outcome(),
              DesktopActionOutcome::refused(DesktopActionOutcome::Route::local, Reason::targetUnavailable));
    EXPECT_EQ(failure.message(),
              "Window " + std::to_string(windowID) + " moved or was resized since it was listed; nothing was sent.");
    EXPECT_EQ(failure.hint(), "List the application's windows again (`windows`) and retry with the target it gives.");
    EXPECT_EQ(writes(), std::vector<std::string>{"AXPosition"}) << "only the move made by the test";
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(140, 100, 600, 400));
}

TEST_F(WindowGeometryTest, ATargetOtherThanThePinnedWindowIsRefusedAsAnInvalidRequest) {
    const DesktopActionFailure failure = failureOf([&] {
        // The receipt is for windowID while the target names the next id; the two contradict each
        // other whatever windows exist.
        service.resizeWindowActionResult(WindowTarget::windowId(windowID + 1), pin(), {300, 200});
    });
    EXPECT_EQ(failure.outcome(),
              DesktopActionOutcome::refused(DesktopActionOutcome::Route::local, Reason::invalidRequest));
    EXPECT_EQ(failure.hint(), "Correct the window target or mutation receipt before retrying.");
    EXPECT_TRUE(writes().empty());
}

TEST_F(WindowGeometryTest, ALateSettlingWindowIsConfirmedThroughThePoll) {
    // The application applies a new frame as later work, and with that work paused a write is
    // accepted but not yet visible.
    desktop.setGeometrySettle(pid, std::chrono::nanoseconds(1));
    desktop.pauseLaterWork();
    // The first read-back after the write still shows the old frame; only then does the
    // application get to apply it.
    std::atomic<bool> resumed = false;
    windowList->setAfterRead([&] {
        // Reads made before the write are let pass; resuming on one of those would remove the
        // delay this test is about.
        if (!resumed && !writes().empty()) {
            resumed = true;
            // Proves that the read-back really met the old frame, so the confirmation has to come
            // from a later poll.
            EXPECT_EQ(desktop.windowFrame(windowID), kFrame);
            desktop.resumeLaterWork();
        }
    });
    EXPECT_EQ(service.moveWindowWithOutcome(target, pin(), {40, 50}),
              DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local, kValueDelivery,
                                                    DesktopActionOutcome::DispatchUnitCount::one()));
    // Without this check the test could pass on a run where the hook never found its moment.
    EXPECT_TRUE(resumed);
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(40, 50, 600, 400));
}

TEST_F(WindowGeometryTest, AClampedResizeEndsDispatchedUnverifiedAtTheSharedDeadline) {
    // The window will never show the size asked for, so the deadline has to be reached; pauses
    // move the clock and the test does not wait it out.
    clockRunsOnPauses = true;
    const DesktopActionFailure failure = failureOf([&] { service.resizeWindow(target, pin(), {50, 50}); });
    EXPECT_EQ(failure.outcome(), DesktopActionOutcome::dispatchedUnverified(
                                     DesktopActionOutcome::Route::local, kValueDelivery,
                                     DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                     DesktopActionOutcome::DispatchUnitCount::one()));
    EXPECT_EQ(failure.message(),
              "The resize window request was accepted, but its exact result could not be verified");
    EXPECT_EQ(failure.hint(), "Observe the exact window before retrying.");
    // The bounds in the message are the requested ones, with the captured origin filled in, and
    // not the 200 by 150 the window took.
    EXPECT_EQ(failure.causeDescription(),
              "Command failed: Window " + std::to_string(windowID) +
                  " did not reach verified requested bounds (100.0, 100.0, 50.0, 50.0)");
    // A single entry shows that the size was not written again while the window was being polled.
    EXPECT_EQ(writes(), std::vector<std::string>{"AXSize"});
    // The window did change, although not as asked, which is why the outcome may be neither a
    // refusal nor a confirmed change.
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(100, 100, 200, 150));
}

// The write may still land, so the window is read back until the shared deadline: a window
// that never shows the frame leaves the write of unknown fate.
TEST_F(WindowGeometryTest, AWriteOutlastingItsTimeOutEndsIndeterminate) {
    clockRunsOnPauses = true;
    // The write is answered with cannotComplete and would take effect only after an hour, far
    // beyond the shared deadline.
    desktop.setWriteFault(*desktop.windowElement(windowID), "AXPosition",
                          ChangeFault{code::cannotComplete, std::chrono::hours(1)});
    const DesktopActionFailure failure =
        failureOf([&] { service.setWindowBoundsActionResult(target, pin(), Rect(0, 0, 300, 200)); });
    // Both parts of the frame differ, yet one unit is reported, because the operation stops after
    // the position write.
    EXPECT_EQ(failure.outcome(), DesktopActionOutcome::indeterminate(
                                     DesktopActionOutcome::Route::local, kValueDelivery,
                                     DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                     DesktopActionOutcome::DispatchUnitCount::one()));
    EXPECT_EQ(failure.message(), "The set window bounds request may have changed the window");
    EXPECT_EQ(failure.hint(), "Observe the exact window before retrying; native completion is unknown.");
    EXPECT_EQ(failure.causeDescription(),
              "Command failed: The native geometry write's completion is unknown");
    // The size is never written after a position write of unknown fate.
    EXPECT_EQ(writes(), std::vector<std::string>{"AXPosition"});
}

// A size write answered with an error went out all the same: the window showing the size asked
// for is the change, and one that never does leaves both writes possibly applied, never a
// refusal of the second.
TEST_F(WindowGeometryTest, ASizeWriteAnsweredWithAnErrorAfterAnAcceptedMoveIsJudgedByTheReadBack) {
    clockRunsOnPauses = true;
    // The nullopt means the size is never applied, in contrast to the zero delay used further
    // down.
    desktop.setWriteFault(*desktop.windowElement(windowID), "AXSize",
                          ChangeFault{code::attributeUnsupported, std::nullopt});
    const DesktopActionFailure failure =
        failureOf([&] { service.setWindowBoundsWithOutcome(target, pin(), Rect(0, 0, 300, 200)); });
    EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::indeterminate);
    // Two units: the position write that was accepted and the size write whose fate is open.
    EXPECT_EQ(failure.outcome().dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(2));
    EXPECT_EQ(failure.causeDescription(), "Command failed: The native geometry write's completion is unknown");
    // The move took effect and the size stayed at 600 by 400, so the read-back never finds the
    // requested rectangle.
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(0, 0, 600, 400));

    // The window now stands at (0, 0), so the receipt taken for the first call would be refused as
    // outdated.
    const auto moved = *SystemIdentityResolver::windowMutationIdentity(windowID);
    // The same error answer, but now the size is applied at once, so the read-back can find it.
    desktop.setWriteFault(*desktop.windowElement(windowID), "AXSize",
                          ChangeFault{code::attributeUnsupported, std::chrono::nanoseconds::zero()});
    // One unit, because the origin already matches from the first half; the error answer does not
    // count against a frame that is seen to be right.
    EXPECT_EQ(service.setWindowBoundsWithOutcome(target, moved, Rect(0, 0, 300, 200)),
              DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local, kValueDelivery,
                                                    DesktopActionOutcome::DispatchUnitCount::one()));
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(0, 0, 300, 200));
}

TEST_F(WindowGeometryTest, ThisProcesssOwnWindowIsWrittenInlineInTheMainDomain) {
    // Makes the window's owner the current process, which is what switches the write to the inline
    // path.
    desktop.setCurrentProcess(pid);
    (void)service.moveWindowActionResult(target, pin(), {0, 0});
    // Back to a foreign owner; the same call must now leave the main domain.
    desktop.setCurrentProcess(0);
    (void)service.moveWindowActionResult(target, pin(), {10, 10});
    std::vector<bool> onMain;
    for (const auto& call : desktop.callLog())
        if (call.function == "setAttributeValue")
            onMain.push_back(call.onMain);
    // One position write for each move, so the two entries stand in the order of the calls.
    EXPECT_EQ(onMain, (std::vector<bool>{true, false}));
}

TEST_F(WindowGeometryTest, ThePlainFormPinsTheFirstListedWindow) {
    ServiceWindowInfo listed = testing::listedWindow(windowID, "Main", kFrame);
    // The fake application list returns what it is given, so the receipt that the plain form
    // passes on has to be put in by hand.
    listed.mutationIdentity = pin();
    apps->windows["Viewer"] = {listed};
    // Its owner is the application the name names.
    apps->applications = {testing::application(pid, "Viewer")};
    // The target is only a name; the pinned id and identity come from the first window listed for
    // it.
    service.moveWindow(WindowTarget::application("Viewer"), {5, 6});
    EXPECT_EQ(desktop.windowFrame(windowID), Rect(5, 6, 600, 400));
}

TEST_F(WindowGeometryTest, ACancelledCallerGetsACancellationAndNothingIsWritten) {
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the context is installed, so the whole call, pin() included,
    // runs as already cancelled.
    const platform::detail::ScopedTaskContext cancelled({stop.get_token(), nullptr});
    // The exact type matters: a cancellation wrapped as a DesktopActionFailure would not satisfy
    // this.
    EXPECT_THROW(service.moveWindow(target, pin(), {0, 0}), platform::CancellationError);
    EXPECT_TRUE(writes().empty());
}

// ---- Maximize: the visible work area of the display that holds the window.

namespace {

using Display = platform::sim::SimDisplays::Configuration;

const DesktopActionOutcome kMaximizedUnchanged =
    DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local);

// The expected outcome of a maximize that was confirmed, where units is the number of writes it
// took.
DesktopActionOutcome maximizedWith(std::int64_t units) {
    return DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local, kValueDelivery,
                                                 DesktopActionOutcome::DispatchUnitCount::make(units));
}

} // namespace

TEST_F(WindowGeometryTest, MaximizeFillsTheWorkAreaOfTheDisplayHoldingMostOfTheWindow) {
    // Each row gives the displays, the frame expected at the end and the writes that lead there
    // from the start frame.
    struct Row {
        std::string name;
        std::vector<Display> displays;
        Rect maximized;
        std::vector<std::string> writes;
    };
    // In the second row the window spans x from 100 to 700: 200 points lie on the first display
    // and 400 on the second, so the second one is filled. It sets no visibleBounds, and its full
    // bounds are the area expected.
    const std::vector<Row> rows{
        {"already at the work area's origin: only the size",
         {Display{.id = 1, .bounds = Rect(0, 0, 1000, 800), .visibleBounds = Rect(100, 100, 900, 700)}},
         Rect(100, 100, 900, 700),
         {"AXSize"}},
        {"straddling two displays: the one with the larger part",
         {Display{.id = 1, .bounds = Rect(0, 0, 300, 800)},
          Display{.id = 2, .bounds = Rect(300, 0, 1000, 800)}},
         Rect(300, 0, 1000, 800),
         {"AXPosition", "AXSize"}},
    };
    for (const auto& row : rows) {
        desktop.displays()->configure(row.displays);
        // Every row begins from the start frame again, as the row before has left the window
        // maximized.
        ASSERT_EQ(platform::ax::backend()->setAttributeValue(
                      *desktop.windowElement(windowID), "AXPosition",
                      platform::Value::box(platform::ValueBox::point(kFrame.origin))),
                  code::success);
        ASSERT_EQ(platform::ax::backend()->setAttributeValue(
                      *desktop.windowElement(windowID), "AXSize",
                      platform::Value::box(platform::ValueBox::size(kFrame.size))),
                  code::success);
        // The two writes that restore the frame are logged too and would be counted as part of the
        // maximize.
        desktop.clearCallLog();
        // The expected unit count is taken from the row's list, so the outcome and the log are
        // held to the same number.
        EXPECT_EQ(service.maximizeWindowWithOutcome(target, pin()),
                  maximizedWith(static_cast<std::int64_t>(row.writes.size())))
            << row.name;
        EXPECT_EQ(writes(), row.writes) << row.name;
        EXPECT_EQ(desktop.windowFrame(windowID), row.maximized) << row.name;
    }
}

TEST_F(WindowGeometryTest, MaximizeRefusesWithoutADisplayOrAWindowServerEntryAndWritesNothing) {
    // With no display configured there is no work area, and maximize has to stop before it
    // compares or writes anything.
    desktop.displays()->configure({});
    desktop.clearCallLog();
    DesktopActionFailure failure = failureOf([&] { service.maximizeWindowActionResult(target, pin()); });
    EXPECT_EQ(failure.message(), "Command failed: No display is available for window maximize");
    EXPECT_EQ(failure.hint(), "List the application's windows again (`windows`) and retry with the target it gives.");
    EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_TRUE(writes().empty());

    // A display is put back so that the second half gets past the work area and reaches the lookup
    // behind it.
    desktop.displays()->configure({Display{.id = 1, .bounds = Rect(0, 0, 1440, 900)}});
    const WindowMutationIdentity identity = pin();
    // The window server loses the window once the validations and the listing have read it, just
    // before maximize looks the window up there itself.
    std::atomic<int> reads = 0;
    windowList->setAfterRead([&] {
        // The fifth read is tied to how often the maximize path reads the list before its own
        // lookup. Adding or removing a read there moves the moment of the loss, and this number
        // has to move with it.
        if (++reads == 5)
            desktop.setWindowListAvailable(false);
    });
    desktop.clearCallLog();
    // Uses the receipt pinned before the hook was set, since pinning here would use up some of the
    // counted reads.
    failure = failureOf([&] { service.maximizeWindowActionResult(target, identity); });
    windowList->setAfterRead(nullptr);
    EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(failure.message(), "Window not found: windowId " + std::to_string(windowID));
    EXPECT_TRUE(writes().empty());
    // Only the list entry went away; the window itself must still be where it was.
    EXPECT_EQ(desktop.windowFrame(windowID), kFrame);
}

// A window that cannot grow to the work area is moved, then left dispatched but unverified at the
// shared deadline; no other frame is tried.
TEST(WindowMaximizeLimits, AWindowThatCannotGrowEndsDispatchedUnverifiedNamingMaximize) {
    Desktop desktop;
    const platform::ScopedBackends scoped(desktop.backends());
    // The visible area starts 25 points down and is 900 - 25 = 875 high, which is the rectangle
    // maximize asks for.
    desktop.displays()->configure({platform::sim::SimDisplays::Configuration{
        .id = 1, .bounds = Rect(0, 0, 1440, 900), .visibleBounds = Rect(0, 25, 1440, 875)}});
    Desktop::WindowSpec window;
    window.name = "fixed";
    window.title = "Fixed";
    window.frame = kFrame;
    // Both limits are below the 1440 by 875 of the work area, so the size can never be reached.
    window.maxSize = platform::Size{700, 500};
    const std::int32_t owner = desktop.launch(Desktop::AppSpec{.name = "Viewer", .windows = {window}});
    const std::uint32_t id = *desktop.windowID(owner, "fixed");
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    // No wait timing is set here, so the service's own timing decides when the shared deadline is
    // reached.
    WindowManagementService service{std::make_shared<testing::FakeWindowApplications>(),
                                    std::make_shared<NoopAutomationFeedbackClient>(), coordinator};
    try {
        service.maximizeWindow(WindowTarget::windowId(id),
                               *SystemIdentityResolver::windowMutationIdentity(id));
        // Reached only when maximize returns normally; the checks sit in the handler and would
        // otherwise be skipped without notice.
        ADD_FAILURE() << "maximized";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome(), DesktopActionOutcome::dispatchedUnverified(
                                         DesktopActionOutcome::Route::local, kValueDelivery,
                                         DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                         DesktopActionOutcome::DispatchUnitCount::make(2)));
        EXPECT_EQ(failure.message(),
                  "The maximize window request was accepted, but its exact result could not be verified");
        EXPECT_EQ(failure.causeDescription(),
                  "Command failed: Window " + std::to_string(id) +
                      " did not reach verified requested bounds (0.0, 25.0, 1440.0, 875.0)");
    }
    // The window reached the new origin and grew to its own limit of 700 by 500.
    EXPECT_EQ(desktop.windowFrame(id), Rect(0, 25, 700, 500));
}

// The demo scene: Viewer's "Scratch" (202) at (760, 200, 560, 400) on a 1440 by 900 display
// whose menu bar takes the top 25 points.
TEST(WindowMaximizeDemoScene, ScratchFillsTheWorkAreaOnceAndIsThenLeftAsItIs) {
    Desktop desktop;
    const platform::ScopedBackends scoped(desktop.backends());
    (void)platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    WindowManagementService service{std::make_shared<testing::FakeWindowApplications>(),
                                    std::make_shared<NoopAutomationFeedbackClient>(), coordinator};
    const WindowTarget scratch = WindowTarget::windowId(202);
    // Stops at once if the scene file no longer matches, as the two writes expected next depend on
    // this frame.
    ASSERT_EQ(desktop.windowFrame(202), Rect(760, 200, 560, 400));

    // The origin changes from (760, 200) to (0, 25) and the size from 560 by 400 to 1440 by 875,
    // hence two units.
    EXPECT_EQ(
        service.maximizeWindowWithOutcome(scratch, *SystemIdentityResolver::windowMutationIdentity(202)),
        maximizedWith(2));
    EXPECT_EQ(desktop.windowFrame(202), Rect(0, 25, 1440, 875));

    desktop.clearCallLog();
    // A new receipt is taken, with the maximized frame. The window now equals the work area, so
    // maximize returns before the write path.
    EXPECT_EQ(
        service.maximizeWindowWithOutcome(scratch, *SystemIdentityResolver::windowMutationIdentity(202)),
        kMaximizedUnchanged);
    // Other logged calls are allowed, since the service has to look at the window; only a write
    // would break the promise of no change.
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.function, "setAttributeValue") << call.detail;
}

} // namespace
} // namespace tovik::automation
