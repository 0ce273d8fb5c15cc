/*
 * These tests run the modifier-click sequence against a scripted desktop and check what it
 * reports, what it dispatched and in which order. ScriptedModifierClickDesktop holds the state and
 * hands out dependencies that read or change it, while its focus operations go through the guards
 * stage by stage. A test arranges the desktop, or hooks a change into the middle of a run,
 * executes a request on the main actor through the fixture, then compares the result or failure
 * with the log of calls and the final state. The last fixture enters the focus restoration
 * directly, with no prior window, so that the application activation path runs.
 */
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/ForegroundModifierClickExecutor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/InputDrivers/ForegroundModifierClickError.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusDispatchAccounting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Reaches the application-level restoration, which the executor never takes itself because it
// always captures a prior focused window.
struct ForegroundModifierClickExecutorTestAccess {
    // The sequence is the caller's own object, so a test can still read what was recorded as
    // dispatched after the restoration has thrown.
    static SharedDesktopRestorationStatus
    restoreFocusIfOwned(ForegroundModifierClickExecutor& executor,
                        const ForegroundModifierClickExecutor::ModifierClickFocusRestorationContext& context,
                        DesktopActionSequenceAccumulator& sequence) {
        return executor.restoreFocusIfOwned(context, sequence);
    }
};

namespace {

using Executor = ForegroundModifierClickExecutor;
using Outcome = DesktopActionOutcome;
using Status = SharedDesktopRestorationStatus;
using Stage = FocusDispatchStage;
using platform::Point;
using platform::Rect;

// Notes is in front when a run starts, Viewer owns the click's target, and Mail plays the third
// application that takes over midway. An identity pairs the process id with a start value, so two
// generations of one process id compare as different.
const ApplicationProcessIdentity notesProcess{11, 1000};
const ApplicationProcessIdentity viewerProcess{22, 2000};
const ApplicationProcessIdentity mailProcess{33, 3000};

// The bounds go in twice, as the captured bounds in the identity and as the window's own bounds,
// so the two agree. The test for contradicting bounds changes just one of them.
UIAutomationTarget::ExactWindow exactWindow(std::int64_t id, const ApplicationProcessIdentity& owner,
                                            Rect bounds) {
    return UIAutomationTarget::ExactWindow(
        WindowMutationIdentity{id, owner.processIdentifier, owner.processStartIdentity, bounds, false},
        bounds, std::nullopt);
}

// Scratch is the click target. Its bounds span x from 760 to 1320 and y from 200 to 600, the
// numbers that the edge cases further down are built from.
const UIAutomationTarget::ExactWindow untitled = exactWindow(101, notesProcess, Rect{100, 100, 400, 300});
const UIAutomationTarget::ExactWindow scratch = exactWindow(202, viewerProcess, Rect{760, 200, 560, 400});
const UIAutomationTarget::ExactWindow inbox = exactWindow(303, mailProcess, Rect{0, 25, 300, 300});

// One scripted desktop: a frontmost process, its focused window, the cursor and the session's
// counters, with the focus operations running their stages through the guards the way the
// window focus service does.
struct ScriptedModifierClickDesktop {
    // The defaults describe a desktop on which the default request succeeds from start to end. A
    // test changes one thing in them, so a different result can be traced to that change.
    std::optional<ApplicationProcessIdentity> frontmost = notesProcess;
    std::optional<UIAutomationTarget::ExactWindow> focused = untitled;
    // The window an activated application shows focused.
    std::map<std::int32_t, UIAutomationTarget::ExactWindow> keyWindows{
        {11, untitled}, {22, scratch}, {33, inbox}};
    // This lies outside Scratch and away from the default click point (900, 300), so a restored
    // cursor can't be confused with one that stayed where the click put it.
    std::optional<Point> cursor = Point{50, 50};
    // Tests imitate the user's input by raising a single counter of this token. Cursor restoration
    // below compares the whole token for equality, so a change in one counter is enough to make it
    // give way.
    SharedInputActivityToken token = [] {
        SharedInputActivityToken value;
        value.tracksActivity = true;
        value.keyDown = 7;
        return value;
    }();
    // One answer serves for whichever window is validated. Set false before the run it makes the
    // receipt stale; set false by a hook after the focus it makes the window change under the
    // click.
    bool windowValid = true;
    // The row and the receiver both name process 22 and window 202, with Scratch's bounds, so the
    // final pointer route check passes until a test alters one of the fields.
    std::optional<BackgroundInputDriver::MouseWindowRouteCandidate> row =
        BackgroundInputDriver::MouseWindowRouteCandidate{202, 22, 0, Rect{760, 200, 560, 400}, 1.0, true};
    std::optional<BackgroundInputDriver::PointerReceiverIdentity> receiver =
        BackgroundInputDriver::PointerReceiverIdentity{22, 202, 22};

    // Focusing, restoring, activating, preparing, clicking and the route lookup are logged. Reads
    // of the front process, focused window, cursor, token and receiver are not, nor is window
    // validation, so the expected lists don't depend on how often the executor looks.
    std::vector<std::string> calls;
    // Run before the first stage of the n-th focus operation (0 = the target's).
    std::map<int, std::function<void()>> beforeFocus;
    // Run after a focus operation returned.
    std::map<int, std::function<void()>> afterFocus;
    // This runs before the click moves the cursor and advances the token. A counter raised here is
    // therefore still one ahead of the click's own effect when the restorations compare it.
    std::function<void()> duringClick;
    // When set, this replaces the click's effect as well as its result: the cursor and the token
    // stay as they were.
    std::function<Outcome()> clickResult;
    // Empty by default, and calling an empty std::function throws. The full sequence restores
    // through the prior window and doesn't get here, but a test that restores an application has
    // to set it first.
    std::function<bool(const ApplicationProcessIdentity&, const std::shared_ptr<FocusDispatchGuard>&)>
        activate;
    // Target focus and window restoration share this counter, so in one run the target is
    // operation 0 and the restoration 1. It goes back to zero only when the whole desktop is
    // replaced.
    int focusCount = 0;

    // Activation, then the raise, each checked, accepted and completed; the mapping the facade
    // applies to the two "already satisfied" signals.
    Outcome runFocus(const UIAutomationTarget::ExactWindow& window,
                     const std::shared_ptr<FocusDispatchGuard>& guard) {
        const int index = focusCount++;
        calls.push_back("focus " + std::to_string(window.identity().windowID));
        // The hook runs before the first ownership check, so the guard sees the change while
        // nothing has been dispatched yet.
        if (beforeFocus.count(index) != 0)
            beforeFocus[index]();
        DesktopActionSequenceAccumulator steps;
        const Outcome::Delivery native{Outcome::Delivery::Mechanism::nativeFramework,
                                       Outcome::Delivery::Mode::foreground};
        // The inner try translates the guard's signals. The outer one makes the after-focus hook
        // run for a failed operation too, and then passes the failure on unchanged.
        try {
            try {
                const ApplicationProcessIdentity owner = window.identity().processIdentity();
                // If the owner is already in front, the activation stage is skipped and no unit is
                // recorded for it. The raise check below then becomes the first check of the
                // operation.
                if (frontmost != owner) {
                    // Ownership has to be checked before the desktop is changed. A refusal here
                    // leaves the front process and focused window untouched and the recorded steps
                    // empty.
                    guard->validateOwnership(Stage::applicationActivation);
                    frontmost = owner;
                    focused = keyWindows.at(owner.processIdentifier);
                    // The step and the acceptance flag are set before completion, because
                    // completion can throw when the activation led to an unexpected state. The
                    // guard then already knows that an activation went out.
                    FocusDispatchAccounting::recordStep(steps, FocusDispatchRecord::accepted(native));
                    guard->acceptedApplicationActivationDispatch = true;
                    guard->acceptedDispatch(Stage::applicationActivation);
                    guard->completeDispatch(Stage::applicationActivation);
                }
                // In the default run, activating Viewer already shows Scratch, so this check
                // signals that the target is satisfied and the raise is neither performed nor
                // recorded. The operation then counts one unit, not two. The raise goes through
                // when the activation brought up another window of the same application.
                guard->validateOwnership(Stage::raiseWindow);
                focused = window;
                FocusDispatchAccounting::recordStep(steps, FocusDispatchRecord::accepted(native));
                guard->completeDispatch(Stage::raiseWindow);
            } catch (const ForegroundModifierClickError& error) {
                // A satisfied restoration means two things. With nothing dispatched, the prior
                // state came back by itself and the restoration was unnecessary. After an
                // activation was recorded, it means the activation was enough, and the operation
                // ends as a normal success.
                if (error.kind() == ForegroundModifierClickError::Case::focusRestorationSatisfied &&
                    !steps.mutationDisposition().mutationDispatched())
                    throw ForegroundModifierClickError::focusRestorationBecameUnnecessary();
                // The loss carries the outcome of the steps so far, so an activation that preceded
                // it isn't left out of the accounting.
                if (error.kind() == ForegroundModifierClickError::Case::focusRestorationOwnershipLost)
                    throw FocusRestorationOwnershipLoss(steps.successResolution().outcome);
                // The two satisfied signals end the operation early as a success. Other kinds,
                // such as a changed foreground before dispatch, leave as the errors they are.
                if (error.kind() != ForegroundModifierClickError::Case::focusTargetSatisfied &&
                    error.kind() != ForegroundModifierClickError::Case::focusRestorationSatisfied)
                    throw;
            }
        } catch (...) {
            if (afterFocus.count(index) != 0)
                afterFocus[index]();
            throw;
        }
        // A change made here falls between the end of the focus operation and the executor's next
        // look at the desktop. That is the gap in which the tests inject a keystroke or invalidate
        // the window.
        if (afterFocus.count(index) != 0)
            afterFocus[index]();
        return FocusDispatchAccounting::verifiedFocusOutcome(steps.successResolution());
    }

    // The callbacks hold a pointer to this object and read its fields when they are called.
    // Changes made after this call are still seen, and assigning a fresh desktop to the same
    // variable keeps existing callbacks valid. The object has to outlive the executor that uses
    // them.
    Executor::Dependencies dependencies() {
        Executor::Dependencies deps;
        deps.focusExactWindow = [this](const auto& window, const auto& guard) {
            return runFocus(window, guard);
        };
        // The cancellation check comes first and throws if the calling task was cancelled. A
        // restoration after a cancelled request can therefore succeed only if the executor shields
        // it from that cancellation.
        deps.restoreExactWindow = [this](const auto& window, const auto& guard) {
            platform::checkCancellation();
            calls.push_back("restore");
            return runFocus(window, guard);
        };
        deps.currentFrontmostIdentity = [this] { return frontmost; };
        deps.currentFocusedExactWindow = [this] { return focused; };
        deps.activate = [this](const auto& identity, const auto& guard) {
            calls.push_back("activate " + std::to_string(identity.processIdentifier));
            return activate(identity, guard);
        };
        deps.currentCursorLocation = [this] { return cursor; };
        deps.moveCursor = [this](Point to) { cursor = to; };
        deps.sharedInputActivityToken = [this] { return token; };
        // The cursor goes back only if the session shows exactly the expected token and the cursor
        // is still where the click left it. The move itself raises the moved counter, as a posted
        // event would, so the focus restoration that follows has to expect a token one move
        // further on than the click's.
        deps.restoreCursor = [this](Point original, Point lastWritten,
                                    const SharedInputActivityToken& expected) {
            calls.push_back("restore cursor");
            if (token != expected || cursor != lastWritten)
                return Status::preservedNewerState;
            cursor = original;
            token.moved += 1;
            return Status::restored;
        };
        // Preparing and clicking are logged separately: "prepare" when the events are built,
        // "click" when the returned callable runs. The expected order can thus show that
        // preparation came before the focus. The arguments are captured by value because the
        // callable outlives this call.
        deps.prepareClick = [this](Point point, ClickType clickType,
                                   const std::vector<PointerModifier>& modifiers) {
            calls.push_back("prepare");
            return Executor::PreparedClick([this, point, clickType,
                                            modifiers](const platform::cg::InputGate::Proof&) {
                calls.push_back("click");
                if (duringClick)
                    duringClick();
                if (clickResult)
                    return clickResult();
                // The cursor and the token move together, to what this click type and these
                // modifiers leave behind. If the token didn't follow the click's own events, they
                // would look like newer input and both restorations would give way.
                cursor = point;
                token = token.afterModifierClick(clickType, modifiers);
                return Outcome::dispatchedUnverified(
                    Outcome::Route::local,
                    Outcome::Delivery{Outcome::Delivery::Mechanism::globalEvents,
                                      Outcome::Delivery::Mode::foreground},
                    Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                    Outcome::DispatchUnitCount::one());
            });
        };
        deps.validateExactWindow = [this](const WindowMutationIdentity&, const Rect&) { return windowValid; };
        deps.exactWindowRouteAtPoint = [this](Point, std::uint32_t windowID) {
            calls.push_back("route " + std::to_string(windowID));
            return row;
        };
        deps.pointerReceiverAtPoint = [this](Point) { return receiver; };
        return deps;
    }
};

// By default a double click with Command and Shift at (900, 300), which is 140 points right of
// Scratch's left edge and 100 below its top. Tests override only the arguments they are about.
ForegroundModifierClickRequest
clickRequest(Point point = Point{900, 300}, ClickType clickType = ClickType::double_,
             std::vector<PointerModifier> modifiers = {PointerModifier::command, PointerModifier::shift}) {
    return ForegroundModifierClickRequest{point, clickType,          std::move(modifiers),
                                          "S",   scratch.identity(), scratch.bounds()};
}

class ForegroundModifierClickExecutorTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the directory exists before the
    // lane coordinator uses it and goes away after it.
    platform::testing::TempDir lanesDirectory;
    DesktopOperationLaneCoordinator lanes{lanesDirectory.path(".tovik")};
    ScriptedModifierClickDesktop desktop;

    // The executor is bound to the main thread, hence the hop to the main actor. It is built anew
    // for each call while the desktop stays, so effects remain visible to the checks afterwards.
    UIAutomationActionResult<ForegroundModifierClickResult>
    execute(const ForegroundModifierClickRequest& request) {
        Executor executor(lanes, desktop.dependencies());
        return platform::MainActor::run([&] { return executor.execute(request); });
    }

    // Only a DesktopActionFailure is caught; another exception type passes through and fails the
    // test by itself.
    DesktopActionFailure executeFailing(const ForegroundModifierClickRequest& request) {
        try {
            (void)execute(request);
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        // FAIL returns without a value and works only in void functions, so the failure is added
        // here and a refusal is returned merely to satisfy the return type.
        ADD_FAILURE() << "the click succeeded";
        return DesktopActionFailure::preDispatchRefusal(Outcome::Route::local,
                                                        Outcome::RefusalReason::invalidRequest, "none",
                                                        std::nullopt, std::nullopt, std::nullopt);
    }
};

TEST_F(ForegroundModifierClickExecutorTest, ClicksInFrontThenRestoresTheCursorAndThePriorWindow) {
    const auto result = execute(clickRequest());

    EXPECT_EQ(result.payload.cursorRestoration, Status::restored);
    EXPECT_EQ(result.payload.focusRestoration, Status::restored);
    // The cursor is restored before the window. "restore" comes from the restoration callback and
    // "focus 101" from the focus operation it runs, so the two entries describe one restoration.
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"prepare", "focus 202", "route 202", "click",
                                                       "restore cursor", "restore", "focus 101"}));
    EXPECT_EQ(desktop.focused, untitled);
    EXPECT_EQ(desktop.frontmost, notesProcess);
    EXPECT_EQ(desktop.cursor, (Point{50, 50}));
    // Four units are expected because each activation already shows the right window, so neither
    // focus operation has to raise one: activation, click, cursor move, activation back.
    ASSERT_TRUE(result.outcome);
    EXPECT_TRUE(result.outcome->dispatchState().mutationDispatched());
    EXPECT_FALSE(result.outcome->isConfirmed()) << "the click's effect is never read back";
    // One activation each way, the click and the cursor move.
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(4));
    ASSERT_TRUE(result.targetIdentity);
    EXPECT_EQ(result.targetIdentity->exactWindow(), scratch);
}

TEST_F(ForegroundModifierClickExecutorTest, RequestsThatCannotBeClickedAreRefusedBeforeAnythingIsPrepared) {
    struct Row {
        std::string name;
        ForegroundModifierClickRequest request;
        bool windowValid;
        Outcome::RefusalReason reason;
        std::string message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only the number in the identity changes while owner and bounds stay valid, so the refusal
    // can come from the id alone.
    auto withWindowID = [](std::int64_t id) {
        ForegroundModifierClickRequest request = clickRequest();
        request.windowIdentity.windowID = id;
        return request;
    };
    const std::string outside = "Modifier-click point must be finite and inside the exact target window.";
    const std::string unique = "Modifier-click requires one or more unique modifiers.";
    const std::string contextual =
        "Modifier-click does not support contextual right- or Control-click restoration.";
    const std::string stale = "Modifier-click exact-window receipt is stale.";
    // The far edges are exclusive: 760 + 560 = 1320 and 200 + 400 = 600 are already outside.
    // Window ids need a range check before they are narrowed to 32 bits, since 4294967296 would
    // wrap to 0 and 5000000000 to 705032704, which could be another window's id. The long-press
    // and right-click rows keep the default modifiers, so that the modifier check passes and the
    // click type is what gets refused.
    const std::vector<Row> rows{
        {"right edge", clickRequest(Point{1320, 300}), true, Outcome::RefusalReason::invalidRequest, outside},
        {"bottom edge", clickRequest(Point{900, 600}), true, Outcome::RefusalReason::invalidRequest, outside},
        {"NaN", clickRequest(Point{nan, 300}), true, Outcome::RefusalReason::invalidRequest, outside},
        {"infinite", clickRequest(Point{900, std::numeric_limits<double>::infinity()}), true,
         Outcome::RefusalReason::invalidRequest, outside},
        {"no modifier", clickRequest(Point{900, 300}, ClickType::single, {}), true,
         Outcome::RefusalReason::invalidRequest, unique},
        {"command twice",
         clickRequest(Point{900, 300}, ClickType::single,
                      {PointerModifier::command, PointerModifier::command}),
         true, Outcome::RefusalReason::invalidRequest, unique},
        {"long press", clickRequest(Point{900, 300}, ClickType::longPress), true,
         Outcome::RefusalReason::operationUnsupported, "Modifier-click does not support long press."},
        {"right click", clickRequest(Point{900, 300}, ClickType::right), true,
         Outcome::RefusalReason::operationUnsupported, contextual},
        {"control",
         clickRequest(Point{900, 300}, ClickType::single, {PointerModifier::shift, PointerModifier::control}),
         true, Outcome::RefusalReason::operationUnsupported, contextual},
        {"stale window", clickRequest(), false, Outcome::RefusalReason::targetUnavailable, stale},
        {"window id beyond 32 bits", withWindowID(5'000'000'000), true,
         Outcome::RefusalReason::targetUnavailable, stale},
        {"window id 4294967296", withWindowID(4'294'967'296), true, Outcome::RefusalReason::targetUnavailable,
         stale},
        {"window id 0", withWindowID(0), true, Outcome::RefusalReason::targetUnavailable, stale},
        {"negative window id", withWindowID(-202), true, Outcome::RefusalReason::targetUnavailable, stale},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop = ScriptedModifierClickDesktop{};
        desktop.windowValid = row.windowValid;
        const DesktopActionFailure failure = executeFailing(row.request);
        EXPECT_EQ(failure.message(), row.message);
        EXPECT_EQ(failure.outcome().refusalReason(), row.reason);
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
        // Not even "prepare" may be logged, so these checks come before any event is built. The
        // streamed text is evaluated only when the expectation fails, which is why front() isn't
        // reached on an empty list.
        EXPECT_TRUE(desktop.calls.empty()) << desktop.calls.front();
    }
    // The counterpart to the refusals: these click types, with a single modifier, go through the
    // whole sequence including the focus restoration. Double is covered by the default request.
    for (const ClickType accepted : {ClickType::single, ClickType::middle, ClickType::triple}) {
        desktop = ScriptedModifierClickDesktop{};
        EXPECT_EQ(execute(clickRequest(Point{900, 300}, accepted, {PointerModifier::option}))
                      .payload.focusRestoration,
                  Status::restored);
    }
}

TEST_F(ForegroundModifierClickExecutorTest, CapturedBoundsThatContradictTheWindowBoundsAreStale) {
    ForegroundModifierClickRequest request = clickRequest();
    // The height is 401 here and 400 in the window bounds. A difference of one point in one edge
    // is enough to make the receipt contradict itself.
    request.windowIdentity.capturedBounds = Rect{760, 200, 560, 401};
    try {
        (void)execute(request);
        FAIL() << "accepted";
    } catch (const TovikError& error) {
        // This one arrives as a TovikError and not as a DesktopActionFailure, so the test calls
        // execute directly instead of the helper for failures.
        EXPECT_EQ(error, TovikError::snapshotStale(
                             "Exact-window receipt bounds do not match the captured window identity"));
    }
    EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(ForegroundModifierClickExecutorTest, PreparationAndCaptureFailuresAreRefusalsBeforeFocus) {
    struct Row {
        std::string name;
        std::function<void(ScriptedModifierClickDesktop&, Executor::Dependencies&)> arrange;
        Outcome::RefusalReason reason;
        std::string message;
        std::optional<std::string> hint;
        std::optional<std::string> cause;
    };
    const std::string prepare =
        "Modifier-click could not prepare its event sequence before foreground setup.";
    const std::string grant = "Grant Event Synthesizing permission or inspect the runtime before retrying.";
    // The reason, hint and cause depend on what went wrong. A denied permission keeps its own
    // reason, while other preparation errors become unsupported operations, and a foreign error
    // loses the advice to grant the permission. Failures to capture the prior state have no
    // underlying cause. Held keys are kept in two words, so a key in the high word must block the
    // click just as one in the low word does.
    const std::vector<Row> rows{
        {"no event permission",
         [](auto&, auto& deps) {
             deps.prepareClick = [](auto, auto, const auto&) -> Executor::PreparedClick {
                 throw TovikError::permissionDeniedEventSynthesizing();
             };
         },
         Outcome::RefusalReason::permissionDenied, prepare, grant,
         TovikError::permissionDeniedEventSynthesizing().localizedDescription()},
        {"no event source",
         [](auto&, auto& deps) {
             deps.prepareClick = [](auto, auto, const auto&) -> Executor::PreparedClick {
                 throw TovikError::serviceUnavailable("no source");
             };
         },
         Outcome::RefusalReason::operationUnsupported, prepare, grant,
         TovikError::serviceUnavailable("no source").localizedDescription()},
        {"foreign error",
         [](auto&, auto& deps) {
             // A cancellation is used as an error outside the TovikError family. It must be
             // wrapped as a refusal here and not escape as a bare cancellation.
             deps.prepareClick = [](auto, auto, const auto&) -> Executor::PreparedClick {
                 throw platform::CancellationError();
             };
         },
         Outcome::RefusalReason::operationUnsupported, prepare, "Inspect the runtime before retrying.",
         platform::CancellationError().localizedDescription()},
        {"no frontmost", [](auto& d, auto&) { d.frontmost.reset(); },
         Outcome::RefusalReason::targetUnavailable,
         "Modifier-click could not capture the prior foreground application for restoration.", std::nullopt,
         std::nullopt},
        {"no focused window", [](auto& d, auto&) { d.focused.reset(); },
         Outcome::RefusalReason::targetUnavailable,
         "Modifier-click could not capture the exact prior focused window for restoration.", std::nullopt,
         std::nullopt},
        {"no cursor", [](auto& d, auto&) { d.cursor.reset(); }, Outcome::RefusalReason::targetUnavailable,
         "Modifier-click could not capture the physical cursor for restoration.", std::nullopt, std::nullopt},
        {"key held", [](auto& d, auto&) { d.token.heldKeysLow = 1u << 6; },
         Outcome::RefusalReason::targetUnavailable,
         "Modifier-click requires every autorepeating key or held mouse button to be released before focus.",
         "Release held input and retry from a fresh observation.", std::nullopt},
        {"high key held", [](auto& d, auto&) { d.token.heldKeysHigh = 1; },
         Outcome::RefusalReason::targetUnavailable,
         "Modifier-click requires every autorepeating key or held mouse button to be released before focus.",
         "Release held input and retry from a fresh observation.", std::nullopt},
        {"button held", [](auto& d, auto&) { d.token.heldMouseButtons = 1; },
         Outcome::RefusalReason::targetUnavailable,
         "Modifier-click requires every autorepeating key or held mouse button to be released before focus.",
         "Release held input and retry from a fresh observation.", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop = ScriptedModifierClickDesktop{};
        // A row may alter the desktop or replace a callback, so it receives both. The executor has
        // to be built after that, because it is given its own Dependencies value.
        Executor::Dependencies deps = desktop.dependencies();
        row.arrange(desktop, deps);
        Executor executor(lanes, deps);
        try {
            platform::MainActor::run([&] { (void)executor.execute(clickRequest()); });
            ADD_FAILURE() << "accepted";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), row.message);
            EXPECT_EQ(failure.outcome().refusalReason(), row.reason);
            EXPECT_EQ(failure.hint(), row.hint);
            EXPECT_EQ(failure.causeDescription(), row.cause);
        }
        // rfind with position 0 matches only at the start, so this tests for the prefix "focus".
        // "prepare" may appear, since the prior state is captured after the events are built.
        for (const std::string& call : desktop.calls)
            EXPECT_EQ(call.rfind("focus", 0), std::string::npos) << call;
    }
}

TEST_F(ForegroundModifierClickExecutorTest, InputAfterADispatchedFocusStopsTheClickAndRestoresNothing) {
    // The keystroke arrives after the activation has gone out. The failure must therefore be
    // indeterminate and count that one unit, and nothing is put back because the user may already
    // be working with the new foreground.
    desktop.afterFocus[0] = [this] { desktop.token.keyDown += 1; };
    const DesktopActionFailure failure = executeFailing(clickRequest());

    EXPECT_EQ(failure.message(), "Modifier-click failed after foreground setup began.");
    EXPECT_EQ(failure.hint(), "Observe the exact target before deciding whether to retry.");
    EXPECT_EQ(failure.causeDescription(),
              "Modifier-click detected newer shared input while focusing its target.");
    EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"prepare", "focus 202"}));
}

TEST_F(ForegroundModifierClickExecutorTest, InputWhileTheTargetWasAlreadyInFrontIsAPlainRefusal) {
    desktop.frontmost = viewerProcess;
    desktop.focused = scratch;
    // The same keystroke as in the test above, but no activation was needed. With nothing
    // dispatched, the error stays a refusal with its own message instead of becoming the cause of
    // a failure after setup.
    desktop.afterFocus[0] = [this] { desktop.token.keyDown += 1; };
    const DesktopActionFailure failure = executeFailing(clickRequest());

    EXPECT_EQ(failure.message(), "Modifier-click detected newer shared input while focusing its target.");
    EXPECT_EQ(failure.hint(), "Observe the shared desktop before deciding whether to retry.");
    EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"prepare", "focus 202"}));
}

TEST_F(ForegroundModifierClickExecutorTest,
       ATargetThatWasAlreadyFocusedNeedsNoFocusDispatchAndNoRestoration) {
    // The focus operation is still called and logged, but its raise check finds the target
    // satisfied. With no focus unit in either direction, only the click and the cursor move are
    // counted.
    desktop.frontmost = viewerProcess;
    desktop.focused = scratch;
    const auto result = execute(clickRequest());

    EXPECT_EQ(result.payload.cursorRestoration, Status::restored);
    EXPECT_EQ(result.payload.focusRestoration, Status::notNeeded);
    EXPECT_EQ(desktop.calls,
              (std::vector<std::string>{"prepare", "focus 202", "route 202", "click", "restore cursor"}));
    // The click and the cursor move only.
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
}

TEST_F(ForegroundModifierClickExecutorTest, AUserMoveAfterTheClickIsPreservedAndTheClickStillSucceeds) {
    // The extra move makes the token one move ahead of what the click alone explains. The cursor
    // callback is asked and declines, and the focus restoration then isn't attempted, so "restore
    // cursor" is the last call. Preserving newer state is a normal result, not a failure.
    desktop.duringClick = [this] { desktop.token.moved += 1; };
    const auto result = execute(clickRequest());

    EXPECT_EQ(result.payload.cursorRestoration, Status::preservedNewerState);
    EXPECT_EQ(result.payload.focusRestoration, Status::preservedNewerState);
    EXPECT_EQ(desktop.focused, scratch) << "focus was left where the click put it";
    EXPECT_EQ(desktop.calls.back(), "restore cursor");
}

TEST_F(ForegroundModifierClickExecutorTest, ABarrierFailureIsIndeterminateWithOneMoreUnitAndRestoresNothing) {
    // The click throws with one unit of its own, and the activation before it adds another, which
    // gives the two expected below. Since it isn't known what reached the session, neither the
    // cursor nor the focus is restored.
    desktop.clickResult = []() -> Outcome {
        throw ModifierClickDispatchBarrierFailure(DesktopActionFailure::indeterminate(
            Outcome::Route::local,
            Outcome::Delivery{Outcome::Delivery::Mechanism::globalEvents,
                              Outcome::Delivery::Mode::foreground},
            Outcome::IndeterminateEvidence::completionUnknown, Outcome::DispatchUnitCount::one(),
            "Modifier-click mouse-up or modifier key-up delivery did not reach the session.",
            "Inspect the shared desktop state before taking another input action.", std::nullopt));
    };
    const DesktopActionFailure failure = executeFailing(clickRequest());

    EXPECT_EQ(failure.message(), "Modifier-click failed after foreground setup began.");
    EXPECT_EQ(failure.causeDescription(),
              "Modifier-click mouse-up or modifier key-up delivery did not reach the session.");
    EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
    EXPECT_EQ(desktop.calls.back(), "click");
}

TEST_F(ForegroundModifierClickExecutorTest, AChangedRouteOrReceiverStopsTheClickWithoutRestoring) {
    struct Row {
        std::string name;
        std::function<void(ScriptedModifierClickDesktop&)> arrange;
        std::string cause;
    };
    // The exact target is compared field by field, so a different owner, a shift of one point or a
    // neighbouring window id each stop the click. The window is invalidated only after the focus;
    // if it were invalid from the start, the request would be refused as stale before preparation
    // and this check wouldn't be reached.
    const std::vector<Row> rows{
        {"no row", [](auto& d) { d.row.reset(); },
         "Modifier-click exact target has no provable on-screen WindowServer row."},
        {"no receiver", [](auto& d) { d.receiver.reset(); },
         "Modifier-click point has no provable Accessibility receiver."},
        {"window changed", [](auto& d) { d.afterFocus[0] = [&d] { d.windowValid = false; }; },
         "Modifier-click could not confirm the exact foreground window."},
        {"other owner", [](auto& d) { d.row->processIdentifier = 99; },
         "Modifier-click exact target or Accessibility receiver changed before dispatch."},
        {"moved row", [](auto& d) { d.row->bounds.origin.x += 1; },
         "Modifier-click exact target or Accessibility receiver changed before dispatch."},
        {"other receiver window", [](auto& d) { d.receiver->windowID = 203; },
         "Modifier-click exact target or Accessibility receiver changed before dispatch."},
        {"receiver of another process", [](auto& d) { d.receiver->processIdentifier = 11; },
         "Modifier-click exact target or Accessibility receiver changed before dispatch."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop = ScriptedModifierClickDesktop{};
        row.arrange(desktop);
        const DesktopActionFailure failure = executeFailing(clickRequest());
        EXPECT_EQ(failure.causeDescription(), row.cause);
        EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched()) << "the focus dispatched";
        for (const std::string& call : desktop.calls)
            EXPECT_NE(call, "click");
    }
}

TEST_F(ForegroundModifierClickExecutorTest, TheTargetGuardStopsFocusOverNewerState) {
    struct Row {
        std::string name;
        std::function<void(ScriptedModifierClickDesktop&)> arrange;
        std::string message;
    };
    // The hooks change the desktop between the capture of the prior state and the first guard
    // check. In the first row the target is in front, yet not through the executor, so it isn't
    // accepted as a satisfied focus as it would be had it been there at capture. The last row has
    // an empty message and is expected to succeed.
    const std::vector<Row> rows{
        {"target brought forward by someone else",
         [](auto& d) {
             d.beforeFocus[0] = [&d] {
                 d.frontmost = viewerProcess;
                 d.focused = scratch;
             };
         },
         "Modifier-click target was focused by newer external state."},
        {"focused window of another process",
         [](auto& d) { d.beforeFocus[0] = [&d] { d.focused = scratch; }; },
         "Modifier-click prior foreground state changed before target focus dispatch."},
        {"a third application came forward",
         [](auto& d) {
             d.beforeFocus[0] = [&d] {
                 d.frontmost = mailProcess;
                 d.focused = inbox;
             };
         },
         "Modifier-click foreground ownership changed during target focus."},
        {"a key before the dispatch", [](auto& d) { d.beforeFocus[0] = [&d] { d.token.keyUp += 1; }; },
         "Modifier-click shared input changed before target focus dispatch."},
        {"activation showed another window of the target",
         [](auto& d) {
             // Window 204 belongs to Viewer as well, so the activation counts as completed
             // although the wrong window is focused. The raise then runs and brings up window 202.
             d.keyWindows.at(22) = exactWindow(204, viewerProcess, Rect{0, 25, 200, 200});
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop = ScriptedModifierClickDesktop{};
        row.arrange(desktop);
        if (row.message.empty()) {
            // The activation's completion moves the owned observation; the raise then reaches the target.
            EXPECT_EQ(execute(clickRequest()).payload.focusRestoration, Status::restored);
            continue;
        }
        // Nothing was dispatched in these rows, so the guard's message reaches the caller directly
        // and the outcome is a refusal.
        const DesktopActionFailure failure = executeFailing(clickRequest());
        EXPECT_EQ(failure.message(), row.message);
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(desktop.calls, (std::vector<std::string>{"prepare", "focus 202"})) << "nothing restored";
    }
}

TEST_F(ForegroundModifierClickExecutorTest, AnAcceptedActivationThatDidNotCompleteIsReportedAsDispatched) {
    // The activation is accepted, but the target shows a window of another process focused.
    desktop.keyWindows.at(22) = inbox;
    const DesktopActionFailure failure = executeFailing(clickRequest());

    EXPECT_EQ(failure.message(), "Modifier-click failed after foreground setup began.");
    EXPECT_EQ(failure.causeDescription(),
              "Modifier-click could not verify target-focus ownership after dispatch.");
    EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{"prepare", "focus 202"})) << "nothing restored";
    EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
}

TEST_F(ForegroundModifierClickExecutorTest, AThirdWindowFocusedAfterTheClickIsPreserved) {
    desktop.duringClick = [this] {
        // Another program, not the session's input: the counters do not move.
        desktop.frontmost = mailProcess;
        // The click then completes as usual and the token matches, so it is the observed process
        // and window that reveal the takeover, not the input counters.
        desktop.focused = inbox;
    };
    // The list is searched for the exact entry "restore"; the cursor's own entry "restore cursor"
    // is a different string and may appear.
    const auto result = execute(clickRequest());

    EXPECT_EQ(result.payload.focusRestoration, Status::preservedNewerState);
    EXPECT_EQ(desktop.focused, inbox);
    for (const std::string& call : desktop.calls)
        EXPECT_NE(call, "restore");
}

TEST_F(ForegroundModifierClickExecutorTest, ARequestCancelledDuringTheClickStillRestoresFocus) {
    platform::Latch started(1);
    // The holder exists before the task does, because the click hook needs a way to reach the task
    // that is running it.
    auto handle = std::make_shared<
        std::optional<platform::Task<UIAutomationActionResult<ForegroundModifierClickResult>>>>();
    // The task may reach the click before its handle has been stored by the test's thread. Waiting
    // on the latch, which is counted down after the assignment, keeps the hook from using an empty
    // optional. Cancelling here places the cancellation after the focus and before both
    // restorations.
    desktop.duringClick = [&] {
        started.wait();
        (*handle)->cancel();
    };
    Executor executor(lanes, desktop.dependencies());
    *handle = platform::Task<UIAutomationActionResult<ForegroundModifierClickResult>>::detached(
        [&] { return platform::MainActor::run([&] { return executor.execute(clickRequest()); }); });
    started.countDown();
    // Waiting for the value keeps the locals captured by reference alive until the task has ended.
    // It must yield a result and not a cancellation, although the window restoration starts with a
    // cancellation check.
    const auto result = (*handle)->value();

    EXPECT_TRUE((*handle)->isCancelled());
    EXPECT_EQ(result.payload.focusRestoration, Status::restored);
    EXPECT_EQ(desktop.focused, untitled);
}

TEST_F(ForegroundModifierClickExecutorTest, AFailedCursorRestorationFoldsIntoTheCleanupFailure) {
    Executor::Dependencies deps = desktop.dependencies();
    // The click itself succeeds, and only putting the cursor back fails. That still turns the call
    // into a failure, whose cause starts with the name of the cleanup step, followed by its
    // message and the underlying error.
    deps.restoreCursor = [](Point, Point, const SharedInputActivityToken&) -> Status {
        throw ForegroundModifierClickError::cursorRestorationUnverified();
    };
    Executor executor(lanes, deps);
    try {
        platform::MainActor::run([&] { (void)executor.execute(clickRequest()); });
        FAIL() << "accepted";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "Modifier-click cleanup did not fully restore the shared desktop.");
        EXPECT_EQ(failure.hint(), "Inspect the shared desktop state before taking another input action.");
        EXPECT_EQ(failure.causeDescription(),
                  "Cursor restoration: Modifier-click could not restore the physical cursor. "
                  "The physical cursor did not return to its captured location.");
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
    }
    // The two cleanups are independent here: an error from the cursor step doesn't keep the prior
    // window from being brought back.
    EXPECT_EQ(desktop.focused, untitled) << "the focus was still restored";
}

class ModifierClickApplicationRestorationTest : public ForegroundModifierClickExecutorTest {
protected:
    // Focus restoration after a click into Scratch from an application that had no focused window.
    Executor::ModifierClickFocusRestorationContext context() const {
        // The empty prior window selects the activation path. The owned focus matches what SetUp
        // puts on the desktop, and the token is read at the time of the call, so the restoration
        // starts from a state it owns and a row's callback can then disturb it.
        return Executor::ModifierClickFocusRestorationContext{
            notesProcess,  std::nullopt,
            scratch,       Executor::FocusObservation{viewerProcess, scratch},
            desktop.token, {}};
    }

    Status restore(DesktopActionSequenceAccumulator& sequence) {
        Executor executor(lanes, desktop.dependencies());
        return platform::MainActor::run([&] {
            return ForegroundModifierClickExecutorTestAccess::restoreFocusIfOwned(executor, context(),
                                                                                  sequence);
        });
    }

    void SetUp() override {
        // This is the desktop as a finished click leaves it: the target's application in front and
        // Scratch focused.
        desktop.frontmost = viewerProcess;
        desktop.focused = scratch;
    }
};

TEST_F(ModifierClickApplicationRestorationTest, ReactivatesThePriorApplication) {
    // The callback follows the guard protocol in order: check ownership, change the desktop, mark
    // the dispatch as accepted, then have it completed. Clearing the focused window matches the
    // context, in which the prior application had none.
    desktop.activate = [this](const ApplicationProcessIdentity& identity,
                              const std::shared_ptr<FocusDispatchGuard>& guard) {
        guard->validateOwnership(Stage::applicationActivation);
        desktop.frontmost = identity;
        desktop.focused.reset();
        guard->acceptedApplicationActivationDispatch = true;
        guard->acceptedDispatch(Stage::applicationActivation);
        guard->completeDispatch(Stage::applicationActivation);
        return true;
    };
    DesktopActionSequenceAccumulator sequence;
    EXPECT_EQ(restore(sequence), Status::restored);
    EXPECT_EQ(sequence.mutationDisposition(),
              DesktopActionMutationDisposition::definite(Outcome::DispatchUnitCount::one()));
}

TEST_F(ModifierClickApplicationRestorationTest, ThePriorApplicationBackByItselfNeedsNothing) {
    desktop.activate = [this](const ApplicationProcessIdentity&,
                              const std::shared_ptr<FocusDispatchGuard>& guard) {
        // The prior application comes to the front before the check, so the guard has to stop the
        // activation, and no unit is recorded. Scratch remains the focused window in this script,
        // and the result is still that nothing is needed.
        desktop.frontmost = notesProcess;
        guard->validateOwnership(Stage::applicationActivation);
        return true;
    };
    DesktopActionSequenceAccumulator sequence;
    EXPECT_EQ(restore(sequence), Status::notNeeded);
    EXPECT_FALSE(sequence.mutationDisposition().mutationDispatched());
}

TEST_F(ModifierClickApplicationRestorationTest, RejectionsLossesAndCancellation) {
    struct Row {
        std::string name;
        std::function<bool(const std::shared_ptr<FocusDispatchGuard>&)> activate;
        std::optional<Status> status;
        std::string error;
        bool dispatched;
    };
    // The guard's acceptance flag separates the outcomes, not the returned value: false without
    // the flag is a rejection before dispatch, false with it counts as dispatched. Timing matters
    // in the same way for Mail coming forward. Before the activation, the newer state is simply
    // preserved; after an accepted one, the loss is an error, because something was already sent.
    // An empty status means that an error is expected.
    const std::vector<Row> rows{
        {"rejected before dispatch", [](const auto&) { return false; }, std::nullopt,
         "Modifier-click focus restoration activation was rejected before dispatch.", false},
        {"accepted but never frontmost",
         [](const auto& guard) {
             guard->acceptedApplicationActivationDispatch = true;
             return false;
         },
         std::nullopt, "The prior foreground window or application could not be re-established.", true},
        {"a third application came forward",
         [this](const auto& guard) {
             desktop.frontmost = mailProcess;
             guard->validateOwnership(Stage::applicationActivation);
             return true;
         },
         Status::preservedNewerState, "", false},
        {"lost after an accepted activation",
         [this](const auto& guard) {
             guard->acceptedApplicationActivationDispatch = true;
             guard->acceptedDispatch(Stage::applicationActivation);
             desktop.frontmost = mailProcess;
             guard->completeDispatch(Stage::applicationActivation);
             return true;
         },
         std::nullopt, "The prior foreground window or application could not be re-established.", true},
        {"cancelled before dispatch", [](const auto&) -> bool { throw platform::CancellationError(); },
         std::nullopt, "Modifier-click focus restoration was cancelled before activation dispatch.", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Some rows leave Mail in front, so the front process is reset for each row. The focused
        // window and the token aren't changed by the rows and can stay.
        desktop.frontmost = viewerProcess;
        desktop.activate = [&row](const auto&, const auto& guard) { return row.activate(guard); };
        DesktopActionSequenceAccumulator sequence;
        try {
            // If a row expects an error and none is thrown, the returned status is compared with
            // an empty optional and the expectation fails, so no separate check for that is
            // needed.
            EXPECT_EQ(restore(sequence), row.status);
        } catch (const platform::Error& error) {
            EXPECT_FALSE(row.status);
            EXPECT_EQ(error.localizedDescription(), row.error);
        }
        // This stands after the try block and the sequence is declared before it, so the
        // accounting is checked for thrown errors as well as for returned statuses.
        EXPECT_EQ(sequence.mutationDisposition().mutationDispatched(), row.dispatched);
    }
}

} // namespace
} // namespace tovik::automation
