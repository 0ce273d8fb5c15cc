// Where a cancellation or a focus failure lands in forced dismissal and background input, and
// what each ending says was or was not sent. A sheet on Notes' window on the demo desktop; the
// focus service is the real one behind a double that runs a scripted step at a chosen point,
// and the accessibility service is the simulated one behind a pass-through that cancels the
// running call when the caret's settability is read. No wall clock: waits run on a manual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventRecorder.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DialogFocusManaging.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {
namespace dialog_service_cancellation_tests {
namespace {

using platform::Value;
using platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;

// The number the demo scene gives Notes' window. The sheets open on it, the requests target it,
// and the failures must name it in their receipt, not the sheet's own number.
constexpr std::uint32_t kNotesUntitled = 101;
// How the expected outcomes say input travels: Escape as a global event in the foreground,
// background input as a value write that needs no activation.
constexpr Delivery kKeyboard{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground};
constexpr Delivery kBackgroundValue{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background};

// Two endings of the focus step. The "may have started" texts go with the indeterminate outcome,
// used once automatic focus could have changed what is in front; the "not verified" texts go with
// a refusal, used when the service was only allowed to check.
const std::string kMayHaveStarted = "Dialog window focus failed after foreground focus may have started.";
const std::string kMayHaveStartedHint = "Observe the exact dialog before retrying keyboard input.";
const std::string kNotVerified =
    "The exact dialog did not have verified foreground focus before keyboard input.";
const std::string kNotVerifiedHint = "Focus the exact dialog or enable automatic focus before retrying.";

std::string cancellationText() {
    // The text is made from the error itself, so the expected cause follows whatever wording the
    // platform gives a cancellation.
    return platform::localizedDescriptionOf(std::make_exception_ptr(platform::CancellationError()));
}

// Neither a delivery nor a unit count is given, because at this stage only focus may have changed
// and no Escape has been sent.
const Outcome kFocusMayHaveStarted = Outcome::indeterminate(
    Outcome::Route::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown, std::nullopt);
const Outcome kFocusRefused =
    Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable);

// How a call ended; "cancelled" for the plain cancellation error, which carries nothing else.
struct Ending {
    std::string message;
    // Just a desktop action failure can fill these four. A plain cancellation and a normal return
    // leave them unset, so comparing whole endings tells a bare cancellation from a failure that
    // was caused by one.
    std::optional<Outcome> outcome = std::nullopt;
    std::optional<std::string> hint = std::nullopt;
    std::optional<std::string> cause = std::nullopt;
    std::optional<std::int64_t> receiptWindow = std::nullopt;
    friend bool operator==(const Ending&, const Ending&) = default;
};

// The test framework finds this by its name and argument type and uses it when a comparison fails.
// Absent parts print as "-" or -1, so they can be told from empty text.
void PrintTo(const Ending& ending, std::ostream* out) {
    *out << "{\"" << ending.message << "\", state "
         << (ending.outcome ? static_cast<int>(ending.outcome->state()) : -1) << ", hint \""
         << ending.hint.value_or("-") << "\", cause \"" << ending.cause.value_or("-") << "\", window "
         << ending.receiptWindow.value_or(-1) << "}";
}

// Turns each way a call can end into a value that can be compared. Errors other than the two
// caught here are not translated and leave the function as they are.
Ending endingOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DesktopActionFailure& failure) {
        return {failure.message(), failure.outcome(), failure.hint(), failure.causeDescription(),
                failure.targetReceipt() ? std::optional<std::int64_t>(failure.targetReceipt()->windowID)
                                        : std::nullopt};
    } catch (const platform::CancellationError&) {
        return {"cancelled"};
    }
    return {"no error"};
}

Ending cancelled() {
    return {"cancelled"};
}

// The real focus service, with a scripted step after the window focus step, inside the global
// keyboard check (before the real one) and after that check has answered.
class ScriptedDialogFocus final : public DialogFocusManaging {
public:
    explicit ScriptedDialogFocus(std::shared_ptr<DialogFocusManaging> real) : real_(std::move(real)) {}

    void focusWindowWithOwnedLane(std::uint32_t windowID, const FocusOptions& options,
                                  const FocusWindowDispatchContext& context) override {
        note("focus window");
        // A scripted failure throws before the real service is asked, so it stands for a focus run
        // that failed by itself. The later step runs only if the real one returned normally.
        if (failWindowFocus)
            failWindowFocus();
        real_->focusWindowWithOwnedLane(windowID, options, context);
        run(afterWindowFocus);
    }
    void requireDialogWindowFocusWithOwnedLane(const UIAutomationTarget::ExactWindow& target,
                                               const ulmark::Element& dialog, double timeout) override {
        note("require window focus");
        real_->requireDialogWindowFocusWithOwnedLane(target, dialog, timeout);
        // The same step follows both forms of the window focus, so a test scripts it once whether
        // the policy focuses the window or merely checks it. The scripted failure has no effect on
        // this form.
        run(afterWindowFocus);
    }
    void requireDialogDispatchFocus(const UIAutomationTarget::ExactWindow& target,
                                    const ulmark::Element& retainedWindow, const ulmark::Element& dialog,
                                    const ulmark::Element& field) override {
        // Passed on without a note, so this check does not appear in calls() and the expected call
        // lists leave it out.
        real_->requireDialogDispatchFocus(target, retainedWindow, dialog, field);
    }
    void requireDialogGlobalKeyboardFocus(const UIAutomationTarget::ExactWindow& target,
                                          const ulmark::Element& retainedWindow,
                                          const ulmark::Element& dialog) override {
        note("require keyboard focus");
        // This step lies outside the try block, so an error it throws ends the check without being
        // recorded as the real check's own.
        run(duringKeyboardFocus);
        try {
            real_->requireDialogGlobalKeyboardFocus(target, retainedWindow, dialog);
        } catch (...) {
            // The text is kept for a test to compare with the reported cause, and the error is
            // thrown on unchanged so that the service sees what it would see without the double.
            keyboardFocusError = platform::localizedDescriptionOf(std::current_exception());
            throw;
        }
        run(afterKeyboardFocus);
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // The lock guards just the call list. These steps and the recorded error have none, so a test
    // sets the steps before it starts a call and reads the error after the call has ended.
    std::function<void()> failWindowFocus;
    std::function<void()> afterWindowFocus;
    std::function<void()> duringKeyboardFocus;
    std::function<void()> afterKeyboardFocus;
    std::optional<std::string> keyboardFocusError; // what the real keyboard check threw

private:
    static void run(const std::function<void()>& step) {
        // An unset step is skipped, so assigning nullptr is how a test turns one off.
        if (step)
            step();
    }
    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::shared_ptr<DialogFocusManaging> real_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The simulated accessibility service, noting every attribute write and running `onCaretSettable`
// whenever a caller asks whether "AXSelectedTextRange" can be set.
class CaretProbe final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;

    std::int32_t setAttributeValue(const platform::ax::ElementRef& element, std::string_view attribute,
                                   const Value& value) override {
        {
            std::lock_guard lock(mutex_);
            // Noted before it is passed on, so a write that the simulated service rejects counts
            // as an attempt too.
            writes_.emplace_back(attribute);
        }
        return inner_->setAttributeValue(element, attribute, value);
    }
    platform::ax::Result<bool> isAttributeSettable(const platform::ax::ElementRef& element,
                                                   std::string_view attribute) override {
        if (attribute == "AXSelectedTextRange") {
            std::function<void()> step;
            {
                std::lock_guard lock(mutex_);
                // The step is copied under the lock and run after it is released, so a step that
                // comes back to this probe cannot block on the mutex. The real answer is still
                // fetched afterwards: the cancellation is left for the caller to notice at its own
                // next check.
                step = onCaretSettable;
            }
            if (step)
                step();
        }
        return inner_->isAttributeSettable(element, attribute);
    }

    void setOnCaretSettable(std::function<void()> step) {
        std::lock_guard lock(mutex_);
        onCaretSettable = std::move(step);
    }
    std::vector<std::string> writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    void clearWrites() {
        std::lock_guard lock(mutex_);
        writes_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::function<void()> onCaretSettable;
    std::vector<std::string> writes_;
};

class DialogServiceCancellation : public ::testing::Test {
protected:
    // Builds the stack from the bottom up: scene, probe around the accessibility backend,
    // installed backends, then the services that use them. Notes is brought to the front because
    // the runs without automatic focus need it there already.
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        platform::Backends installed = desktop.backends();
        // Just the accessibility part is wrapped; events and the rest still go straight to the
        // simulated desktop.
        accessibility = std::make_shared<CaretProbe>(installed.ax);
        installed.ax = accessibility;
        backends.emplace(installed);
        desktop.activate(notes);
        auto applications = std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>());
        DialogDiscoveryReaders readers;
        // One manual clock serves the readers, the focus service and the store of prepared
        // actions. A wait in one of them moves time for all, and a wait ends without real time
        // passing.
        readers.now = [this] { return at; };
        readers.sleep = [this](std::chrono::nanoseconds duration) { at += duration; };
        FocusManagementService::Timing timing{[this] { return at; },
                                              [this](std::chrono::nanoseconds duration) { at += duration; }};
        // The double wraps the real focus service, which works on the same lanes and application
        // service as the dialog service, so what it verifies is the desktop's actual state.
        focus = std::make_shared<ScriptedDialogFocus>(
            std::make_shared<FocusManagementService>(applications, coordinator, timing));
        service = testing::makeTestDialogService(
            coordinator, std::move(readers), applications, focus,
            std::make_shared<NoopAutomationFeedbackClient>(),
            std::make_shared<DialogPreparedActionStore>(64, 5, [this] { return at; }));
    }

    // Opens a fresh sheet and forgets the calls and writes made so far, so a case sees only its
    // own. The fixture remembers one sheet number, so each test closes its sheet before the next
    // case opens another.
    void openSheet(std::vector<Desktop::NodeSpec> children) {
        Desktop::WindowSpec spec{.name = "ask", .title = "", .frame = platform::Rect(140, 120, 420, 160)};
        spec.chrome = false;
        spec.children = std::move(children);
        sheet = desktop.openSheet(kNotesUntitled, spec);
        desktop.clearCallLog();
        accessibility->clearWrites();
    }
    // A closed window has no frame, so this also tells whether an Escape got through to the Cancel
    // button.
    bool sheetOpen() const { return desktop.windowFrame(sheet).has_value(); }

    // A Cancel button that Escape presses, which closes the sheet.
    static Desktop::NodeSpec cancelButton() {
        Desktop::NodeSpec button{
            .name = "Cancel", .role = "AXButton", .title = "Cancel", .frame = platform::Rect(10, 80, 80, 24)};
        button.actions["AXPress"] = {Desktop::Effect::closeWindow()};
        return button;
    }
    static Desktop::NodeSpec nameField(const std::string& text) {
        // The caret range must be settable here, or the background input would have no caret to
        // place and the cancellation point in the probe would lose its meaning.
        Desktop::NodeSpec field{
            .name = "name", .role = "AXTextField", .title = "name", .frame = platform::Rect(10, 40, 200, 24)};
        field.text = text;
        field.settable = {"AXValue", "AXSelectedTextRange", "AXFocused"};
        return field;
    }

    // Names the dialog by process and by the number of the window it hangs on, which is why the
    // receipts carry 101.
    DialogTargetSelector notesWindow() const {
        return DialogTargetSelector(std::nullopt, notes, kNotesUntitled);
    }
    // Just the automatic focus varies between the cases; the rest of the policy is the same for
    // each request.
    DialogForcedDismissExecutionRequest dismiss(bool autoFocus) const {
        return DialogForcedDismissExecutionRequest(
            notesWindow(), DialogForegroundFocusPolicy{autoFocus, 2.0, 1, false, false});
    }

    // Runs `call` as a task of its own; `cancelRunning()` cancels it from any scripted step.
    Ending asTask(std::function<void()> call) {
        // The latch holds the task back until its handle is stored in `running`. Without it the
        // call could reach a scripted step first, and that step would try to cancel through an
        // empty optional.
        auto started = std::make_shared<platform::Latch>(1);
        *running = platform::Task<Ending>::detached([started, call] {
            started->wait();
            return endingOf(call);
        });
        started->countDown();
        // Waits for the call to end before the handle is dropped, so a scripted step that runs
        // during the call still finds it.
        const Ending ending = (*running)->value();
        running->reset();
        return ending;
    }
    std::function<void()> cancelRunning() {
        // Captures the shared slot, not a task, and looks inside only when it runs. That lets a
        // test prepare the step before asTask has created the task; it must not run once the slot
        // has been emptied.
        return [handle = running] { (*handle)->cancel(); };
    }

    // Counts key-down events alone, so one Escape made of a press and a release counts once.
    std::int64_t escapesPosted() const {
        std::int64_t count = 0;
        for (const auto& posting : desktop.postedEvents())
            if (posting.event.type() == platform::cg::EventType::keyDown &&
                posting.event.integerValueField(platform::cg::EventField::keyboardEventKeycode) ==
                    platform::keyboard::keycode::escape)
                ++count;
        return count;
    }
    std::optional<platform::Range> selection() const {
        // Read here, off the main actor.
        const auto value =
            ulmark::Element(*desktop.element(notes, "name")).rawAttributeValue("AXSelectedTextRange");
        // Unset when the attribute is missing or does not hold a boxed value, which makes a
        // comparison with a range fail instead of reading something else.
        if (!value || !value->boxValue())
            return std::nullopt;
        return value->boxValue()->rangeValue();
    }

    // Declared in order of dependence and destroyed in reverse: the services go before the
    // coordinator they refer to, and the desktop goes last. Several callbacks capture the fixture,
    // so they must not be used after it is gone.
    Desktop desktop;
    std::shared_ptr<CaretProbe> accessibility;
    std::optional<platform::ScopedBackends> backends;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    std::uint32_t sheet = 0;
    // Starts at the clock's zero and moves just when something sleeps, so each run sees the same
    // times.
    platform::ContinuousClock::time_point at{};
    std::shared_ptr<ScriptedDialogFocus> focus;
    std::shared_ptr<DialogService> service;
    std::shared_ptr<std::optional<platform::Task<Ending>>> running =
        std::make_shared<std::optional<platform::Task<Ending>>>();
};

// Escape is the last step: every ending below stops before it, and each failure names the
// exact window it was about.
TEST_F(DialogServiceCancellation, ACancellationAroundTheKeyboardFocusCheckEndsAsThePolicySays) {
    const std::string cancellation = cancellationText();
    // Both expected failures carry the cancellation as their cause and window 101. They differ in
    // whether focus could have been changed by the time the call stopped.
    const Ending mayHaveStarted{kMayHaveStarted, kFocusMayHaveStarted, kMayHaveStartedHint, cancellation,
                                kNotesUntitled};
    const Ending notVerified{kNotVerified, kFocusRefused, kNotVerifiedHint, cancellation, kNotesUntitled};
    // The three moments at which the running call can be cancelled, in the order the dismissal
    // passes them.
    enum class Point { windowFocusReturned, insideKeyboardCheck, keyboardCheckAnswered };
    struct Case {
        const char* name;
        Point point;
        bool autoFocus;
        Ending ending;
        // False where the cancellation comes straight after the window focus: the service must
        // notice it before it asks for the keyboard check at all.
        bool keyboardCheckRan;
    };
    const std::vector<Case> cases = {
        // Before the keyboard check: nothing was changed without automatic focus.
        {"window focus verified, then cancelled", Point::windowFocusReturned, false, cancelled(), false},
        {"window focused, then cancelled", Point::windowFocusReturned, true, mayHaveStarted, false},
        {"cancelled inside the keyboard check, no autoFocus", Point::insideKeyboardCheck, false, cancelled(),
         true},
        {"cancelled inside the keyboard check, autoFocus", Point::insideKeyboardCheck, true, mayHaveStarted,
         true},
        // After the check has answered: never the plain cancellation error.
        {"cancelled as the keyboard check answers, no autoFocus", Point::keyboardCheckAnswered, false,
         notVerified, true},
        {"cancelled as the keyboard check answers, autoFocus", Point::keyboardCheckAnswered, true,
         mayHaveStarted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openSheet({cancelButton()});
        // Each case sets one step, so those of the case before are cleared first; a leftover would
        // cancel the call at the wrong moment.
        focus->afterWindowFocus = nullptr;
        focus->duringKeyboardFocus = nullptr;
        focus->afterKeyboardFocus = nullptr;
        // The double's list grows over the whole test. Remembering its length lets the case look
        // at its own calls: with 1 call before and 3 after, the last two are compared.
        const auto calledBefore = focus->calls().size();
        switch (c.point) {
        case Point::windowFocusReturned:
            // The step returns normally and only marks the task as cancelled. With automatic focus
            // the window may already have come forward, so the ending is the indeterminate
            // failure; without it nothing was changed and the plain cancellation is enough.
            focus->afterWindowFocus = cancelRunning();
            break;
        case Point::insideKeyboardCheck:
            // As a check that waits would: it sees the cancellation and stops.
            focus->duringKeyboardFocus = [cancel = cancelRunning()] {
                cancel();
                platform::checkCancellation();
            };
            break;
        case Point::keyboardCheckAnswered:
            // The real check has passed and returns normally, so it is the service that must see
            // the cancellation before it posts Escape. It then reports a failure even without
            // automatic focus.
            focus->afterKeyboardFocus = cancelRunning();
            break;
        }
        EXPECT_EQ(asTask([&] { service->forceDismissDialog(dismiss(c.autoFocus)); }), c.ending);
        const auto calls = focus->calls();
        const std::vector<std::string> made(calls.begin() + static_cast<std::ptrdiff_t>(calledBefore),
                                            calls.end());
        // The policy decides the first call: focusing with automatic focus, checking without it.
        // For a cancellation inside the keyboard check with automatic focus the list is "focus
        // window", "require keyboard focus".
        std::vector<std::string> expected = {c.autoFocus ? "focus window" : "require window focus"};
        if (c.keyboardCheckRan)
            expected.emplace_back("require keyboard focus");
        EXPECT_EQ(made, expected);
        // An unsent Escape is shown twice: no key event was posted, and the sheet, which Cancel
        // would have closed, is still there.
        EXPECT_EQ(escapesPosted(), 0);
        EXPECT_TRUE(sheetOpen());
        desktop.closeWindow(sheet);
    }
}

TEST_F(DialogServiceCancellation, AFocusFailureThatIsNoCancellationIsIndeterminateOnlyWithAutoFocus) {
    struct Case {
        const char* name;
        bool autoFocus;
        std::function<void()> failWindowFocus;
        bool viewerTakesFocus; // another application comes forward once the window focus step is done
        std::string message;
        Outcome outcome;
        std::string hint;
        std::optional<std::string> cause; // unset: the real keyboard check's own error
    };
    // This error already has an outcome and a hint of its own, so the service must let them
    // through and not replace them with the "may have started" texts.
    const DesktopActionFailure focusRunFailure = DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable, "Window focus run refused.",
        "Try later.", std::nullopt, std::nullopt);
    // A plain error says nothing about what was sent, so after an attempt to focus it has to be
    // wrapped as indeterminate, with its text kept as the cause.
    const TovikError plainError = TovikError::serviceUnavailable("window focus");
    const std::vector<Case> cases = {
        {"focus taken away before the keyboard check, autoFocus", true, nullptr, true, kMayHaveStarted,
         kFocusMayHaveStarted, kMayHaveStartedHint, std::nullopt},
        {"focus taken away before the keyboard check, no autoFocus", false, nullptr, true, kNotVerified,
         kFocusRefused, kNotVerifiedHint, std::nullopt},
        {"the focus run fails with a plain error, autoFocus", true, [&] { throw plainError; }, false,
         kMayHaveStarted, kFocusMayHaveStarted, kMayHaveStartedHint, plainError.localizedDescription()},
        {"the focus run's own failure passes on", true, [&] { throw focusRunFailure; }, false,
         "Window focus run refused.", focusRunFailure.outcome(), "Try later.", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openSheet({cancelButton()});
        focus->keyboardFocusError.reset();
        // Both steps are set anew for each case, to nothing where the case has none. The failing
        // step works only with automatic focus, which both cases that use it have.
        focus->failWindowFocus = c.failWindowFocus;
        // Bringing the viewer forward after the window focus has succeeded makes the real keyboard
        // check refuse, so the service meets a genuine loss of focus and not an invented error.
        focus->afterWindowFocus =
            c.viewerTakesFocus ? std::function<void()>([&] { desktop.activate(viewer); }) : nullptr;
        const Ending ending = asTask([&] { service->forceDismissDialog(dismiss(c.autoFocus)); });
        EXPECT_EQ(ending.message, c.message);
        EXPECT_EQ(ending.outcome, c.outcome);
        EXPECT_EQ(ending.hint, c.hint);
        // Holds for the failure that passes through as well: its message, outcome and hint stay
        // its own, yet it must name window 101.
        EXPECT_EQ(ending.receiptWindow, kNotesUntitled) << "attributed to the exact window";
        // An unset cause in the table has two meanings. Where the viewer takes focus, the expected
        // text is the one the real check threw; otherwise the failure must carry no cause.
        if (c.viewerTakesFocus) {
            ASSERT_TRUE(focus->keyboardFocusError) << "the real keyboard check refused";
            EXPECT_EQ(ending.cause, focus->keyboardFocusError);
        } else {
            EXPECT_EQ(ending.cause, c.cause);
        }
        EXPECT_EQ(escapesPosted(), 0);
        EXPECT_TRUE(sheetOpen());
        desktop.closeWindow(sheet);
        // The viewer may still be in front, and a following case without automatic focus only
        // checks for Notes, so Notes is brought back here.
        desktop.activate(notes);
    }
}

TEST_F(DialogServiceCancellation, AnEscapeThatCannotBeSentIsReportedAsMaybeDispatched) {
    struct Entry {
        const char* name;
        std::function<void()> call;
    };
    // The older dismissal, forced and given an application name, must report the same ending as
    // the exact requests, down to the window in the receipt.
    const std::vector<Entry> entries = {
        {"exact", [&] { service->forceDismissDialog(dismiss(false)); }},
        {"exact with autoFocus", [&] { service->forceDismissDialog(dismiss(true)); }},
        {"legacy", [&] { service->dismissDialog(true, std::nullopt, "Notes"); }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        openSheet({cancelButton()});
        // Events can still be made until the keyboard focus is proven; from then on none can.
        auto events = std::make_shared<platform::cg::EventRecorder>();
        // Copies what is installed now, the accessibility probe included, and replaces just the
        // event backend. The scoped installation ends with each round, so the next one starts from
        // the fixture's backends again.
        platform::Backends installed = *platform::installedBackends();
        installed.events = events;
        const platform::ScopedBackends failing(installed);
        // Runs once the real check has passed, so the focus part succeeds and the failure falls on
        // the Escape itself. The step holds the recorder by value and shares its ownership.
        focus->afterKeyboardFocus = [events] { events->setCreationFails(true); };
        // Taken before the call because the test compares the growth of the list, not its absolute
        // length.
        const auto before = desktop.postedEvents().size();
        const Ending ending = asTask(entry.call);
        focus->afterKeyboardFocus = nullptr;
        EXPECT_EQ(ending.message, "Forced dialog Escape returned without a reliable dispatch receipt.");
        // The service had reached the sending step, so it reports one unit whose completion is
        // unknown, even though the test can see that no event was made.
        EXPECT_EQ(ending.outcome, Outcome::indeterminate(Outcome::Route::local, kKeyboard,
                                                         Outcome::IndeterminateEvidence::completionUnknown,
                                                         Outcome::DispatchUnitCount::one()));
        EXPECT_EQ(ending.hint, "Observe the exact dialog before any retry.");
        EXPECT_EQ(ending.cause, "Failed to create system event");
        EXPECT_EQ(ending.receiptWindow, kNotesUntitled);
        // Events go to the recorder in this round, so it is checked for postings, and the
        // desktop's own list is checked for any that went around it.
        EXPECT_TRUE(events->postings().empty());
        EXPECT_EQ(desktop.postedEvents().size(), before);
        EXPECT_TRUE(sheetOpen());
        desktop.closeWindow(sheet);
    }
}

// The caret's settability is the last thing read before the writes, so a cancellation there
// lands on the first cancellation check of the writes.
TEST_F(DialogServiceCancellation, ACancellationBeforeTheCaretWithTheValueInPlaceWritesNothing) {
    struct Case {
        const char* name;
        std::string text;
        bool cancel;
        Ending ending;
        // The attribute names in the order written. An empty list means that neither value nor
        // caret was touched, not even by a write that failed.
        std::vector<std::string> writes;
        std::string valueAfter;
        platform::Range caretAfter;
    };
    // The field holds "xy" each time. Asking for "xy" needs no value write, so a cancellation
    // there is reported as a refused caret placement. Asking for "ab" still needs the value write,
    // and the cancellation before it ends plainly. Uncancelled, "xy" moves just the caret, from
    // {0, 0} to {2, 0}, behind its two characters.
    const std::vector<Case> cases = {
        {"value already there, cancelled before the caret",
         "xy",
         true,
         {"Background dialog cursor placement was cancelled before dispatch.",
          Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::requestCancelled),
          "Submit a new request only if the input is still wanted.", std::nullopt, kNotesUntitled},
         {},
         "xy",
         {0, 0}},
        {"value to write, cancelled before it", "ab", true, cancelled(), {}, "xy", {0, 0}},
        {"value already there, not cancelled: only the caret is written",
         "xy",
         false,
         {"no error"},
         {"AXSelectedTextRange"},
         "xy",
         {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openSheet({nameField("xy")});
        // The caret starts in front of the text, so placing it at the end is a visible change;
        // starting at {2, 0} would hide whether it was written.
        desktop.setFocusedElement(*desktop.element(notes, "name"), platform::Range{0, 0});
        ASSERT_EQ(selection(), (platform::Range{0, 0}));
        accessibility->clearWrites();
        // Installed last, after the fixture's own reads and the clearing of the writes, and
        // removed right after the call, so it fires only for the service's question about the
        // caret.
        accessibility->setOnCaretSettable(c.cancel ? cancelRunning() : nullptr);
        // Existing text is to be replaced, so the requested text is the whole value wanted: "xy"
        // is already in place, "ab" is not. Automatic focus is off, as the input is meant to stay
        // in the background.
        const DialogInputExecutionRequest clearing(notesWindow(), c.text, std::nullopt, true,
                                                   DialogForegroundFocusPolicy{false, 2.0, 1, false, false});
        // Stays empty when the call throws, so a missing result is caught by the assertion below
        // before it is read.
        std::optional<DialogActionResult> result;
        EXPECT_EQ(asTask([&] { result = service->enterText(clearing); }), c.ending);
        accessibility->setOnCaretSettable(nullptr);
        EXPECT_EQ(accessibility->writes(), c.writes);
        EXPECT_EQ(desktop.text(notes, "name"), c.valueAfter);
        EXPECT_EQ(selection(), c.caretAfter);
        if (!c.cancel) {
            ASSERT_TRUE(result);
            // One unit stands for the single caret write. The write was accepted but its effect is
            // not claimed as verified, although the test itself reads the caret back.
            EXPECT_EQ(result->outcome,
                      Outcome::dispatchedUnverified(Outcome::Route::local, kBackgroundValue,
                                                    Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                    Outcome::DispatchUnitCount::one()));
            EXPECT_EQ(result->details.at("cursor_updated"), "true");
        }
        // Background input works through attribute writes alone, so no keyboard event may appear
        // in any case, the successful one included.
        EXPECT_EQ(desktop.postedEvents().size(), 0U);
        desktop.closeWindow(sheet);
    }
}

} // namespace
} // namespace dialog_service_cancellation_tests
} // namespace tovik::automation
