/*
 * Runs the window service against a simulated desktop and checks what a background close reports
 * for windows that close, stay, move, change owner or drop out of the window list. Time is
 * simulated: the service reads the fixture's clock, and each of its pauses moves that clock
 * forward, so limits of several seconds are tested without waiting. Two wrappers around the
 * desktop's process and window list backends alter single facts, while fault settings on elements
 * decide how a close is answered and whether it happens. Tests take the pin first, then set up the
 * disturbance and close, and compare the reported outcome with the window that the desktop still
 * has or has lost.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/SimFaults.hpp"
#include "Platform/Testing/ForwardingProcessBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailureTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace tovik::automation {
namespace {

using platform::sim::ChangeFault;
using platform::testing::Desktop;
using Outcome = DesktopActionOutcome;
using State = Outcome::State;
using Evidence = Outcome::Evidence;
using Attempt = WindowManagementService::PinnedWindowCloseAttemptResult;
using Observation = platform::process::StartIdentityObservation;
namespace code = platform::ax::error;

// The desktop's process facts, except that one process can be made to read as a later
// generation under the same pid.
class RegeneratingProcesses final : public platform::testing::ForwardingProcessBackend {
public:
    using ForwardingProcessBackend::ForwardingProcessBackend;

    // The pid to disguise; 0 stands for none, and the tests return it to 0 after use.
    std::atomic<std::int32_t> regenerated{0};

    // Adds 1 to the real start identity, so a pin taken earlier no longer matches while the pid
    // stays the same. A process without a start identity stays without one.
    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override {
        const auto value = inner().startIdentity(pid);
        return value && pid == regenerated ? std::optional(*value + 1) : value;
    }
    // Shifts the value in the same way as startIdentity, so both ways of asking agree on the later
    // generation.
    Observation startIdentityObservation(std::int32_t pid) override {
        Observation observation = inner().startIdentityObservation(pid);
        if (const auto* identity = observation.as<Observation::Identity>(); identity && pid == regenerated)
            return Observation::identity(identity->value + 1);
        // Observations that carry no identity pass through unchanged, even for the disguised pid.
        return observation;
    }
};

// The desktop's window server list, from which one window drops out for good right after the
// next reading that asks for it by id.
class LeavingWindowList final : public platform::cg::WindowListBackend {
public:
    explicit LeavingWindowList(std::shared_ptr<platform::cg::WindowListBackend> real)
        : real_(std::move(real)) {}

    // The window to drop; 0 leaves the list untouched.
    std::atomic<std::uint32_t> leaving{0};

    std::optional<platform::Value> copyWindowInfo(std::uint32_t options,
                                                  std::uint32_t relativeToWindow) override {
        std::optional<platform::Value> list = real_->copyWindowInfo(options, relativeToWindow);
        // Copied once, so that the whole call works with one id even if the atomic is changed
        // meanwhile.
        const std::uint32_t window = leaving;
        if (window == 0 || !list || !list->arrayValue())
            return list;
        // The reading that trips the change still returns the full list, and the window is missing
        // from the next one on. Readings that do not ask for this window by id leave the flag
        // alone, however many come first.
        if (!gone_) {
            gone_ = (options & platform::cg::kCGWindowListOptionIncludingWindow) != 0 &&
                    relativeToWindow == window;
            return list;
        }
        platform::Value::Array kept;
        for (const platform::Value& entry : *list->arrayValue()) {
            const platform::Value* number = entry.find(platform::cg::kCGWindowNumber);
            // Entries without a window number are kept, since they cannot be matched to the
            // leaving window.
            if (!number || number->uint64Value() != window)
                kept.push_back(entry);
        }
        return platform::Value::array(std::move(kept));
    }

private:
    std::shared_ptr<platform::cg::WindowListBackend> real_;
    // Once set it is not cleared, so one instance serves a single departure. The fixture builds a
    // fresh one for each test.
    std::atomic<bool> gone_{false};
};

// Gives each test a launched editor with a document window, a clock that moves only when told to,
// and the wrapped backends. The order of the fields below is part of the setup.
class PinnedWindowCloseTests : public testing::SimulatedWindowServiceTest {
protected:
    void SetUp() override {
        // The first function is the service's clock and the second its sleep. Sleeping only adds
        // to the clock, so 40 pauses of 100 ms come to exactly 4.0 s with no real delay.
        service.setWaitTiming({[this] { return at; },
                               [this](std::chrono::nanoseconds duration) {
                                   at += duration;
                                   // The hook is emptied before it is called, so it runs in one
                                   // pause only and could set a new hook without losing it.
                                   if (duringPause)
                                       std::exchange(duringPause, {})();
                               }});
    }
    // Reads the identity as it is at the time of the call, so the window must exist, and later
    // changes to it show up as differences from the pin.
    static WindowMutationIdentity pinOf(std::uint32_t window) {
        return *SystemIdentityResolver::windowMutationIdentity(window);
    }
    WindowMutationIdentity pin() const { return pinOf(document); }
    std::chrono::duration<double> elapsedSince(platform::ContinuousClock::time_point start) const {
        return at - start;
    }
    // Finds the button as its own accessibility element, so that a fault can be put on its press
    // without touching the window's own close action.
    platform::ax::ElementRef closeButtonOf(std::uint32_t window) const {
        const auto read =
            platform::ax::backend()->copyAttributeValue(*desktop.windowElement(window), "AXCloseButton");
        EXPECT_TRUE(read.value && read.value->elementValue());
        return *read.value->elementValue();
    }
    // Only the process and window list backends are replaced; the others stay the desktop's own.
    platform::Backends wrapped() const {
        platform::Backends regenerating = desktop.backends();
        regenerating.process = processes;
        regenerating.windowList = windowList;
        return regenerating;
    }

    // The background close in a task of its own, which `cancelClose` cancels; its failure.
    std::optional<DesktopActionFailure> failedClose(const WindowMutationIdentity& identity) {
        return tovik::testing::actionFailureInTask(cancelClose, [this, identity] {
            (void)service.closeWindowActionResult(WindowTarget::windowId(identity.windowID), identity, false);
        });
    }

    // The simulated time that the service sees. Tests copy it before a close to measure how long
    // the service believed it waited.
    platform::ContinuousClock::time_point at{};
    // Runs once, inside the first pause of the next verification.
    std::function<void()> duringPause;
    // Passed to actionFailureInTask by failedClose; the cancellation case calls it from inside a
    // pause, while the close is under way.
    std::function<void()> cancelClose;
    std::shared_ptr<RegeneratingProcesses> processes =
        std::make_shared<RegeneratingProcesses>(desktop.backends().process);
    std::shared_ptr<LeavingWindowList> windowList =
        std::make_shared<LeavingWindowList>(desktop.backends().windowList);
    // Fields are initialized in the order of declaration. Both wrappers must exist before this
    // line builds the backends from them, and the backends must be in place before the editor
    // below is launched. Destruction runs the other way, so the wrapping ends before the fixture
    // gives up its wrappers.
    platform::ScopedBackends wrapping{wrapped()};
    std::int32_t editor = desktop.launch(platform::testing::editorApp());
    std::uint32_t document = *desktop.windowID(editor, "document");
};

// The window is missing from the first reading, so the 2 s absence run is long complete when the 4
// s minimum is reached. That minimum is what sets the time here.
TEST_F(PinnedWindowCloseTests, AWindowThatClosesAtOnceIsConfirmedOnlyAfterFourSeconds) {
    const auto start = at;
    const auto result = service.closeWindowActionResult(WindowTarget::windowId(document), pin(), false);
    EXPECT_EQ(result.outcome->state(), State::confirmedChange);
    EXPECT_EQ(result.outcome->dispatchState().unitCount()->rawValue(), 1);
    EXPECT_GE(elapsedSince(start).count(), 4.0);
    // The upper limit is the verification's own deadline, 4.2 s. Running past it would have given
    // still open instead of a confirmed change.
    EXPECT_LT(elapsedSince(start).count(), 4.2);
    EXPECT_FALSE(desktop.windowFrame(document).has_value());
}

// The application accepts the request but keeps the window open behind a sheet. With a success
// answer this is a returned outcome, not a thrown failure.
TEST_F(PinnedWindowCloseTests, AWindowThatAnswersWithASheetStaysOpenAndIsReportedStillRunning) {
    desktop.setCloseBehaviour(document, {Desktop::CloseBehaviour::Kind::sheet});
    const auto start = at;
    const auto result = service.closeWindowActionResult(WindowTarget::windowId(document), pin(), false);
    EXPECT_EQ(result.outcome->state(), State::dispatchedUnverified);
    EXPECT_EQ(result.outcome->evidence(), Evidence::operationStillRunning);
    // Readings fall on 100 ms steps, so the first one at or past 0.75 s comes at 0.8 s.
    EXPECT_LT(elapsedSince(start).count(), 1.0) << "0.75 s of exact presence decide";
}

// Each window answers the close with a sheet and stays exactly in place, so verification looks
// again after its first pause; there each case changes what it finds. Once the close request
// was accepted, whatever stops the verification is reported as a close that may have happened.
TEST_F(PinnedWindowCloseTests, AVerificationErrorAfterTheAcceptedCloseIsDispatchedUnverifiedNeverARefusal) {
    struct Case {
        const char* name;
        std::function<void(std::int32_t pid, std::uint32_t window)> change;
        // Builds the expected cause text from the window id, which is known only after the case's
        // application has been launched.
        std::function<std::string(std::uint32_t window)> cause;
    };
    // Describes a real error through the same function as the service, so the comparison does not
    // depend on how an error's description is put together.
    const auto commandFailed = [](std::string text) {
        return platform::descriptionOf(std::make_exception_ptr(TovikError::commandFailed(std::move(text))));
    };
    // The move comes from outside every domain, as another program's would, though the pause it
    // happens in is the service's own on the main actor.
    const auto moved = [this](std::uint32_t window) {
        // The element is looked up before the detached task starts, so only the move itself runs
        // outside.
        const auto element = *desktop.windowElement(window);
        ASSERT_EQ(platform::runDetached([element] {
                      return platform::ax::backend()->setAttributeValue(
                          element, "AXPosition", platform::Value::box(platform::ValueBox::point({140, 90})));
                  })->wait(),
                  code::success);
    };
    const std::vector<Case> cases = {
        {"its owner reads as another generation",
         [this](std::int32_t pid, std::uint32_t) { processes->regenerated = pid; },
         [&](std::uint32_t window) {
             return commandFailed("Window " + std::to_string(window) +
                                  " changed owner identity during close");
         }},
        {"the application lists the id at other bounds",
         [&](std::int32_t, std::uint32_t window) { moved(window); },
         [&](std::uint32_t window) {
             // The window server still lists the id under the right owner, but the bounds no
             // longer match. That sends the question to accessibility, which reports a
             // replacement.
             return commandFailed("Window " + std::to_string(window) + " changed identity during close");
         }},
        {"moved, with a window list that cannot be read",
         [&](std::int32_t pid, std::uint32_t window) {
             // The move has to come along with the fault: while the bounds match exactly,
             // accessibility is not asked and the unreadable window list would go unnoticed.
             moved(window);
             desktop.setAttributeFault(platform::ax::backend()->createApplication(pid), "AXWindows",
                                       platform::sim::AttributeFault::error(code::cannotComplete));
         },
         [&](std::uint32_t window) {
             return commandFailed("Could not verify minimized window " + std::to_string(window) +
                                  " after close");
         }},
        {"the request is cancelled", [this](std::int32_t, std::uint32_t) { cancelClose(); },
         [](std::uint32_t) {
             // The cancellation is noticed at the start of the next polling round. It comes back
             // as the cause of an unverified close and not as a bare cancellation.
             return platform::descriptionOf(std::make_exception_ptr(platform::CancellationError()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own application and window, so a move, a fault or a changed
        // generation does not carry over to the next.
        const std::int32_t pid = desktop.launch(platform::testing::editorApp());
        const std::uint32_t window = *desktop.windowID(pid, "document");
        desktop.setCloseBehaviour(window, {Desktop::CloseBehaviour::Kind::sheet});
        // Set before the close starts. The first reading finds the window exactly in place, and
        // the change is made in the pause that follows.
        duringPause = [&c, pid, window] { c.change(pid, window); };
        const std::optional<DesktopActionFailure> failure = failedClose(pinOf(window));
        // Ends the disguise before the next case launches its application.
        processes->regenerated = 0;
        ASSERT_TRUE(failure.has_value()) << "no failure";
        EXPECT_EQ(failure->outcome().state(), State::dispatchedUnverified);
        EXPECT_EQ(failure->outcome().evidence(), Evidence::deliveryAccepted);
        EXPECT_EQ(failure->outcome().route(), Outcome::Route::local);
        EXPECT_EQ(failure->outcome().delivery(),
                  (Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                     Outcome::Delivery::Mode::background}));
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
        // A refusal reason would tell the caller that nothing was sent, which is untrue once the
        // request has gone out.
        EXPECT_EQ(failure->outcome().refusalReason(), std::nullopt);
        EXPECT_EQ(failure->message(),
                  "The close window request was accepted, but its exact result could not be verified");
        EXPECT_EQ(failure->hint(), "Observe the exact window before retrying.");
        EXPECT_EQ(failure->causeDescription(), c.cause(window));
        // The window is still there, so the failure comes from the disturbance and not from a
        // close that went through.
        EXPECT_TRUE(desktop.windowFrame(window).has_value());
    }
}

TEST_F(PinnedWindowCloseTests, AMinimizedWindowsBackgroundOnlyCloseIsRefusedWithNothingDispatched) {
    // The pin is taken while the window is shown and then marked minimized below, so it agrees
    // with the window's state and the close gets as far as the minimized check.
    const WindowMutationIdentity identity = pin();
    (void)service.minimizeWindowActionResult(WindowTarget::windowId(document), identity);
    const WindowMutationIdentity minimized = identity.withMinimizedState(true);
    try {
        (void)service.closeWindowActionResult(WindowTarget::windowId(document), minimized, false);
        ADD_FAILURE() << "closed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::foregroundConsentRequired);
        EXPECT_EQ(failure.message(),
                  "A minimized window cannot be closed with a verified background-only route");
    }
    // The fixture's document closes at once when asked, as the first test shows, so its survival
    // means that no request reached it.
    EXPECT_TRUE(desktop.windowFrame(document).has_value());
}

// The pin holds when it is validated, and the window server no longer lists the window when the
// close looks it up: refused as a missing window, with nothing sent to it.
TEST_F(PinnedWindowCloseTests, AWindowTheWindowServerNoLongerListsIsRefusedAsNotFoundBeforeAnyDispatch) {
    // Taken before the departure is armed, so the pin's own readings do not count as the one that
    // makes the window drop out.
    const WindowMutationIdentity identity = pin();
    windowList->leaving = document;
    try {
        (void)service.closeWindowActionResult(WindowTarget::windowId(document), identity, false);
        ADD_FAILURE() << "closed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), State::refused);
        EXPECT_EQ(failure.outcome().route(), Outcome::Route::local);
        // The missing window is thrown as a plain not-found error inside the close. By the time it
        // reaches the caller it is a refusal with an unavailable target and an empty dispatch
        // state.
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(failure.outcome().dispatchState(), Outcome::DispatchState::none());
        EXPECT_EQ(failure.message(), "Window not found: windowId " + std::to_string(document));
    }
    EXPECT_TRUE(desktop.windowFrame(document).has_value()) << "the window would have closed at once";
}

// A request whose completion is unknown may still close the window: it counts as sent and is
// verified like an accepted one.
TEST_F(PinnedWindowCloseTests, TheTwoRouteAttemptCountsAndVerifiesEveryRequestThatMayHaveBeenPerformed) {
    // Both faults answer with the same error and differ only in effect: zero nanoseconds lets the
    // close happen all the same, while no value keeps it from happening.
    const ChangeFault unknownButLands{code::cannotComplete, std::chrono::nanoseconds(0)};
    const ChangeFault unknownNeverLands{code::cannotComplete, std::nullopt};
    // One arrangement of the two routes: whether the window offers a close action of its own, the
    // fault on each route if there is one, and the expected count and result.
    struct Row {
        const char* name;
        bool ownCloseAction;
        std::optional<ChangeFault> ownClose;
        std::optional<ChangeFault> button;
        Attempt expected;
    };
    // The count follows the requests sent, not the ones that worked. When the own close never
    // lands, it counts as 1, verification finds the window still there, and the button raises the
    // count to 2. Without a close action the first route sends nothing, so the button alone gives
    // 1.
    const std::vector<Row> rows = {
        {"no close action; the button is accepted", false, std::nullopt, std::nullopt, {1, true}},
        {"no close action; the button's completion is unknown and it lands",
         false,
         std::nullopt,
         unknownButLands,
         {1, true}},
        {"the window's own close is unknown and lands", true, unknownButLands, std::nullopt, {1, true}},
        {"the own close never lands; the button closes it", true, unknownNeverLands, std::nullopt, {2, true}},
        {"neither request ever lands", true, unknownNeverLands, unknownNeverLands, {2, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto app = platform::testing::editorApp();
        // Set before launch, because it is part of the description from which the application is
        // created.
        app.windows.front().closeAction = row.ownCloseAction;
        const std::int32_t pid = desktop.launch(app);
        const std::uint32_t window = *desktop.windowID(pid, "document");
        if (row.ownClose)
            desktop.setActionFault(*desktop.windowElement(window), "AXClose", row.ownClose);
        if (row.button)
            desktop.setActionFault(closeButtonOf(window), "AXPress", row.button);
        EXPECT_EQ(service.attemptPinnedBackgroundClose(pinOf(window)), row.expected);
        // Checks the reported result against the desktop itself: the window must be gone exactly
        // when the attempt says it closed.
        EXPECT_EQ(desktop.windowFrame(window).has_value(), !row.expected.closed);
    }
}

// The application answers the close with an error and closes the window all the same, or never
// does: the close was sent either way, so the window tells what happened. Only the system's own
// refusal leaves nothing sent.
TEST_F(PinnedWindowCloseTests, ACloseAnsweredWithAnErrorIsJudgedByTheWindowNeverRefused) {
    // An answer code and whether the window closes in spite of it. Codes that appear twice show
    // that the same answer leads to different reports depending on the window.
    struct Row {
        std::int32_t code;
        bool lands;
    };
    const Row rows[] = {{code::invalidUIElement, true},     {code::invalidUIElement, false},
                        {code::attributeUnsupported, true}, {code::actionUnsupported, true},
                        {code::actionUnsupported, false},   {code::failure, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.code) + (row.lands ? " lands" : " never lands"));
        auto app = platform::testing::editorApp();
        app.windows.front().closeAction = true;
        const std::int32_t pid = desktop.launch(app);
        const std::uint32_t window = *desktop.windowID(pid, "document");
        desktop.setActionFault(*desktop.windowElement(window), "AXClose",
                               ChangeFault{row.code, row.lands ? std::optional(std::chrono::nanoseconds::zero())
                                                                : std::nullopt});
        // Here the error answer leaves no trace in the result: a window seen to be gone for long
        // enough is a confirmed change.
        if (row.lands) {
            const auto result = service.closeWindowActionResult(WindowTarget::windowId(window), pinOf(window), false);
            EXPECT_EQ(result.outcome->state(), State::confirmedChange);
            EXPECT_FALSE(desktop.windowFrame(window).has_value());
        } else {
            const auto failure = failedClose(pinOf(window));
            ASSERT_TRUE(failure);
            // Indeterminate, not refused: the request was sent and the window may still close, so
            // a blind retry is marked unsafe.
            EXPECT_EQ(failure->outcome().state(), State::indeterminate);
            EXPECT_TRUE(failure->outcome().dispatchState().mutationDispatched());
            EXPECT_EQ(failure->outcome().retrySafety(), Outcome::RetrySafety::unsafe);
            EXPECT_EQ(failure->message(),
                      "The close request was answered with an error and the window is still open; it may still close.");
            EXPECT_EQ(failure->causeDescription(),
                      "The application answered the close with " +
                          ulmark::answerDescription(static_cast<ulmark::AXError>(row.code)) + ".");
            EXPECT_TRUE(desktop.windowFrame(window).has_value());
        }
    }

    auto app = platform::testing::editorApp();
    app.windows.front().closeAction = true;
    const std::int32_t pid = desktop.launch(app);
    const std::uint32_t window = *desktop.windowID(pid, "document");
    // This code has to be turned away at dispatch. Had it come back as an ordinary answer, the
    // window that stayed open would have made the outcome indeterminate like the rows above.
    desktop.setActionFault(*desktop.windowElement(window), "AXClose", ChangeFault{code::apiDisabled, std::nullopt});
    const auto refused = failedClose(pinOf(window));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->outcome().state(), State::refused);
    EXPECT_EQ(refused->outcome().refusalReason(), Outcome::RefusalReason::permissionDenied);
    EXPECT_TRUE(desktop.windowFrame(window).has_value());
}

} // namespace
} // namespace tovik::automation
