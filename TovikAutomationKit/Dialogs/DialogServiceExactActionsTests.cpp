// The exact dialog actions on the demo desktop: a sheet on Notes' window pressed through a prepared
// receipt, forced closed with Escape, and typed into by keys and by accessibility value. Every
// wait of the service and of its focus service runs on one manual clock that only their own
// pauses move; the lanes live in a temporary directory.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/InputGateTesting.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGateTesting.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogOperationDeadline.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {
namespace dialog_exact_actions_tests {
namespace {

using platform::Value;
using platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;

// The window that sheets are opened on and that results name as their target. Some expected
// messages spell it out as 101, so the number and those texts must change together.
constexpr std::uint32_t kNotesUntitled = 101;
// Expected delivery of a button press, which goes through an accessibility action and needs no
// foreground. The keyboard delivery below is its counterpart for Escape.
constexpr Delivery kPressDelivery{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
constexpr Delivery kKeyboard{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground};

// What a failed or cancelled call ended with.
struct ExactEnding {
    std::string message; // "cancelled" for the plain cancellation error
    // Empty when the call succeeded or was plainly cancelled, since neither of those carries a
    // failure outcome.
    std::optional<Outcome::State> state;
    // Empty when the outcome counts no dispatched units, as in a refusal that came before anything
    // was sent.
    std::optional<std::int64_t> units;
    friend bool operator==(const ExactEnding&, const ExactEnding&) = default;
};

// Turns the way a call ends into a value that can be compared in one step. Just the two error
// types below are caught, so an unexpected one escapes and fails the test instead of passing for a
// known ending.
ExactEnding endingOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DesktopActionFailure& failure) {
        const auto units = failure.outcome().dispatchState().unitCount();
        return {failure.message(), failure.outcome().state(),
                units ? std::optional<std::int64_t>(units->rawValue()) : std::nullopt};
    } catch (const platform::CancellationError&) {
        return {"cancelled", std::nullopt, std::nullopt};
    }
    return {"no error", std::nullopt, std::nullopt};
}

// A result without an outcome, or an outcome without a count, gives an empty optional. Comparing
// that with a number then fails the expectation instead of reading a missing value.
std::optional<std::int64_t> unitsOf(const DialogActionResult& result) {
    const auto units = result.outcome ? result.outcome->dispatchState().unitCount() : std::nullopt;
    return units ? std::optional<std::int64_t>(units->rawValue()) : std::nullopt;
}

// The title also serves as the node's name, so tests look a button up by the title it started
// with, even after they have retitled it.
Desktop::NodeSpec sheetButton(const std::string& title, std::optional<std::string> identifier, bool closes) {
    Desktop::NodeSpec button{
        .name = title, .role = "AXButton", .title = title, .frame = platform::Rect(10, 80, 80, 24)};
    if (identifier)
        button.attributes.emplace("AXIdentifier", Value::string(*identifier));
    // A closing button takes its sheet away when pressed. The other kind writes its title into the
    // "pressed" text that openSheet adds, so the sheet stays and the text tells which button was
    // hit.
    button.actions["AXPress"] = {
        closes ? Desktop::Effect::closeWindow()
               : Desktop::Effect::setAttribute("pressed", "AXValue", Value::string(title))};
    return button;
}

// A secure field is marked twice, by its subrole and by the flag on the node. The name is also the
// title, so a test can select the field by it.
Desktop::NodeSpec sheetField(const std::string& name, const std::string& text, bool secure = false) {
    Desktop::NodeSpec field{
        .name = name, .role = "AXTextField", .title = name, .frame = platform::Rect(10, 40, 200, 24)};
    if (secure)
        field.subrole = "AXSecureTextField";
    field.text = text;
    field.secure = secure;
    // Lists the attributes that may be written: the value and selection for background input, and
    // the focus for keyboard input.
    field.settable = {"AXValue", "AXSelectedTextRange", "AXFocused"};
    return field;
}

// Runs the service on a desktop whose time moves in advance or when a test changes "at" by hand. A
// poll therefore takes no real time, and its exact length can be asserted.
class DialogExactActions : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        // The positions follow the order of applications in the scene file: Notes first, the
        // viewer second. A scene with fewer applications throws here.
        notes = pids.at(0);
        viewer = pids.at(1);
        // Installed after the scene has been applied and before the services are created below.
        backends.emplace(desktop.backends());
        desktop.activate(notes);
        auto applications = std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>());
        DialogDiscoveryReaders readers;
        readers.now = [this] { return at; };
        readers.sleep = [this](std::chrono::nanoseconds duration) { advance(duration); };
        // A separate clock from "at", so a test can move the wall time without touching deadlines
        // or receipt ages.
        readers.wallClock = [this] { return wall; };
        // Performs the real press first, then counts it and runs the test's hook. A hook that
        // cancels or schedules the closing therefore acts once the press has gone out, and a press
        // that throws is not counted.
        readers.press = [this](const ulmark::Element& element) {
            const Outcome outcome = DialogDiscoveryReaders::defaultPress(element);
            ++presses;
            if (onPress)
                onPress();
            return outcome;
        };
        // The focus service gets the same clock and pause as the readers. With a clock of its own,
        // its waits would not move "at", and a due closing would not happen during them.
        FocusManagementService::Timing timing{
            [this] { return at; }, [this](std::chrono::nanoseconds duration) { advance(duration); }};
        // The store reads the same manual clock. Its 5 is the receipt lifetime in seconds that the
        // expiry test depends on: 5.000 s is still accepted and 5.001 s is not.
        service = testing::makeTestDialogService(
            coordinator, std::move(readers), applications,
            std::make_shared<FocusManagementService>(applications, coordinator, timing),
            std::make_shared<NoopAutomationFeedbackClient>(),
            std::make_shared<DialogPreparedActionStore>(64, 5, [this] { return at; }));
    }

    // This is the pause used by the service and the focus service. A closing that is due happens
    // here, so it takes effect at the first pause that reaches its time. Adding to "at" directly
    // skips that step.
    void advance(std::chrono::nanoseconds duration) {
        at += duration;
        if (closeAt && at >= *closeAt) {
            // Cleared before the window is closed, so one scheduled closing fires once and does
            // not hit a sheet opened later.
            closeAt.reset();
            desktop.closeWindow(sheet);
        }
    }

    // Opens a sheet on the Notes window and remembers it as the current one. A test that opens
    // several in turn closes the earlier one first, because the fixture keeps a single sheet id.
    std::uint32_t openSheet(std::vector<Desktop::NodeSpec> children) {
        Desktop::WindowSpec spec{.name = "ask", .title = "", .frame = platform::Rect(140, 120, 420, 160)};
        spec.chrome = false;
        spec.children = std::move(children);
        // This text is the target of the effect in sheetButton, so its name must stay "pressed".
        // It starts empty, which means no button has been pressed.
        spec.children.push_back({.name = "pressed", .role = "AXStaticText", .value = Value::string("")});
        sheet = desktop.openSheet(kNotesUntitled, spec);
        // Drops the calls made so far, so a later look at the log starts from the opened sheet.
        desktop.clearCallLog();
        return sheet;
    }
    bool sheetOpen() const { return desktop.windowFrame(sheet).has_value(); }
    void focus(const std::string& field) {
        desktop.setFocusedElement(*desktop.element(notes, field), std::nullopt);
    }

    // Names the process and the window by number, so the target is explicit and a prepare built on
    // it needs no discovery.
    DialogTargetSelector notesWindow() const {
        return DialogTargetSelector(std::nullopt, notes, kNotesUntitled);
    }
    DialogActionPreparationRequest click(const std::string& button) const {
        return DialogActionPreparationRequest(notesWindow(), DialogPreparedActionKind::clickButton, button);
    }
    // The field identifier is left out, so the sheet must offer a single field. The 2.0 in the
    // focus policy is the value that results report as focus_timeout_seconds.
    DialogInputExecutionRequest input(std::string text, bool clear, bool autoFocus = true) const {
        return DialogInputExecutionRequest(notesWindow(), std::move(text), std::nullopt, clear,
                                           DialogForegroundFocusPolicy{autoFocus, 2.0, 1, false, false});
    }

    // Runs `call` as a task of its own, cancelled right after the `count`-th posted event or
    // accessibility write from now on (never when `count` is 0, at once when it is negative).
    ExactEnding cancelledAt(std::int64_t count, std::function<void()> call) {
        auto started = std::make_shared<platform::Latch>(1);
        // The hook has to cancel a task that does not exist yet when the hook is installed. It
        // therefore holds a shared slot that is filled on the next step.
        auto handle = std::make_shared<std::optional<platform::Task<ExactEnding>>>();
        if (count > 0)
            desktop.setInputHook(count, [handle] { (*handle)->cancel(); });
        *handle = platform::Task<ExactEnding>::detached([started, call] {
            // Waits until the handle is stored and, for a negative count, the cancellation is
            // already made. Otherwise the call could post events before the hook had a task to
            // cancel.
            started->wait();
            return endingOf(call);
        });
        // Cancelling before the latch opens means that the call begins in a cancelled task, which
        // is the case of nothing having been sent.
        if (count < 0)
            (*handle)->cancel();
        started->countDown();
        const ExactEnding ending = (*handle)->value();
        // Removes the hook, so that the events of the next case are not counted against this one.
        desktop.setInputHook(0, nullptr);
        return ending;
    }

    // Signed, so that tests can subtract an earlier count from a later one.
    std::int64_t postedEvents() const { return static_cast<std::int64_t>(desktop.postedEvents().size()); }

    Desktop desktop;
    // Optional because it can be filled only in SetUp, after the scene is applied. It is declared
    // after the desktop and so is destroyed before it.
    std::optional<platform::ScopedBackends> backends;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    std::uint32_t sheet = 0;
    platform::ContinuousClock::time_point at{};
    platform::Date wall = platform::Date::fromSecondsSince1970(1'800'000'000);
    // Time on the manual clock at which advance closes the sheet; empty when no closing is
    // planned.
    std::optional<platform::ContinuousClock::time_point> closeAt;
    std::int64_t presses = 0;
    // Called after each press made through the readers, and left empty when a test needs no side
    // effect.
    std::function<void()> onPress;
    std::shared_ptr<DialogService> service;
};

// Neither button closes the sheet by itself. The closing is planned from the press hook, so the
// poll after the press is what decides between a confirmed change and a failure.
TEST_F(DialogExactActions, APreparedSaveIsConfirmedOnlyWhenTheSheetClosesWithinThePoll) {
    struct Case {
        std::chrono::milliseconds closesAfter;
        std::string ending;
    };
    // The two delays lie on either side of the 750 ms poll: at 500 ms the closing is seen in time,
    // at 800 ms the poll has already run out.
    for (const Case& c : {Case{std::chrono::milliseconds(500), "no error"},
                          Case{std::chrono::milliseconds(800),
                               "Dialog AXPress was accepted, but the same dialog remained present."}}) {
        SCOPED_TRACE(c.closesAfter.count());
        openSheet({sheetButton("Save", "OKButton", false), sheetButton("Cancel", std::nullopt, false)});
        const PreparedDialogActionReceipt receipt = service->prepareDialogAction(click("Save"));
        // The request names its window, so no discovery took place and the receipt carries no
        // proof of one.
        EXPECT_FALSE(receipt.discoveryProof);
        EXPECT_EQ(presses, 0) << "a prepare changes nothing";
        // Counts from the moment of the press, so any time spent before it does not shorten the
        // delay.
        onPress = [&] { closeAt = at + c.closesAfter; };
        const auto started = at;
        if (c.ending == "no error") {
            const DialogActionResult result = service->performPreparedDialogAction(receipt);
            EXPECT_EQ(result.outcome, Outcome::confirmedChange(Outcome::Route::local, kPressDelivery,
                                                               Outcome::DispatchUnitCount::one()));
            EXPECT_EQ(result.action, DialogActionType::clickButton);
            EXPECT_EQ(result.details.at("button"), "Save");
            EXPECT_EQ(result.details.at("method"), "button");
            EXPECT_EQ(result.details.at("button_identifier"), "OKButton");
            // The target window is the one that holds the sheet, not the sheet itself.
            EXPECT_EQ(result.details.at("window_id"), std::to_string(kNotesUntitled));
            EXPECT_EQ(result.resolvedTarget, receipt.resolvedTarget);
            EXPECT_FALSE(result.targetReceipt);
        } else {
            try {
                service->performPreparedDialogAction(receipt);
                ADD_FAILURE() << "the sheet stayed";
            } catch (const DesktopActionFailure& failure) {
                EXPECT_EQ(failure.message(), c.ending);
                EXPECT_EQ(failure.hint(), "Capture fresh dialog state before deciding whether to retry.");
                // An accepted press is reported as sent but unverified, with one unit, and not as
                // a failed press. A caller can tell from this that repeating it might press twice.
                EXPECT_EQ(failure.outcome(), Outcome::dispatchedUnverified(
                                                 Outcome::Route::local, kPressDelivery,
                                                 Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                 Outcome::DispatchUnitCount::one()))
                    << "the press's own outcome";
            }
            EXPECT_EQ(at - started, std::chrono::milliseconds(750)) << "the poll ran out on the manual clock";
            desktop.closeWindow(sheet);
            // The closing at 800 ms is still planned at this point. Left in place, it would close
            // whichever sheet is current at a later pause.
            closeAt.reset();
        }
        EXPECT_EQ(presses, 1);
        presses = 0;
    }
}

TEST_F(DialogExactActions, AWindowRetitledAfterThePrepareIsStillTheOneItsReceiptPins) {
    // Prepared by the title "Untitled", the action is pinned to that window. Retitled before the
    // press, with another window of Notes now titled "Untitled", the press lands in the window the
    // title chose when it was prepared, and nowhere else.
    openSheet({sheetButton("Save", "OKButton", false), sheetButton("Cancel", std::nullopt, false)});
    // This request selects by title and gives no window number, so the number in the receipt must
    // have been resolved during the prepare.
    const PreparedDialogActionReceipt receipt = service->prepareDialogAction(DialogActionPreparationRequest(
        DialogTargetSelector(std::nullopt, notes, std::nullopt, "Untitled"), DialogPreparedActionKind::clickButton,
        "Save"));
    ASSERT_TRUE(receipt.resolvedTarget);
    EXPECT_EQ(receipt.resolvedTarget->target().identity().windowID, kNotesUntitled);
    desktop.setWindowTitle(kNotesUntitled, "Draft");
    // From here on the title "Untitled" belongs to this window. Resolving the selector again at
    // the press would find it instead of the pinned one.
    const std::uint32_t other = desktop.openWindow(
        notes, Desktop::WindowSpec{.name = "other", .title = "Untitled", .frame = platform::Rect(700, 500, 300, 200)});
    desktop.clearCallLog();
    // Due at once, so the sheet goes at the first pause after the press. The Save button used here
    // does not close it.
    onPress = [&] { closeAt = at; };
    const DialogActionResult result = service->performPreparedDialogAction(receipt);
    EXPECT_EQ(result.details.at("window_id"), std::to_string(kNotesUntitled));
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(presses, 1);
    for (const auto& call : desktop.callLog()) {
        if (call.function == "performAction" || call.function == "setAttributeValue") {
            EXPECT_EQ(call.pid, notes) << call.detail;
        }
    }
    EXPECT_TRUE(desktop.windowFrame(other).has_value());
}

// With an empty selector the service has to find the dialog itself. The receipt then carries a
// proof that records the button, and its target still names the Notes window.
TEST_F(DialogExactActions, AReceiptWorksOnceAndAPrepareWithoutTargetGoesThroughDiscovery) {
    openSheet({sheetButton("Save", std::nullopt, true), sheetButton("Cancel", std::nullopt, false)});
    const PreparedDialogActionReceipt receipt = service->prepareDialogAction(DialogActionPreparationRequest(
        DialogTargetSelector(), DialogPreparedActionKind::clickButton, "Save"));
    ASSERT_TRUE(receipt.discoveryProof);
    EXPECT_EQ(receipt.discoveryProof->buttonTitle, "Save");
    EXPECT_EQ(receipt.target.identity().windowID, kNotesUntitled);
    const DialogActionResult result = service->performPreparedDialogAction(receipt);
    EXPECT_EQ(result.outcome->state(), Outcome::State::confirmedChange);
    // The button has no identifier, so the key is left out of the details instead of being present
    // with an empty value.
    EXPECT_EQ(result.details.count("button_identifier"), 0U);
    EXPECT_FALSE(sheetOpen());
    // The first perform used the receipt up. The same message covers unknown, expired and spent
    // receipts, so a caller learns only that a new prepare is needed.
    EXPECT_EQ(endingOf([&] { service->performPreparedDialogAction(receipt); }).message,
              "Prepared dialog receipt is missing, expired, or already consumed.");
    EXPECT_EQ(presses, 1) << "the refused second perform pressed nothing";
}

TEST_F(DialogExactActions, AReceiptExpiresByTheContinuousClockWhateverTheWallClockDoes) {
    openSheet({sheetButton("Save", std::nullopt, true), sheetButton("Cancel", std::nullopt, false)});
    // The wall clock is set back an hour while 5 s and a millisecond pass: expired.
    const PreparedDialogActionReceipt stale = service->prepareDialogAction(click("Save"));
    wall = wall.addingTimeInterval(-3600);
    // Moves the clock directly and not through advance. One millisecond beyond the 5 s lifetime is
    // enough to refuse the receipt.
    at += std::chrono::milliseconds(5001);
    EXPECT_EQ(endingOf([&] { service->performPreparedDialogAction(stale); }).message,
              "Prepared dialog receipt is missing, expired, or already consumed.");
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(sheetOpen());
    // Set forward an hour while exactly 5 s pass: still usable.
    const PreparedDialogActionReceipt fresh = service->prepareDialogAction(click("Save"));
    // The wall clock stood 3600 s behind its starting time, so adding 7200 s leaves it 3600 s
    // ahead.
    wall = wall.addingTimeInterval(7200);
    // The limit is inclusive: a receipt that is exactly 5 s old still works.
    at += std::chrono::seconds(5);
    EXPECT_EQ(service->performPreparedDialogAction(fresh).outcome->state(), Outcome::State::confirmedChange);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(sheetOpen());
}

// Both obstacles are hit before the work of preparing starts. The caller must still get the
// ordinary refusal of a failed prepare, with the first error kept as its cause.
TEST_F(DialogExactActions, WhatStopsAPrepareBeforeItsBodyIsMappedLikeAnyOtherFailedPrepare) {
    openSheet({sheetButton("Save", std::nullopt, true), sheetButton("Cancel", std::nullopt, false)});
    // The deadline is the zero time point of the clock, so the budget is used up from the start
    // and a check raises at once.
    const DialogOperationDeadline spent{platform::Deadline::at(platform::ContinuousClock::time_point{}), 1,
                                        "dialog hierarchy discovery"};
    // Runs the call while this task holds a global read lane. Asking for a lane again from inside
    // raises an error, which the second case provokes by nesting this helper in itself.
    const auto inHeldLane = [&](const std::function<void()>& call) {
        coordinator.run(DesktopOperationScope::global(), DesktopOperationAccess::read, call);
    };
    // Pairs a setting around the prepare with a direct way to raise the same error, so the
    // expected cause text comes from the error itself and not from a copy kept here.
    struct Way {
        std::string name;
        std::function<void(const std::function<void()>&)> around;
        std::function<void()> direct; // raises the same error without a prepare
    };
    for (const Way& way : {
             Way{"a spent enclosing budget",
                 [&](const std::function<void()>& call) { DialogOperationDeadline::withCurrent(spent, call); },
                 [&] { spent.check(); }},
             Way{"a lane already held", inHeldLane, [&] { inHeldLane([&] { inHeldLane([] {}); }); }},
         }) {
        SCOPED_TRACE(way.name);
        // If the direct call raised nothing, this text would stay and the comparison with the
        // failure's cause would fail.
        std::string cause = "nothing raised";
        try {
            way.direct();
        } catch (const platform::Error& error) {
            cause = error.localizedDescription();
        }
        try {
            way.around([&] { service->prepareDialogAction(click("Save")); });
            ADD_FAILURE() << "prepared";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "Dialog action target could not be prepared before any mutation.");
            EXPECT_EQ(failure.hint(), "List the application and dialog again before retrying.");
            EXPECT_EQ(failure.causeDescription(), cause);
            // Refused, and not indeterminate, because the prepare stopped before it could change
            // anything.
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
            EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        }
    }
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(sheetOpen());
}

TEST_F(DialogExactActions, PreparedButtonChoiceRefusesAmbiguityAndNamesEveryButton) {
    Desktop::NodeSpec disabled = sheetButton("Save…", std::nullopt, false);
    disabled.attributes.emplace("AXEnabled", Value::boolean(false));
    // Two titles that read as cancel; a "Dismiss" beside other buttons may answer the dialog.
    openSheet({sheetButton("Annuler", std::nullopt, false), sheetButton("Cancel", std::nullopt, false),
               sheetButton("Dismiss", std::nullopt, false), disabled});
    // A dismiss request gives no button name, so the service has to find the cancel button itself.
    const auto dismiss =
        DialogActionPreparationRequest(notesWindow(), DialogPreparedActionKind::dismiss, std::nullopt);
    try {
        service->prepareDialogAction(dismiss);
        ADD_FAILURE() << "two dismiss buttons";
    } catch (const DesktopActionFailure& failure) {
        // The two matches are "Annuler" and "Cancel". "Dismiss" is not counted among them here.
        EXPECT_EQ(failure.message(), "Dialog button selection is ambiguous across 2 exact matches.");
        // The hint lists all four buttons with their zero-based positions, the disabled one
        // included, so a caller can see every name to choose from.
        EXPECT_EQ(failure.hint(),
                  "Candidate window ID: 101. Available buttons: 0:Annuler, 1:Cancel, 2:Dismiss, 3:Save…. "
                  "Run dialog list and provide one unique exact button name.");
    }
    // Blanks, case and the three dots would all normalise to the title "Save…", so the disabled
    // state is what rules the button out.
    EXPECT_EQ(endingOf([&] { service->prepareDialogAction(click("  save... ")); }).message,
              "No unique enabled AXPress dialog button matched the request.")
        << "the disabled Save… is never chosen";
    EXPECT_EQ(presses, 0);
}

// The press has been made by the time the task is cancelled, but its effect was not observed. The
// ending must therefore count one unit and leave the result open.
TEST_F(DialogExactActions, ACancellationAfterThePressIsReportedAsMayHaveDispatched) {
    openSheet({sheetButton("Save", std::nullopt, false)});
    const PreparedDialogActionReceipt receipt = service->prepareDialogAction(click("Save"));
    auto handle = std::make_shared<std::optional<platform::Task<ExactEnding>>>();
    auto started = std::make_shared<platform::Latch>(1);
    // Runs inside the press reader after the press has returned, which places the cancellation
    // before the poll for the closing.
    onPress = [handle] { (*handle)->cancel(); };
    *handle = platform::Task<ExactEnding>::detached([this, started, receipt] {
        // Holds the task back until its handle has been stored, since the hook dereferences that
        // handle.
        started->wait();
        return endingOf([&] { service->performPreparedDialogAction(receipt); });
    });
    started->countDown();
    EXPECT_EQ((*handle)->value(),
              (ExactEnding{"Dialog action was cancelled after AXPress may have been dispatched.",
                           Outcome::State::indeterminate, 1}));
}

// A sheet that ignores Escape is no error for this call: both rounds return a result, and only the
// presence detail differs.
TEST_F(DialogExactActions, ForcedEscapeReportsWhetherTheSheetIsStillThereAndStillSucceeds) {
    for (const bool ignores : {false, true}) {
        SCOPED_TRACE(ignores);
        openSheet({sheetButton("Cancel", std::nullopt, true)});
        desktop.setEscapeIgnored(sheet, ignores);
        // Auto-focus is off, which is enough here because SetUp activated Notes and the sheet is
        // on its window.
        const DialogActionResult result = service->forceDismissDialog(DialogForcedDismissExecutionRequest(
            notesWindow(), DialogForegroundFocusPolicy{false, 2.0, 1, false, false}));
        EXPECT_EQ(result.details.at("dialog_presence_after_dispatch"), ignores ? "present" : "absent");
        EXPECT_EQ(result.details.at("method"), "escape");
        EXPECT_EQ(result.action, DialogActionType::dismiss);
        // The outcome is the same in both rounds. Even when the sheet is gone, the key is reported
        // as accepted and not as a confirmed change.
        EXPECT_EQ(result.outcome,
                  Outcome::dispatchedUnverified(Outcome::Route::local, kKeyboard,
                                                Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                Outcome::DispatchUnitCount::one()));
        // The receipt pairs the process id with the start identity of that process, and names the
        // window that holds the sheet.
        EXPECT_EQ(result.targetReceipt,
                  (DesktopActionTargetReceipt{notes, result.targetWindowIdentity->ownerProcessStartIdentity,
                                              kNotesUntitled}));
        EXPECT_EQ(sheetOpen(), ignores);
        // The sheet that ignored Escape is still open and has to be closed by the test.
        if (ignores)
            desktop.closeWindow(sheet);
    }
}

TEST_F(DialogExactActions, WithoutAutoFocusADialogInABackgroundWindowIsRefusedBeforeAnyKey) {
    openSheet({sheetButton("Cancel", std::nullopt, true)});
    desktop.activate(viewer);
    const std::int64_t before = postedEvents();
    // Covers the exact call and the older one that names the application, since both send Escape
    // and must refuse alike.
    for (const auto& call :
         {std::function<void()>([&] {
              service->forceDismissDialog(DialogForcedDismissExecutionRequest(
                  notesWindow(), DialogForegroundFocusPolicy{false, 2.0, 1, false, false}));
          }),
          std::function<void()>([&] { service->dismissDialog(true, std::nullopt, "Notes"); })}) {
        try {
            call();
            ADD_FAILURE() << "refused";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(),
                      "The exact dialog did not have verified foreground focus before keyboard input.");
            EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
            // The target had been resolved before the focus check failed, so this refusal does
            // carry a receipt for it.
            ASSERT_TRUE(failure.targetReceipt());
            EXPECT_EQ(failure.targetReceipt()->windowID, kNotesUntitled);
            EXPECT_TRUE(failure.causeDescription());
        }
    }
    // Neither call may post an event, and the viewer must still be in front afterwards: without
    // auto-focus the service does not bring Notes forward.
    EXPECT_EQ(postedEvents(), before);
    EXPECT_TRUE(sheetOpen());
    EXPECT_EQ(desktop.frontmostPid(), viewer);
}

TEST_F(DialogExactActions, BackgroundInputInsertsAtTheCaretWithoutActivatingNotes) {
    openSheet({sheetField("name", "Hello"), sheetButton("Cancel", std::nullopt, true)});
    desktop.activate(viewer);
    // The caret stands at the end of "Hello", so the new text is appended. Nothing is cleared,
    // because the second argument is false.
    const DialogActionResult result = service->enterText(input("World!", false));
    EXPECT_EQ(desktop.text(notes, "name"), "HelloWorld!");
    // One unit is the write of the value, the other the write of the caret.
    EXPECT_EQ(unitsOf(result), 2);
    EXPECT_EQ(result.details.at("cursor_updated"), "true");
    EXPECT_EQ(result.details.at("value_verified"), "true");
    EXPECT_EQ(result.details.at("delivery_mode"), "background");
    EXPECT_EQ(result.details.at("focus_timeout_seconds"), "2.0");
    EXPECT_EQ(result.details.at("text_length"), "6");
    // Read here, off the main actor.
    const auto selection =
        ulmark::Element(*desktop.element(notes, "name")).rawAttributeValue("AXSelectedTextRange");
    // The caret lands behind the inserted text: 5 characters of "Hello" and 6 of "World!" make 11,
    // with nothing selected.
    EXPECT_EQ(selection->boxValue()->rangeValue(), (platform::Range{11, 0}));
    EXPECT_EQ(desktop.frontmostPid(), viewer);
    EXPECT_EQ(postedEvents(), 0);
    ASSERT_TRUE(result.targetReceipt);
    EXPECT_TRUE(result.resolvedTarget);
}

// The secure field must be refused before its value is written. The rest tests the planning of an
// edit by itself, with offsets counted in UTF-16 units.
TEST_F(DialogExactActions, BackgroundInputRefusesASecureFieldAndPlansEditsInUTF16) {
    openSheet({sheetField("pin", "1234", true)});
    const ExactEnding secure = endingOf([&] { service->enterText(input("5", false)); });
    EXPECT_EQ(secure.message,
              "Exact background dialog input cannot set a secure text field through Accessibility.");
    EXPECT_EQ(desktop.text(notes, "pin"), "1234");

    using Edit = PreparedDialogActions::DialogBackgroundTextEdit;
    using Kind = PreparedDialogActions::DialogBackgroundTextEditError::Kind;
    // The emoji takes two UTF-16 units, so the caret moves from 2 to 4 although one visible
    // character was added.
    EXPECT_EQ(testing::DialogServiceInternals::backgroundDialogTextEdit("ab", platform::Range{2, 0},
                                                                        "\U0001F600", false),
              (Edit{"ab\U0001F600", {4, 0}}));
    // The selection of one unit at offset 1 is the "b". It is replaced, and the caret goes behind
    // the two new letters, at 1 + 2 = 3.
    EXPECT_EQ(
        testing::DialogServiceInternals::backgroundDialogTextEdit("abc", platform::Range{1, 1}, "XY", false),
        (Edit{"aXYc", {3, 0}}));
    // Clearing replaces the whole text, so neither the old value nor a selection is needed.
    EXPECT_EQ(
        testing::DialogServiceInternals::backgroundDialogTextEdit(std::nullopt, std::nullopt, "new", true),
        (Edit{"new", {3, 0}}));
    struct Refused {
        std::optional<std::string> value;
        std::optional<platform::Range> selection;
        Kind kind;
    };
    // The third range runs from 2 to 4 in a text of three units. In the last text the emoji takes
    // units 1 and 2, so offset 2 would cut it in half.
    for (const Refused& r : {Refused{std::nullopt, platform::Range{0, 0}, Kind::currentValueUnavailable},
                             Refused{"abc", std::nullopt, Kind::selectionUnavailable},
                             Refused{"abc", platform::Range{2, 2}, Kind::invalidSelection},
                             Refused{"a\U0001F600", platform::Range{2, 0}, Kind::invalidSelection}}) {
        try {
            testing::DialogServiceInternals::backgroundDialogTextEdit(r.value, r.selection, "x", false);
            ADD_FAILURE() << "refused";
        } catch (const PreparedDialogActions::DialogBackgroundTextEditError& error) {
            EXPECT_EQ(error.kind(), r.kind);
            EXPECT_EQ(error.domain(), "TovikAutomationKit.DialogService.DialogBackgroundTextEditError");
            // The error code is the position of the kind in its enum, so reordering the kinds
            // changes the codes that callers see.
            EXPECT_EQ(error.code(), static_cast<std::int64_t>(platform::caseIndex(r.kind)));
        }
    }
}

// The keyboard route is tested once with clearing and once without, on the same field, so the
// second text continues where the first one ended.
TEST_F(DialogExactActions, ForegroundInputClearsTypesAndVerifiesTheField) {
    openSheet({sheetField("name", "Hello"), sheetButton("Cancel", std::nullopt, true)});
    const DialogActionResult cleared = service->enterTextForegroundCompatible(input("abc", true));
    EXPECT_EQ(desktop.text(notes, "name"), "abc");
    // The typed text counts as one unit however long it is, as the second entry shows, and
    // clearing adds two more.
    EXPECT_EQ(unitsOf(cleared), 3);
    EXPECT_EQ(cleared.details.at("value_verified"), "true");
    // The outcome stays unverified even though the value was read back and matched. That check is
    // reported in the details alone.
    EXPECT_EQ(cleared.outcome->state(), Outcome::State::dispatchedUnverified);
    ASSERT_TRUE(cleared.targetReceipt);
    const DialogActionResult typed = service->enterTextForegroundCompatible(input("de", false));
    EXPECT_EQ(desktop.text(notes, "name"), "abcde");
    EXPECT_EQ(unitsOf(typed), 1);
    EXPECT_EQ(typed.details.at("value_verified"), "false") << "typing at the caret is never compared";
}

// Text entered into a sheet of the receiver of a paste that may still be pending could show its
// payload in the receiver's field (the sheet's own field may be that receiver), and the late key
// would then paste the user's clipboard: each road that enters text is refused before anything is
// sent, naming the paste and how it ends, and a paste standing in another application hinders
// nothing.
TEST_F(DialogExactActions, NoTextGoesIntoASheetOfTheReceiverOfAStandingPaste) {
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    // Set before the paste is recorded, so the test works in a runtime directory of its own.
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    const testing::HeldPendingPasteTiming held;
    // The sheet belongs to Notes, and the standing paste below is recorded for the Notes window.
    // This is the pairing that has to be refused.
    openSheet({sheetField("name", "Hello"), sheetButton("Cancel", std::nullopt, true)});
    focus("name");
    // The three ways to enter text: background by target, foreground by target, and the older call
    // that names the application.
    const std::vector<std::pair<std::string, std::function<void()>>> roads{
        {"background", [&] { (void)service->enterText(input(" again", false)); }},
        {"foreground", [&] { (void)service->enterTextForegroundCompatible(input(" again", false)); }},
        {"by title",
         [&] { (void)service->enterText(" again", std::nullopt, false, std::nullopt, std::string("Notes")); }},
    };
    // Joins the process id with that process's start identity, which is what the record of a
    // pending paste is made with.
    const auto start = [](std::int32_t pid) {
        return ApplicationProcessIdentity{pid, *testing::ClipboardPasteGateTesting::processStartIdentity(pid)};
    };
    testing::ClipboardPasteGateTesting::leavePasteStanding(start(notes), kNotesUntitled);
    const std::string refusal = "A clipboard paste to process " + std::to_string(notes) +
                                ", window 101 may still be pending, so no input was sent to that process.";
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        // The refusal carries no unit count, and the unchanged text and empty event list confirm
        // that nothing was sent.
        EXPECT_EQ(endingOf(road), (ExactEnding{refusal, Outcome::State::refused, std::nullopt}));
        EXPECT_EQ(desktop.text(notes, "name"), "Hello");
        EXPECT_EQ(postedEvents(), 0);
    }

    testing::ClipboardPasteGateTesting::forgetPendingPaste();
    // The first record was dropped above, so the paste to the viewer is the only one standing and
    // must not stop input to Notes.
    testing::ClipboardPasteGateTesting::leavePasteStanding(start(viewer), 202);
    (void)service->enterText(input(" again", false));
    EXPECT_EQ(desktop.text(notes, "name"), "Hello again") << "a paste standing in another application";
}

// A focus write the application answers with an error went out all the same: the field's focus
// read back decides. Focused, the keys go to it; not focused, no key is sent and the write is told
// as one that may have landed, never as a refusal.
TEST_F(DialogExactActions, AFocusWriteAnsweredWithAnErrorIsReadBackBeforeAnyKey) {
    struct Case {
        const char* name;
        // The delay after which the write takes effect despite its error; empty when it has no
        // effect at all.
        std::optional<std::chrono::nanoseconds> landsAfter;
        ExactEnding ending;
        std::string text;
        std::int64_t events;
    };
    // Three characters, each with a key down and a key up, make the six events of the first case.
    // In the second the write may still have landed, so the ending is indeterminate with one unit.
    const std::vector<Case> cases{
        {"lands", std::chrono::nanoseconds::zero(), {"no error", std::nullopt, std::nullopt}, "Helloabc", 6},
        {"never lands", std::nullopt,
         {"Dialog field focus write was answered with an error and may have landed; no key was sent.",
          Outcome::State::indeterminate, 1},
         "Hello", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop::NodeSpec field = sheetField("name", "Hello");
        // The write is answered with this error code whether or not it lands, so the answer alone
        // cannot tell the two cases apart.
        field.faults.writes["AXFocused"] = platform::sim::ChangeFault{-25200, c.landsAfter};
        openSheet({field, sheetButton("Cancel", std::nullopt, true)});
        // The focus is put on another element first, so that a focus write is needed before the
        // keys.
        focus("Cancel");
        const std::int64_t before = postedEvents();
        const ExactEnding ending =
            endingOf([&] { (void)service->enterTextForegroundCompatible(input("abc", false)); });
        EXPECT_EQ(ending, c.ending) << ending.message;
        EXPECT_EQ(desktop.text(notes, "name"), c.text);
        EXPECT_EQ(postedEvents() - before, c.events);
        desktop.closeWindow(sheet);
    }
}

TEST_F(DialogExactActions, FocusLostBeforeTheSecondCharacterReportsTheUnitsSent) {
    // The field already has the focus and auto-focus is off, so no focus write comes before the
    // two key events that the hook counts.
    openSheet({sheetField("name", "")});
    focus("name");
    // Down and up of "a", then another application comes forward.
    desktop.setInputHook(2, [&] { desktop.activate(viewer); });
    const ExactEnding ending =
        endingOf([&] { service->enterTextForegroundCompatible(input("abc", false, false)); });
    // Just "a" arrived, yet one unit is reported, because the characters of one entry count as a
    // single unit.
    EXPECT_EQ(ending, (ExactEnding{"Dialog field lost exact focus after keyboard delivery started.",
                                   Outcome::State::dispatchedUnverified, 1}));
    EXPECT_EQ(desktop.text(notes, "name"), "a");
}

TEST_F(DialogExactActions, WhereACancellationLandsDecidesTheEnding) {
    // The events of the select-all chord, as the keyboard primitive posts them.
    openSheet({sheetField("probe", "")});
    focus("probe");
    const std::int64_t before = postedEvents();
    // Posts the same chord once and counts its events, so the case below that cancels after it
    // need not hard-code how many there are.
    platform::MainActor::run([] {
        auto gate = platform::testing::anyTargetGate();
        (void)ulmark::Element::performHotkey({"cmd", "a"}, 0.05, gate);
    });
    const std::int64_t chord = postedEvents() - before;
    // The probe sheet has to go before the cases open sheets of their own.
    desktop.closeWindow(sheet);

    struct Case {
        const char* point;
        // False leaves the field without focus, so the service writes the focus first, and that
        // write is the first counted one.
        bool focused;
        std::function<void()> call;
        std::int64_t cancelAt;
        ExactEnding ending;
    };
    // The counts follow the order of writes and keys. "ab" posts four events, so 2 falls after the
    // first character and 4 after the last. In the background the value write is 1 and the caret
    // write 2. The later the cancellation, the more the ending must admit to having been sent.
    const std::vector<Case> cases = {
        {"before anything",
         true,
         [&] { service->enterTextForegroundCompatible(input("ab", false, false)); },
         -1,
         {"cancelled", std::nullopt, std::nullopt}},
        {"after the field focus write",
         false,
         [&] { service->enterTextForegroundCompatible(input("ab", false, false)); },
         1,
         {"Dialog target changed after the field focus mutation was accepted.",
          Outcome::State::dispatchedUnverified, 1}},
        {"after the select-all chord",
         true,
         [&] { service->enterTextForegroundCompatible(input("ab", true, false)); },
         chord,
         {"Dialog keyboard input was cancelled after delivery started.", Outcome::State::indeterminate, 1}},
        {"after the first character",
         true,
         [&] { service->enterTextForegroundCompatible(input("ab", false, false)); },
         2,
         {"Dialog keyboard input was cancelled after delivery started.", Outcome::State::indeterminate, 1}},
        {"after the last character",
         true,
         [&] { service->enterTextForegroundCompatible(input("ab", false, false)); },
         4,
         {"Dialog input was dispatched, but the exact field could not be refreshed for verification.",
          Outcome::State::dispatchedUnverified, 1}},
        {"after the background value write",
         true,
         [&] { service->enterText(input("ab", false)); },
         1,
         {"Background dialog AXValue was accepted before cursor placement was cancelled.",
          Outcome::State::dispatchedUnverified, 1}},
        {"after the background caret write",
         true,
         [&] { service->enterText(input("ab", false)); },
         2,
         {"Background dialog input was accepted, but its exact target changed during verification.",
          Outcome::State::dispatchedUnverified, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        // Each case gets a new sheet with the same text, so what an earlier case typed cannot
        // affect it.
        openSheet({sheetField("name", "xy")});
        if (c.focused)
            focus("name");
        EXPECT_EQ(cancelledAt(c.cancelAt, c.call), c.ending);
        desktop.closeWindow(sheet);
    }
}

TEST_F(DialogExactActions, TheLegacySelectorReadsPIDHintsStrictlyAndFallsBackToTheFrontmostOwner) {
    // An empty number, zero, a negative number and trailing letters are all refused. The valid
    // fallback of 7 is passed along to show that a broken hint does not fall back to it.
    for (const char* invalid : {"PID:", "PID:0", "PID:-4", "PID:12a"}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(endingOf([&] {
                      (void)testing::DialogServiceInternals::foregroundDialogSelector(std::nullopt, invalid,
                                                                                      7);
                  }),
                  (ExactEnding{"Forced dialog dismissal received an invalid PID target.",
                               Outcome::State::refused, std::nullopt}));
    }
    // A plus sign is accepted. No fallback is given here, so the 12 can only come from the hint.
    EXPECT_EQ(testing::DialogServiceInternals::foregroundDialogSelector(std::nullopt, "PID:+12", std::nullopt)
                  .processIdentifier(),
              12);
    // The window title is trimmed. An empty application hint counts as none, so the fallback
    // process 7 becomes the target.
    EXPECT_EQ(testing::DialogServiceInternals::foregroundDialogSelector(" Save ", "", 7),
              DialogTargetSelector(std::nullopt, 7, std::nullopt, "Save"));
    // A hint without the PID prefix is taken as an application name and goes before the fallback.
    EXPECT_EQ(testing::DialogServiceInternals::foregroundDialogSelector(std::nullopt, "Notes", 7)
                  .applicationIdentifier(),
              "Notes");
    // With no hint at all the fallback has to be a real process, and 0 is refused.
    EXPECT_EQ(endingOf([&] {
                  (void)testing::DialogServiceInternals::foregroundDialogSelector(std::nullopt, std::nullopt,
                                                                                  0);
              }).message,
              "Forced dialog dismissal could not resolve one frontmost dialog owner.");
    // The legacy forced dismissal refuses before any lookup.
    EXPECT_EQ(endingOf([&] { service->dismissDialog(true, std::nullopt, "PID:0"); }).message,
              "Forced dialog dismissal received an invalid PID target.");
}

TEST_F(DialogExactActions, TheExactFieldIsNamedByIndexTitlePlaceholderOrDescription) {
    Desktop::NodeSpec fullName = sheetField("first", "");
    fullName.attributes.emplace("AXDescription", Value::string("Full Name"));
    Desktop::NodeSpec placeholder = sheetField("second", "");
    // The same text as the title of the first field, so that "first" fits two fields in two
    // different ways.
    placeholder.attributes.emplace("AXPlaceholderValue", Value::string("first"));
    Desktop::NodeSpec third = sheetField("Third", "");
    openSheet({fullName, placeholder, third});
    const auto dialog = ulmark::Element(*desktop.windowElement(sheet));
    // Makes the choice on the main actor and lets errors pass, so that refusal can turn them into
    // messages.
    const auto chosen = [&](std::optional<std::string> identifier) {
        return platform::MainActor::run([&] {
            return testing::DialogServiceInternals::exactDialogInputField(testing::preparedActions(*service),
                                                                          dialog, identifier);
        });
    };
    // Returns "no error" when a field was found, so an unwanted match fails the comparison.
    const auto refusal = [&](std::optional<std::string> identifier) {
        return endingOf([&] { (void)chosen(identifier); }).message;
    };
    EXPECT_EQ(chosen("Full Name"), ulmark::Element(*desktop.element(notes, "first"))) << "the description";
    // A label a description merely holds names another field ("Name" in "Full Name", as
    // "Password" in "New Password"), and so does one it runs on from ("Password" in "Password
    // Hint", where a password would be shown).
    EXPECT_EQ(refusal("Full"), "No dialog text field matched the exact input request.");
    EXPECT_EQ(refusal("Name"), "No dialog text field matched the exact input request.");
    EXPECT_EQ(chosen("1"), ulmark::Element(*desktop.element(notes, "second")));
    // Three fields have the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(refusal("3"), "Dialog text field index 3 is unavailable.");
    EXPECT_EQ(refusal("-1"), "Dialog text field index -1 is unavailable.");
    // Leaving the identifier out works just when there is a single field. With three, the service
    // refuses instead of taking the first.
    EXPECT_EQ(refusal(std::nullopt), "Dialog text field selection is ambiguous across 3 matches.");
    EXPECT_EQ(refusal("first"), "Dialog text field selection is ambiguous across 2 matches.")
        << "one title and one placeholder";
    EXPECT_EQ(refusal("third"), "No dialog text field matched the exact input request.") << "case matters";
}

TEST_F(DialogExactActions, NothingToTypeOrAlreadyAppliedChangesNothing) {
    openSheet({sheetField("name", "Hello")});
    focus("name");
    // There is no text and nothing to clear, so the result reports a confirmed absence of change
    // with no events.
    const DialogActionResult keyboard = service->enterTextForegroundCompatible(input("", false));
    EXPECT_EQ(keyboard.outcome, Outcome::confirmedNoChange(Outcome::Route::local));
    EXPECT_EQ(keyboard.details.at("text_length"), "0");
    EXPECT_EQ(keyboard.details.at("cleared"), "false");
    EXPECT_EQ(keyboard.details.at("value_verified"), "false");
    EXPECT_EQ(keyboard.details.at("focus_timeout_seconds"), "2.0");
    EXPECT_EQ(keyboard.details.at("pid"), std::to_string(notes));
    // The field already holds the requested text and its caret is at the end, so neither write is
    // needed. The value still counts as verified, because it was compared.
    const DialogActionResult applied = service->enterText(input("Hello", true));
    EXPECT_EQ(applied.outcome, Outcome::confirmedNoChange(Outcome::Route::local));
    EXPECT_EQ(applied.details.at("value_verified"), "true");
    EXPECT_EQ(applied.details.at("cursor_updated"), "false");
    EXPECT_EQ(postedEvents(), 0);
    // Clearing to a text whose end is already the caret writes the value alone.
    const DialogActionResult valueOnly = service->enterText(input("Hallo", true));
    // "Hallo" is as long as "Hello", so the caret at 5 is already right and the value write is the
    // single unit.
    EXPECT_EQ(unitsOf(valueOnly), 1);
    EXPECT_EQ(valueOnly.details.at("cursor_updated"), "false");
    EXPECT_EQ(desktop.text(notes, "name"), "Hallo");
}

TEST_F(DialogExactActions, TheLegacyEntryPublishesNoReceiptAndASecureFieldIsNeverCompared) {
    openSheet({sheetField("pin", "", true)});
    // The third argument asks for clearing, which together with the typed text gives three units.
    const DialogActionResult typed = service->enterText("42", std::nullopt, true, std::nullopt, std::nullopt);
    EXPECT_EQ(unitsOf(typed), 3);
    // The field is secure, so its content is not compared with the text, and the result says so by
    // reporting it as not verified.
    EXPECT_EQ(typed.details.at("value_verified"), "false");
    EXPECT_EQ(typed.details.at("auto_focus"), "true");
    // This older call takes no focus policy, and the result shows the timeout used in its place.
    EXPECT_EQ(typed.details.at("focus_timeout_seconds"), "5.0");
    // No receipt and no resolved target are published, but the identity of the window is still
    // filled in.
    EXPECT_FALSE(typed.targetReceipt);
    EXPECT_FALSE(typed.resolvedTarget);
    EXPECT_TRUE(typed.targetWindowIdentity);
}

TEST_F(DialogExactActions, ListingByTargetReadsTheSheetButNeverFallsBackToDiscovery) {
    openSheet({sheetButton("Save", "OKButton", false), sheetField("name", "")});
    const DialogElements elements = service->listDialogElements(notesWindow());
    ASSERT_EQ(elements.buttons.size(), 1U);
    EXPECT_EQ(elements.buttons.front().title, "Save");
    EXPECT_EQ(elements.textFields.size(), 1U);
    ASSERT_TRUE(elements.resolvedTarget);
    // The elements come from the sheet, while the target is the window that the sheet is attached
    // to.
    EXPECT_EQ(elements.resolvedTarget->target().identity().windowID, kNotesUntitled);
    // An empty selector is refused here, whereas a prepare accepts one and goes through discovery.
    EXPECT_EQ(endingOf([&] { service->listDialogElements(DialogTargetSelector()); }).message,
              "Targeted dialog lookup requires an app, PID, or window selector.");
}

TEST_F(DialogExactActions, APreparedDismissPressesTheCancelButtonByIdentifier) {
    // The mark stands in for Cancel on an untitled button; on one titled otherwise ("Stop" may
    // end more than the dialog) it is refused, naming the title, with nothing pressed.
    openSheet({sheetButton("Save", std::nullopt, false), sheetButton("Stop", "CancelButton", true)});
    const auto dismiss =
        DialogActionPreparationRequest(notesWindow(), DialogPreparedActionKind::dismiss, std::nullopt);
    EXPECT_EQ(endingOf([&] { service->prepareDialogAction(dismiss); }),
              (ExactEnding{
                  "The dialog button marked as its Cancel is titled 'Stop', which does not read as cancel; "
                  "nothing was pressed.",
                  Outcome::State::refused, std::nullopt}));
    EXPECT_EQ(presses, 0);
    // Without a title the identifier alone marks the button as the cancel one, and the same
    // request is accepted.
    desktop.setAttribute(*desktop.element(notes, "Stop"), "AXTitle", Value::string(""));
    // Retitled between the prepare and the press, it is refused again, and the receipt is spent.
    const PreparedDialogActionReceipt retitled = service->prepareDialogAction(dismiss);
    // The title is checked again at the press, so a change made after the prepare is still
    // noticed.
    desktop.setAttribute(*desktop.element(notes, "Stop"), "AXTitle", Value::string("Nicht sichern"));
    EXPECT_EQ(endingOf([&] { service->performPreparedDialogAction(retitled); }).message,
              "The dialog button marked as its Cancel is titled 'Nicht sichern', which does not read as cancel; "
              "nothing was pressed.");
    EXPECT_EQ(presses, 0);
    // Restores the state that was accepted before, so the next refusal can only come from the
    // spent receipt and not from the title.
    desktop.setAttribute(*desktop.element(notes, "Stop"), "AXTitle", Value::string(""));
    EXPECT_EQ(endingOf([&] { service->performPreparedDialogAction(retitled); }).message,
              "Prepared dialog receipt is missing, expired, or already consumed.");
    const PreparedDialogActionReceipt receipt = service->prepareDialogAction(dismiss);
    const DialogActionResult result = service->performPreparedDialogAction(receipt);
    EXPECT_EQ(result.action, DialogActionType::dismiss);
    // The button has no title, so its name is empty in the details and the identifier is what
    // tells it apart.
    EXPECT_EQ(result.details.at("button"), "");
    EXPECT_EQ(result.details.at("button_identifier"), "CancelButton");
    EXPECT_FALSE(sheetOpen());
}

TEST_F(DialogExactActions, AButtonDisabledAfterThePrepareIsRefusedAndTheReceiptIsSpent) {
    openSheet({sheetButton("Save", std::nullopt, false)});
    const PreparedDialogActionReceipt receipt = service->prepareDialogAction(click("Save"));
    desktop.setAttribute(*desktop.element(notes, "Save"), "AXEnabled", Value::boolean(false));
    // The button is looked up again before the press, and a disabled one no longer qualifies.
    EXPECT_EQ(endingOf([&] { service->performPreparedDialogAction(receipt); }),
              (ExactEnding{"Prepared dialog button changed or became ambiguous before AXPress.",
                           Outcome::State::refused, std::nullopt}));
    // The button is still disabled, yet the message is now about the receipt. A failed attempt
    // uses the receipt up, and this is checked before the button.
    EXPECT_EQ(endingOf([&] { service->performPreparedDialogAction(receipt); }).message,
              "Prepared dialog receipt is missing, expired, or already consumed.");
    EXPECT_EQ(presses, 0);
}

TEST_F(DialogExactActions, AnAcceptedValueThatDoesNotReadBackReportsTheWrite) {
    openSheet({sheetField("name", "Hello")});
    // The field accepts writes of its value without storing them, so the write succeeds and the
    // text read back is still "Hello".
    desktop.setStoreRule(*desktop.element(notes, "name"), "AXValue", platform::sim::StoreRule::ignore());
    // One unit is reported, for the accepted write of the value, even though it had no visible
    // effect.
    EXPECT_EQ(endingOf([&] { service->enterText(input("Hallo", true)); }),
              (ExactEnding{"Background dialog input was accepted, but the retained AXValue did not match.",
                           Outcome::State::dispatchedUnverified, 1}));
}

TEST_F(DialogExactActions, EllipsesAloneNameOnlyAButtonTitledWithThemNeverAnUntitledOne) {
    // An icon button without a title, one with an empty title, and buttons whose titles are or hold
    // ellipses; every one enabled and pressable.
    Desktop::NodeSpec untitled = sheetButton("untitled", std::nullopt, false);
    // One button has no title at all and the other an empty one. A request reduced to nothing by
    // dropping its ellipses must match neither.
    untitled.title = std::nullopt;
    Desktop::NodeSpec empty = sheetButton("empty", std::nullopt, false);
    empty.title = "";
    openSheet({untitled, empty, sheetButton("Don't Save", std::nullopt, false),
               sheetButton("More\u2026", std::nullopt, false), sheetButton("\u2026", std::nullopt, false),
               sheetButton("...", std::nullopt, false)});
    struct Case {
        std::string request;
        std::vector<std::string> chosen;
    };
    // "…" and "..." are two different titles when they stand alone, so each picks just its own
    // button. In "more..." there are words left, so case and the form of the ellipsis stop
    // mattering and "More…" is chosen.
    const std::vector<Case> cases = {
        // Ellipses alone: only the button whose trimmed title is the same text.
        {"\u2026", {"\u2026"}},
        {" \u2026 ", {"\u2026"}},
        {"...", {"..."}},
        // Ellipses with a blank between them name no button, though "Don't Save" holds a blank.
        {"\u2026 \u2026", {}},
        {"\u2026\u2026", {}},
        {"...\u00A0...", {}},
        // A title in words still matches through its normalised form.
        {"More\u2026", {"More\u2026"}},
        {"more...", {"More\u2026"}},
        {"Don't Save", {"Don't Save"}},
    };
    // Used to turn the chosen elements back into readable names, so a failed case shows which
    // buttons were matched.
    const std::vector<std::string> names = {"untitled", "empty", "Don't Save", "More\u2026", "\u2026", "..."};
    // Returns every match and not just the first, so a request that fits too many buttons shows up
    // in the comparison.
    const auto chosenFor = [&](const std::string& request) {
        return platform::MainActor::run([&] {
            const ulmark::Element dialog(*desktop.windowElement(sheet));
            std::vector<std::string> chosen;
            for (const auto& button : testing::DialogServiceInternals::semanticButtons(
                     testing::preparedActions(*service), dialog, click(request))) {
                for (const auto& name : names) {
                    if (button == ulmark::Element(*desktop.element(notes, name)))
                        chosen.push_back(name);
                }
            }
            return chosen;
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.request + "'");
        EXPECT_EQ(chosenFor(c.request), c.chosen);
    }
    // Prepared and performed, the request presses its own button and nothing else (the sheet
    // stays, so the press is reported unconfirmed).
    EXPECT_EQ(endingOf([&] { service->prepareDialogAction(click("\u2026 \u2026")); }).message,
              "No unique enabled AXPress dialog button matched the request.");
    EXPECT_EQ(presses, 0);
    const PreparedDialogActionReceipt receipt = service->prepareDialogAction(click("\u2026"));
    EXPECT_EQ(endingOf([&] { service->performPreparedDialogAction(receipt); }).message,
              "Dialog AXPress was accepted, but the same dialog remained present.");
    EXPECT_EQ(presses, 1);
    // The sheet's own text now holds the title of the pressed button, which shows that the press
    // reached "…" and not "..." or an untitled one.
    EXPECT_EQ(desktop.value(notes, "pressed"), Value::string("\u2026"));
}

} // namespace
} // namespace dialog_exact_actions_tests
} // namespace tovik::automation
