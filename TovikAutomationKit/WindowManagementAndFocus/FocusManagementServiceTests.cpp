/*
 * Runs the focus service against a simulated desktop and compares what it reports (outcomes, error
 * texts, dispatch records) with what the desktop shows afterwards (frontmost process, call log).
 * The base fixture installs the desktop as the platform backends, launches two applications and
 * hands the service a clock that its sleeps push forward, so polling reaches its time-out without
 * real waiting. Tests put one application in front, set faults or open windows, then either let
 * the service take the write lane itself or call the owned-lane run on the main actor. A second
 * fixture adds a sheet with two text fields for the dialog checks. Pins have to be captured before
 * a test moves or closes the window they describe.
 */
#include "TovikAutomationKit/AccessibilityReading/WindowReadLaneTesting.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusError.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"

namespace tovik::automation {
namespace {

namespace code = platform::ax::error;
using platform::Rect;
using platform::sim::ChangeFault;
using platform::testing::Desktop;
using Outcome = DesktopActionOutcome;
using Options = FocusManagementService::FocusOptions;

// A clock that only the service's own sleeps move.
struct FocusTestClock {
    // Starts at the epoch, so time_since_epoch() reads as the total time slept so far; the
    // time-out tests compare it directly with limits such as 2000 ms.
    platform::ContinuousClock::time_point at{};
    std::vector<std::chrono::nanoseconds> sleeps;
    // Both functions capture this, so the clock must stay at its address and outlive every service
    // built with them.
    FocusManagementService::Timing timing() {
        return {[this] { return at; },
                [this](std::chrono::nanoseconds duration) {
                    sleeps.push_back(duration);
                    // Moving the time here is what lets a polling loop reach its deadline: with a
                    // clock that stood still, a wait that is never satisfied would not end.
                    at += duration;
                }};
    }
};

class FocusManagementServiceTests : public ::testing::Test {
protected:
    // The name must belong to an open window of that process, because the result is dereferenced
    // without a check.
    std::uint32_t window(std::int32_t pid, const std::string& name) const {
        return *desktop.windowID(pid, name);
    }
    // Captures the identity as it is at this call, bounds included. A test about a changed window
    // therefore pins first and moves afterwards; pinning after the move would describe the new
    // position and match.
    WindowMutationIdentity pin(std::uint32_t windowID) const {
        return *SystemIdentityResolver::windowMutationIdentity(windowID);
    }
    // Takes the route that acquires the desktop-wide write lane itself, so it needs neither an
    // owned lane nor a dispatch callback. The default options allow 5 seconds and one attempt.
    Outcome focus(std::uint32_t windowID, const std::optional<WindowMutationIdentity>& identity,
                  Options options = {5.0, 1, true, false}) {
        return service.focusWindowResult(windowID, options, identity);
    }
    // The run as an owned-lane caller sees it, with every dispatch record.
    std::vector<FocusDispatchRecord>
    ownedLaneRecords(std::uint32_t windowID, FocusManagementService::FocusWindowDispatchContext context,
                     Options options = {5.0, 1, false, false}) {
        std::vector<FocusDispatchRecord> records;
        // Replaces any callback the caller put in the context; the context is a copy, so the
        // caller's own stays as it was. If the run throws, the collected records are lost with
        // this frame, which is why tests that expect both an error and records install their own
        // callback.
        context.onDispatch = [&](const FocusDispatchRecord& record) { records.push_back(record); };
        platform::MainActor::run([&] { service.focusWindowWithOwnedLane(windowID, options, context); });
        return records;
    }

    // The order of these members matters, since they are built downwards and destroyed upwards:
    // the backends come from the desktop, the coordinator works in a path under the temporary
    // directory, and the service keeps a reference to the coordinator and functions that point
    // into the clock.
    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t mixer = desktop.launch(platform::testing::mixerApp());
    std::int32_t editor = desktop.launch(platform::testing::editorApp());
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    FocusTestClock clock;
    FocusManagementService service{std::make_shared<testing::FakeWindowApplications>(), coordinator,
                                   clock.timing()};
};

TEST_F(FocusManagementServiceTests, FocusingABackgroundWindowActivatesRaisesAndProvesIt) {
    // Puts the other application in front, so the mixer has to be activated and the run has a real
    // change to confirm.
    desktop.activate(editor);
    const std::uint32_t mixerWindow = window(mixer, "mixer");
    const Outcome outcome = focus(mixerWindow, pin(mixerWindow));
    EXPECT_EQ(outcome.state(), Outcome::State::confirmedChange);
    EXPECT_EQ(desktop.frontmostPid(), mixer);
    EXPECT_EQ(outcome.route(), Outcome::Route::local);
    EXPECT_EQ(outcome.delivery()->mode, Outcome::Delivery::Mode::foreground);
}

TEST_F(FocusManagementServiceTests, AnActiveApplicationWhoseWindowAcceptsNeitherStageConfirmsNoChange) {
    desktop.activate(editor);
    const std::uint32_t document = window(editor, "document");
    const auto element = *desktop.windowElement(document);
    // The second member of a ChangeFault says when the change is carried out despite the error:
    // zero means at once, empty means not at all.
    desktop.setWriteFault(element, "AXMain", ChangeFault{code::attributeUnsupported, std::nullopt});
    desktop.setActionFault(element, "AXRaise", ChangeFault{code::actionUnsupported, std::nullopt});
    // The document already holds focus once the editor is active, so the proof holds without
    // either refused stage and the outcome is a confirmed absence of change, not a failure.
    EXPECT_EQ(focus(document, pin(document)), Outcome::confirmedNoChange(Outcome::Route::local));
}

// The main-window write and the raise go to the application, which may answer either with an
// error and carry it out all the same: each was sent, and the focus read afterwards says what
// happened. Focused, the change is confirmed; not, the run may still have moved it, never a run
// that sent nothing.
TEST_F(FocusManagementServiceTests, AStageAnsweredWithAnErrorWasSentAndTheFocusReadAfterwardsJudgesIt) {
    desktop.activate(editor);
    const std::uint32_t document = window(editor, "document");
    // The new window takes the focus away from the document. Without it the document would be
    // proven focused before anything was sent, and the faults below would never be reached.
    desktop.openWindow(editor, {.name = "notes", .title = "Notes", .frame = Rect(600, 60, 300, 200)});
    const auto element = *desktop.windowElement(document);
    const auto now = std::optional(std::chrono::nanoseconds::zero());
    const std::optional<std::chrono::nanoseconds> never;
    struct Case {
        const char* name;
        ChangeFault main;
        ChangeFault raise;
        // Whether the document ends up focused, which needs just one of the two stages to take
        // effect.
        bool focused;
    };
    // In the first case the main-window write works although it reports an error, in the second
    // only the raise does, and in the third neither does. The error codes alone would not tell the
    // first case from the third, as both answer with the same pair.
    const Case cases[] = {
        {"main write answered unsupported, made", {code::attributeUnsupported, now}, {code::actionUnsupported, never}, true},
        {"raise answered with a stale element, made", {code::invalidUIElement, never}, {code::invalidUIElement, now}, true},
        {"neither made", {code::attributeUnsupported, never}, {code::actionUnsupported, never}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults left by the previous case are cleared and the focus goes back to the notes
        // window, so a document focused by the last case cannot count as proof for this one.
        desktop.setWriteFault(element, "AXMain", std::nullopt);
        desktop.setActionFault(element, "AXRaise", std::nullopt);
        // A confirmed outcome covers both starts: in the first case the notes window was just
        // opened and already has focus, in the later ones it must be taken back from the document.
        ASSERT_TRUE(focus(window(editor, "notes"), std::nullopt, {5.0, 1, false, false}).isConfirmed());
        desktop.setWriteFault(element, "AXMain", c.main);
        desktop.setActionFault(element, "AXRaise", c.raise);
        if (c.focused) {
            const Outcome outcome = focus(document, pin(document), {5.0, 1, false, false});
            EXPECT_EQ(outcome.state(), Outcome::State::confirmedChange);
            // An error answer still counts as sent, so the outcome must admit a dispatch even
            // though both stages reported failure.
            EXPECT_TRUE(outcome.dispatchState().mutationDispatched());
            continue;
        }
        try {
            (void)focus(document, pin(document), {5.0, 1, false, false});
            ADD_FAILURE() << "the focus was reported as made";
        } catch (const DesktopActionFailure& failure) {
            // Focus was not seen, yet two requests went out that may still take effect, so the
            // state stays open and repeating the action is reported as unsafe, not as a clean
            // failure.
            EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
            EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched());
            EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
        }
    }
}

// A window already focused is proven before anything is sent, pinned or not, and the run reports
// no dispatch at all; a retry count of zero still fails without touching it.
TEST_F(FocusManagementServiceTests, AWindowAlreadyFocusedIsProvenWithoutADispatch) {
    desktop.activate(editor);
    const std::uint32_t document = window(editor, "document");
    EXPECT_EQ(focus(document, pin(document)), Outcome::confirmedNoChange(Outcome::Route::local));
    EXPECT_EQ(focus(document, std::nullopt), Outcome::confirmedNoChange(Outcome::Route::local));
    // An empty context carries no pin and no dialog, so this also covers the plain pre-check on
    // the owned-lane route.
    EXPECT_TRUE(ownedLaneRecords(document, {}).empty());
    // The log spans all three runs above. Checking it as well as the records catches a stage that
    // was sent but not reported.
    for (const auto& call : desktop.callLog()) {
        EXPECT_FALSE(call.function == "setAttributeValue" && call.detail == "AXMain");
        EXPECT_FALSE(call.function == "performAction" && call.detail == "AXRaise");
    }
    // The same window passes above with one attempt, so it is the count of zero that causes this
    // error and not the state of the focus.
    EXPECT_EQ(testing::thrownText([&] {
                  platform::MainActor::run(
                      [&] { service.focusWindowWithOwnedLane(document, {5.0, 0, false, false}, {}); });
              }),
              "Failed to verify focus for window ID " + std::to_string(document));
}

TEST_F(FocusManagementServiceTests, AWindowMovedByHalfAPointSincePinningFailsBeforeAnyDispatch) {
    desktop.activate(editor);
    const std::uint32_t mixerWindow = window(mixer, "mixer");
    // Pinned before the move, so the stored bounds and the live ones differ by 0.5 in x alone. A
    // comparison on truncated coordinates could miss such a shift.
    const WindowMutationIdentity identity = pin(mixerWindow);
    const Rect frame = *desktop.windowFrame(mixerWindow);
    // Moved from this thread, outside every domain, as another program would.
    ASSERT_EQ(ulmark::Element(*desktop.windowElement(mixerWindow))
                  .setPosition(platform::Point{frame.origin.x + 0.5, frame.origin.y}),
              ulmark::AXError::success);
    EXPECT_EQ(testing::thrownText([&] { (void)focus(mixerWindow, identity); }),
              "Window not found: windowId " + std::to_string(mixerWindow) + " changed exact focus identity");
    // The mixer would have come to the front had activation run before the pin was checked.
    EXPECT_EQ(desktop.frontmostPid(), editor) << "nothing was activated";
}

TEST_F(FocusManagementServiceTests, AMainWindowWriteThatTimesOutMayHaveDispatched) {
    desktop.activate(editor);
    const std::uint32_t document = window(editor, "document");
    // Another window of the editor holds focus, so the document has to be brought forward.
    desktop.openWindow(editor, {.name = "notes", .title = "Notes", .frame = Rect(600, 60, 300, 200)});
    desktop.setWriteFault(*desktop.windowElement(document), "AXMain",
                          ChangeFault{code::cannotComplete, std::nullopt});
    const auto records = ownedLaneRecords(document, {});
    using Delivery = Outcome::Delivery;
    // Records arrive in stage order. The time-out leaves open whether the main-window write
    // landed, so it is recorded as possible, and the raise still follows. There is no activation
    // record because the editor is already frontmost.
    EXPECT_EQ(records, (std::vector<FocusDispatchRecord>{
                           FocusDispatchRecord::mayHaveDispatched(
                               {Delivery::Mechanism::accessibilityValue, Delivery::Mode::foreground}),
                           FocusDispatchRecord::accepted(
                               {Delivery::Mechanism::accessibilityAction, Delivery::Mode::foreground}),
                       }));
}

TEST_F(FocusManagementServiceTests, AnAttachedSheetThatAlreadyHoldsFocusIsProvenWithoutAnyDispatch) {
    desktop.activate(editor);
    const std::uint32_t document = window(editor, "document");
    Desktop::WindowSpec sheet;
    sheet.name = "save";
    sheet.title = "Save";
    sheet.frame = Rect(150, 130, 300, 200);
    sheet.subrole = "AXDialog";
    const std::uint32_t sheetID = desktop.openSheet(document, sheet);
    const WindowMutationIdentity parent = pin(document);
    FocusManagementService::FocusWindowDispatchContext context;
    // The receipt pins the parent window but names the sheet as the element that must hold focus.
    // The run is still asked for the document's ID, and the proof then accepts the sheet as the
    // focused window in its place.
    context.attachedDialog = FocusManagementService::AttachedDialogFocusReceipt{
        parent, *parent.capturedBounds, ulmark::Element(*desktop.windowElement(sheetID))};
    EXPECT_TRUE(ownedLaneRecords(document, context).empty());
    // The clock began at zero, so this is the whole time slept: at most 150 ms out of the 5
    // seconds allowed.
    EXPECT_LE(clock.at.time_since_epoch(), std::chrono::milliseconds(150)) << "the short pre-check proved it";
}

TEST_F(FocusManagementServiceTests, ARetryCountOfZeroFailsAfterActivationWithoutTouchingTheWindow) {
    desktop.activate(editor);
    const std::uint32_t mixerWindow = window(mixer, "mixer");
    // Collected here and not through ownedLaneRecords, because the run throws and the records sent
    // before the error are the point of the test.
    std::vector<FocusDispatchRecord> records;
    FocusManagementService::FocusWindowDispatchContext context;
    context.onDispatch = [&](const FocusDispatchRecord& record) { records.push_back(record); };
    EXPECT_EQ(testing::thrownText([&] {
                  platform::MainActor::run([&] {
                      service.focusWindowWithOwnedLane(mixerWindow, {5.0, 0, false, false}, context);
                  });
              }),
              "Failed to verify focus for window ID " + std::to_string(mixerWindow));
    // Activation comes before the attempts are counted, so it is sent once, while the main-window
    // write and the raise belong to an attempt and never happen.
    EXPECT_EQ(records,
              (std::vector<FocusDispatchRecord>{FocusDispatchRecord::accepted(
                  {Outcome::Delivery::Mechanism::nativeFramework, Outcome::Delivery::Mode::foreground})}));
    // The failure does not undo the activation; the mixer stays in front.
    EXPECT_EQ(desktop.frontmostPid(), mixer);
}

TEST_F(FocusManagementServiceTests, ABlankTitleMatchesNoWindowSoTheBestWindowIsTheFirstCandidate) {
    // The first candidate holds no space; a later one does.
    const std::int32_t mail = desktop.launch(
        {.name = "Mail",
         .windows = {{.name = "inbox", .title = "Inbox", .frame = Rect(0, 0, 400, 300)},
                     {.name = "report", .title = "Quarterly Report", .frame = Rect(0, 320, 400, 300)},
                     {.name = "untitled", .title = "", .frame = Rect(420, 0, 400, 300)}}});
    auto applications = std::make_shared<testing::FakeWindowApplications>();
    applications->applications = {testing::application(mail, "Mail")};
    FocusManagementService best{applications, coordinator, clock.timing()};
    // The non-breaking space takes two bytes in UTF-8, so a test for ASCII white space alone would
    // take it for a real title.
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        SCOPED_TRACE("'" + blank + "'");
        EXPECT_EQ(best.findBestWindow("Mail", blank), window(mail, "inbox"));
    }
    // Blanks inside a fragment still count: "y R" matches across the gap in "Quarterly Report" and
    // selects the second window, not the first.
    EXPECT_EQ(best.findBestWindow("Mail", std::string("y R")), window(mail, "report"));
    EXPECT_EQ(best.findBestWindow("Mail", std::nullopt), window(mail, "inbox"));
}

// Editor's document window with a dialog sheet holding two fields, the first focused.
// An owner that stops answering holds only its own lane: the main actor stays free while the
// focus waits, and the focus ends once the owner's bound passes on the read-budget clock, with a
// time-out naming the owner. Before anything was dispatched nothing changed (retry-safe); after
// the activation the caller's records hold it, so the caller reports what may have happened.
TEST_F(FocusManagementServiceTests, AHungOwnerEndsTheFocusWithATimeOutWhileTheMainActorStaysFree) {
    struct Case {
        const char* name;
        bool pinned;
        bool hangAfterActivation;
        // The dispatches that went out before the owner stopped answering, which the caller needs
        // in order to tell an untouched desktop from a changed one.
        std::vector<FocusDispatchRecord> records;
    };
    const FocusDispatchRecord activation =
        FocusDispatchRecord::accepted({Outcome::Delivery::Mechanism::nativeFramework, Outcome::Delivery::Mode::foreground});
    const Case cases[] = {
        {"hung before the pinned window is resolved", true, false, {}},
        {"hung once the application was activated", false, true, {activation}},
    };
    // Releases the owner on every way out, including an exception. The guard is a local, so it
    // runs before the fixture's desktop is destroyed.
    const platform::ScopeExit release([&] { desktop.setHung(mixer, false); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.activate(editor);
        const std::uint32_t mixerWindow = window(mixer, "mixer");
        // Captured while the owner still answers; the hang for this case starts only afterwards.
        const std::optional<WindowMutationIdentity> identity =
            c.pinned ? std::optional(pin(mixerWindow)) : std::nullopt;
        if (!c.hangAfterActivation)
            desktop.setHung(mixer, true);
        std::vector<FocusDispatchRecord> records;
        FocusManagementService::FocusWindowDispatchContext context;
        context.expectedIdentity = identity;
        context.onDispatch = [&](const FocusDispatchRecord& record) {
            records.push_back(record);
            // The first dispatch for a background application is its activation, so hanging the
            // owner inside this callback stops it exactly between activation and the window
            // stages.
            if (c.hangAfterActivation)
                desktop.setHung(mixer, true);
        };
        const std::string ended = testing::endedWhileTheOwnerHangs(desktop, mixer, [&] {
            return testing::thrownText(
                [&] { service.focusWindowWithOwnedLane(mixerWindow, {5.0, 1, false, false}, context); });
        });
        EXPECT_EQ(ended,
                  "Operation timed out: The windows of PID " + std::to_string(mixer) + " did not answer within 5.00s");
        EXPECT_EQ(records, c.records);
        // The mixer is in front only when the activation was sent, which agrees with the records:
        // none in the first case, one in the second.
        EXPECT_EQ(desktop.frontmostPid(), c.hangAfterActivation ? mixer : editor);
    }
}

// Editor in front, with a sheet on its document and the sheet's first field focused: the state in
// which every dialog check passes. Each test then breaks one part of it. The helpers return the
// error text, or "no error" when the check passes.
class DialogFocusTests : public FocusManagementServiceTests {
protected:
    void SetUp() override {
        desktop.activate(editor);
        document = window(editor, "document");
        Desktop::WindowSpec spec;
        spec.name = "ask";
        spec.title = "Rename";
        spec.frame = Rect(150, 130, 300, 200);
        spec.subrole = "AXDialog";
        spec.chrome = false;
        for (const char* name : {"newName", "comment"}) {
            Desktop::NodeSpec field;
            field.name = name;
            field.role = "AXTextField";
            field.frame = Rect(20, name == std::string("newName") ? 40 : 80, 200, 24);
            field.text = "";
            field.settable = {"AXValue", "AXFocused"};
            spec.children.push_back(field);
        }
        sheet = desktop.openSheet(document, spec);
        // Set last, because the field exists only once the sheet is open. The second field stays
        // unfocused and serves as the wrong answer in the tests.
        desktop.setFocusedElement(*desktop.element(editor, "newName"), std::nullopt);
    }
    // Pins the document at the moment of the call, so tests take the target first and change the
    // desktop afterwards.
    UIAutomationTarget::ExactWindow target() const {
        const WindowMutationIdentity identity = pin(document);
        return UIAutomationTarget::ExactWindow(identity, *identity.capturedBounds, std::nullopt);
    }
    ulmark::Element element(const std::string& name) const {
        return ulmark::Element(*desktop.element(editor, name));
    }
    ulmark::Element parent() const { return ulmark::Element(*desktop.windowElement(document)); }
    ulmark::Element dialog() const { return ulmark::Element(*desktop.windowElement(sheet)); }
    // Looks up parent, dialog and field afresh on each call, so it works only while the sheet is
    // open.
    std::string fieldCheck(const UIAutomationTarget::ExactWindow& exact,
                           const std::string& field = "newName") {
        return testing::thrownText([&] {
            platform::MainActor::run(
                [&] { service.requireDialogDispatchFocus(exact, parent(), dialog(), element(field)); });
        });
    }
    // The retained window is a parameter so that a test can pass an element that is not the
    // parent.
    std::string dialogCheck(const UIAutomationTarget::ExactWindow& exact, const ulmark::Element& retained) {
        return testing::thrownText([&] {
            platform::MainActor::run(
                [&] { service.requireDialogGlobalKeyboardFocus(exact, retained, dialog()); });
        });
    }
    // The time-out is spent on the test clock, so a wait that fails costs no real time.
    std::string waitForDialog(const UIAutomationTarget::ExactWindow& exact, double timeout) {
        return testing::thrownText([&] {
            platform::MainActor::run(
                [&] { service.requireDialogWindowFocusWithOwnedLane(exact, dialog(), timeout); });
        });
    }
    // The text shared by the two immediate checks. The waiting form reports a missing parent or an
    // expired time-out with texts of its own.
    std::string failed() const { return "Failed to verify focus for window ID " + std::to_string(document); }

    std::uint32_t document = 0;
    std::uint32_t sheet = 0;
};

TEST_F(DialogFocusTests, AFocusedFieldOfTheKeySheetPassesEveryCheckWithoutDispatching) {
    const auto exact = target();
    // Drops the calls made while the fixture was set up, so the loop below judges the three checks
    // alone.
    desktop.clearCallLog();
    EXPECT_EQ(fieldCheck(exact), "no error");
    EXPECT_EQ(dialogCheck(exact, parent()), "no error");
    EXPECT_EQ(waitForDialog(exact, 2.0), "no error");
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.function, "performAction") << call.detail;
    EXPECT_EQ(desktop.frontmostPid(), editor);
}

TEST_F(DialogFocusTests, EachBrokenRuleFailsTheImmediateChecks) {
    const auto exact = target();
    EXPECT_EQ(fieldCheck(exact, "comment"), failed()) << "another field holds focus";
    EXPECT_EQ(dialogCheck(exact, dialog()), failed()) << "the retained window is another element";
    // Comes last because it breaks the rule for both checks at once; the failures above must occur
    // with the editor still in front, or they would prove nothing about the field or the retained
    // window.
    desktop.activate(mixer);
    EXPECT_EQ(fieldCheck(exact), failed()) << "another application is frontmost";
    EXPECT_EQ(dialogCheck(exact, parent()), failed());
}

TEST_F(DialogFocusTests, AClosedDialogFailsBothImmediateChecks) {
    const auto exact = target();
    // Both elements are taken while the sheet is open. Afterwards they are stale handles, which is
    // what the checks must reject, and the fixture helpers cannot be used because they would look
    // the closed sheet up again.
    const ulmark::Element closed = dialog();
    const ulmark::Element field = element("newName");
    desktop.closeWindow(sheet);
    EXPECT_EQ(testing::thrownText([&] {
                  platform::MainActor::run(
                      [&] { service.requireDialogDispatchFocus(exact, parent(), closed, field); });
              }),
              failed());
    EXPECT_EQ(testing::thrownText([&] {
                  platform::MainActor::run(
                      [&] { service.requireDialogGlobalKeyboardFocus(exact, parent(), closed); });
              }),
              failed());
}

TEST_F(DialogFocusTests, AParentMovedByHalfAPointFailsAllThreeBeforeAnyFocusRead) {
    const auto exact = target();
    const Rect frame = *desktop.windowFrame(document);
    // Moved from this thread, outside every domain, as another program would.
    ASSERT_EQ(parent().setPosition(platform::Point{frame.origin.x + 0.5, frame.origin.y}), ulmark::AXError::success);
    // Cleared after the move, so the log holds only what the three checks do.
    desktop.clearCallLog();
    EXPECT_EQ(fieldCheck(exact), failed());
    EXPECT_EQ(dialogCheck(exact, parent()), failed());
    // The waiting form tells a changed parent apart from unproven focus: it ends at once with the
    // window reported as not found, without using up its 2 seconds.
    EXPECT_EQ(waitForDialog(exact, 2.0), "Window with ID " + std::to_string(document) + " not found");
    // No read of the focused window may appear, which shows that the pin is compared first and
    // that a changed parent stops the check there.
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.detail, "AXFocusedWindow");
}

TEST_F(DialogFocusTests, WaitingForADialogInABackgroundApplicationPollsTheWholeTimeOut) {
    const auto exact = target();
    desktop.activate(mixer);
    EXPECT_EQ(waitForDialog(exact, 2.0),
              "Timeout while verifying focus for window ID " + std::to_string(document));
    // The waiting form must use the full 2000 ms before it gives up and may overshoot by less than
    // 100 ms, so its last pause has to stay short.
    EXPECT_GE(clock.at.time_since_epoch(), std::chrono::seconds(2));
    EXPECT_LT(clock.at.time_since_epoch(), std::chrono::milliseconds(2100));
    EXPECT_EQ(desktop.frontmostPid(), mixer) << "nothing was activated";
}

} // namespace
} // namespace tovik::automation
