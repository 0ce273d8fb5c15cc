// One physical step on a dialog of the simulated desktop as a canonical outcome: pressing a
// control, focusing a field, typing and the global-input wrapper.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DialogLocation/DialogOperationDeadline.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace dialog_service_press_tests {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;

// The press action carries no effects, so pressing succeeds without changing anything on the
// simulated desktop. Without it, a control offers nothing but its frame, and a pointer click is
// the one way to operate it.
Desktop::NodeSpec pressControl(std::string name, Rect frame, bool offersPress) {
    Desktop::NodeSpec control{.name = std::move(name), .role = "AXButton", .title = "Go", .frame = frame};
    if (offersPress)
        control.actions = {{"AXPress", {}}};
    return control;
}

// A panel at the screen's origin, so its controls' frames are screen frames.
Desktop::AppSpec pressPanelApp() {
    // The text fields differ in the focus route they offer. This one lets AXFocused be written and
    // has no press action, so a focus request must be answered by an attribute write.
    Desktop::NodeSpec settable{.name = "settable", .role = "AXTextField", .frame = Rect(10, 100, 120, 20)};
    settable.settable = {"AXFocused"};
    Desktop::NodeSpec pressable{.name = "pressable", .role = "AXTextField", .frame = Rect(10, 130, 120, 20)};
    // AXPress is the whole offer here: AXFocused is not settable, so focusing this field has to go
    // through the action.
    pressable.actions = {{"AXPress", {}}};
    // Neither a settable focus nor a press action, which leaves the pointer. Its centre is 10 +
    // 120/2 = 70 across and 160 + 20/2 = 170 down, the point the tests expect a click at.
    Desktop::NodeSpec clickable{.name = "clickable", .role = "AXTextField", .frame = Rect(10, 160, 120, 20)};
    // A control whose centre lies on an element of its own.
    Desktop::NodeSpec labelled = pressControl("labelled", Rect(300, 10, 80, 20), false);
    // The text has the same frame as its button, so a hit test at the shared centre (340, 20) can
    // answer the child instead of the button itself.
    labelled.children = {{.name = "labelled.text", .role = "AXStaticText", .frame = Rect(300, 10, 80, 20)}};
    Desktop::NodeSpec typed{.name = "typed", .role = "AXTextField", .frame = Rect(10, 250, 120, 20)};
    typed.text = "";
    // The zero width leaves no area to click, and no other focus route is set, so this field
    // cannot be focused at all.
    Desktop::NodeSpec frameless{.name = "frameless", .role = "AXTextField", .frame = Rect(10, 190, 0, 20)};
    Desktop::WindowSpec panel{
        .name = "panel", .title = "Save", .frame = Rect(0, 0, 600, 400), .subrole = "AXDialog"};
    panel.chrome = false;
    // The controls with a real area do not overlap one another. A click at one centre can
    // therefore not land on a sibling, and a refusal in the hit-test cases comes from what a test
    // puts on top. Keep new controls clear of the existing centres, above all (140, 210), (70,
    // 170) and (340, 20).
    panel.children = {pressControl("press", Rect(10, 10, 80, 20), true),
                      pressControl("flat", Rect(10, 40, 0, 20), false),
                      pressControl("plain", Rect(100, 200, 80, 20), false),
                      settable,
                      pressable,
                      clickable,
                      frameless,
                      labelled,
                      typed};
    return Desktop::AppSpec{.bundleIdentifier = "com.example.panel", .name = "Panel", .windows = {panel}};
}

// Gives the tests a fresh simulated desktop with the panel in front and a dialog service working
// on it. The tests call the driver through the helpers below, compare the resulting outcome or
// failure as a value, and then check the desktop's records of posted events and accessibility
// calls for what really went out.
class DialogPressPrimitives : public ::testing::Test {
protected:
    // The app must be launched before anything else, as the element helpers look names up under
    // its process. The log is cleared last so that it holds calls made by the test and not those
    // of the setup.
    void SetUp() override {
        app = desktop.launch(pressPanelApp());
        desktop.activate(app);
        service = testing::makeTestDialogService(coordinator);
        desktop.clearCallLog();
    }
    // The lookup result is dereferenced unchecked, so the name must belong to an element of the
    // panel app as launched. The same holds for the window lookups in panel().
    ulmark::Element el(const std::string& name) const { return ulmark::Element(*desktop.element(app, name)); }
    ulmark::Element panel() const { return ulmark::Element(*desktop.windowElement(*desktop.windowID(app, "panel"))); }
    // The keyboard held by the panel's "typed" field.
    FileDialogDriver::FileDialogKeyTarget typingTarget() {
        // Making the target also moves the keyboard focus to "typed". The returned value stays the
        // same when a test later moves the focus away, which is how a mismatch between target and
        // focus is set up.
        desktop.setFocusedElement(el("typed").underlyingElement, std::nullopt);
        return FileDialogDriver::FileDialogKeyTarget{panel(), el("typed")};
    }
    // A window of another application over the panel's controls: one button filling it, which
    // records its press.
    std::int32_t cover(Rect frame) {
        // The frame is in screen coordinates, while the children are placed relative to the
        // window. The new app is launched but not activated, so the panel's app can stay frontmost
        // beneath it.
        Desktop::WindowSpec window{.name = "cover", .title = "Unsaved Changes", .frame = frame};
        window.chrome = false;
        window.children.push_back({.name = "cover.discard",
                                   .role = "AXButton",
                                   .title = "Discard Changes",
                                   .frame = Rect(0, 0, frame.size.width, frame.size.height)});
        // A press that gets through leaves a lasting trace: the status text turns from "unsaved"
        // to "discarded", which a test can read afterwards.
        window.children.back().actions["AXPress"] = {
            Desktop::Effect::setAttribute("cover.status", "AXValue", Value::string("discarded"))};
        window.children.push_back({.name = "cover.status", .role = "AXStaticText", .frame = Rect(0, 0, 1, 1)});
        window.children.back().value = Value::string("unsaved");
        return desktop.launch(Desktop::AppSpec{
            .bundleIdentifier = "com.example.Viewer", .name = "Viewer", .windows = {window}});
    }
    // Runs the call on the main actor and hands back the failure it throws. Just
    // DesktopActionFailure is caught: another exception, such as a bare TovikError, passes through
    // and fails the test by itself.
    template <typename F> static DesktopActionFailure failureOf(F&& fn) {
        try {
            platform::MainActor::run(std::forward<F>(fn));
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        // The function must return a value, so a missing failure is recorded without leaving the
        // test. The placeholder below lets the caller's checks go on, and they then fail as well.
        ADD_FAILURE() << "no failure";
        return DesktopActionFailure::preDispatchRefusal(Outcome::Route::local,
                                                        Outcome::RefusalReason::invalidRequest, "none",
                                                        std::nullopt, std::nullopt, std::nullopt);
    }
    template <typename F> static Outcome outcomeOf(F&& fn) {
        return platform::MainActor::run(std::forward<F>(fn));
    }
    // Builds the expected outcome of input that was accepted but whose effect was not checked.
    // Pass nullopt for units where the driver gives no count, as it does for pointer clicks.
    static Outcome dispatched(Delivery::Mechanism mechanism, std::optional<std::int64_t> units) {
        return Outcome::dispatchedUnverified(Outcome::Route::local,
                                             Delivery{mechanism, Delivery::Mode::foreground},
                                             Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                             units ? Outcome::DispatchUnitCount::make(*units) : std::nullopt);
    }
    // Matches the attribute name alone, whichever element was asked. A test that wants to prove an
    // attribute was left unread has to clear the log just before the call in question.
    bool read(const std::string& attribute) const {
        for (const auto& call : desktop.callLog())
            if (call.function == "copyAttributeValue" && call.detail == attribute)
                return true;
        return false;
    }
    // Points come in posting order and add up over a whole test, since the posted events are not
    // cleared between steps. An expected list therefore also proves that the earlier steps did not
    // click.
    std::vector<platform::Point> mouseDowns() const {
        std::vector<platform::Point> points;
        for (const auto& posting : desktop.postedEvents())
            if (posting.event.type() == platform::cg::EventType::leftMouseDown)
                points.push_back(posting.event.location());
        return points;
    }

    // The order of these members matters. The backends are made from the desktop and the
    // coordinator from a path in the temporary directory, so both sources must be declared first,
    // and reverse destruction keeps them alive longer.
    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t app = 0;
    std::shared_ptr<DialogService> service;
};

// Covers what the wrapper makes of its body's result: no units means no run, a normal return
// counts the announced units, and a thrown error becomes a refusal or an indeterminate failure
// depending on whether it proves that nothing was sent.
TEST_F(DialogPressPrimitives, TheWrapperReportsItsUnitsAndFoldsErrorsByWhatTheyProve) {
    bool called = false;
    // The body would throw if it ran. With zero units it is skipped, so the answer is a confirmed
    // no-change and the flag stays false.
    EXPECT_EQ(outcomeOf([&] {
                  return testing::DialogServiceInternals::fileDialogGlobalInput(
                      testing::fileDialogDriver(*service), "press keys", 0, [&] {
                          called = true;
                          throw TovikError::permissionDeniedEventSynthesizing();
                      });
              }),
              Outcome::confirmedNoChange(Outcome::Route::local));
    EXPECT_FALSE(called);
    // The body posts nothing, yet four units are reported: the count is the caller's announcement
    // and not a tally of events. Callers must pass the number they really mean to send.
    EXPECT_EQ(outcomeOf([&] {
                  return testing::DialogServiceInternals::fileDialogGlobalInput(
                      testing::fileDialogDriver(*service), "press keys", 4, [] {});
              }),
              dispatched(Delivery::Mechanism::globalEvents, 4));

    // A missing permission means nothing was dispatched, so it folds into a refusal before
    // dispatch. The action label is spliced into the message, which is why it has to read well
    // after "Cannot".
    const auto permission = failureOf([&] {
        testing::DialogServiceInternals::fileDialogGlobalInput(
            testing::fileDialogDriver(*service), "type file-dialog text", 2,
            [] { throw TovikError::permissionDeniedEventSynthesizing(); });
    });
    EXPECT_EQ(permission.message(), "Cannot type file-dialog text without Event Synthesizing permission.");
    EXPECT_EQ(permission.hint(), "Grant Event Synthesizing permission before retrying.");
    EXPECT_EQ(permission.causeDescription(),
              TovikError::permissionDeniedEventSynthesizing().localizedDescription());
    EXPECT_EQ(permission.outcome().refusalReason(), Outcome::RefusalReason::permissionDenied);

    // A failure that is already canonical must come through equal to the one thrown. Wrapping it
    // again would turn a known refusal into an uncertain result.
    const auto refused = DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable, "gone", std::nullopt, std::nullopt,
        std::nullopt);
    EXPECT_EQ(failureOf([&] {
                  testing::DialogServiceInternals::fileDialogGlobalInput(
                      testing::fileDialogDriver(*service), "press keys", 2, [&] { throw refused; });
              }),
              refused);

    // A general error leaves open whether events went out before it. The outcome is therefore
    // indeterminate and carries all three announced units, and the hint asks for an observation
    // before a retry.
    const auto other = failureOf([&] {
        testing::DialogServiceInternals::fileDialogGlobalInput(
            testing::fileDialogDriver(*service), "press keys", 3,
            [] { throw TovikError::operationError("posting broke"); });
    });
    EXPECT_EQ(other.message(), "File-dialog input returned without reliable dispatch evidence.");
    EXPECT_EQ(other.hint(), "Observe the file dialog before retrying.");
    EXPECT_EQ(other.causeDescription(), TovikError::operationError("posting broke").localizedDescription());
    EXPECT_EQ(other.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(other.outcome().delivery(),
              (Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}));
    EXPECT_EQ(other.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(3));
}

TEST_F(DialogPressPrimitives, TypingCountsCharactersAndSendsNothingForEmptyText) {
    const auto target = typingTarget();
    // The target holds the focus here, so the no-change answer comes from the empty text and not
    // from a refusal.
    EXPECT_EQ(outcomeOf([&] {
                  return testing::DialogServiceInternals::typeTextValue(testing::fileDialogDriver(*service),
                                                                        "", 0, target);
              }),
              Outcome::confirmedNoChange(Outcome::Route::local));
    EXPECT_TRUE(desktop.postedEvents().empty());
    // Three characters, one of them an emoji with a skin-tone modifier.
    EXPECT_EQ(outcomeOf([&] {
                  // The text is 10 bytes and 4 code points but 3 characters as a user sees them,
                  // and the reported count must be 3. The literal is split before the "b" because
                  // that letter is a hex digit and would otherwise be read as part of the last
                  // escape.
                  return testing::DialogServiceInternals::typeTextValue(testing::fileDialogDriver(*service),
                                                                        "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
                                                                        "b",
                                                                        0, target);
              }),
              dispatched(Delivery::Mechanism::globalEvents, 3));
    EXPECT_FALSE(desktop.postedEvents().empty());
}

TEST_F(DialogPressPrimitives, TypingStopsOnceTheDialogBudgetIsSpentOnItsOwnClock) {
    // The budget is counted on a clock of its own, a day ahead of the continuous one the readers
    // tell time by. Spent after a character, typing stops and the failure counts the characters
    // that went out, not the whole text; spent before the first, the time-out itself is passed on,
    // nothing having gone out.
    const auto keyDowns = [&] {
        // Key-down events alone are counted, so the key-up that follows does not make one
        // character count twice.
        std::int64_t count = 0;
        for (const auto& event : desktop.postedEvents())
            count += event.event.type() == platform::cg::EventType::keyDown ? 1 : 0;
        return count;
    };
    // One character takes two posted events, down and up. Spending the budget after 2 events thus
    // leaves 1 character sent, and after 4 events leaves 2.
    struct Case {
        const char* name;
        std::int64_t spentAfter; // posted events; 0: before the first key
        std::int64_t characters;
    };
    for (const Case& row : {Case{"after the first character", 2, 1}, Case{"after the second character", 4, 2},
                            Case{"before the first character", 0, 0}}) {
        SCOPED_TRACE(row.name);
        const auto clock = platform::ManualDeadlineClock::aheadOfTheContinuousClock();
        // The limit is 5 seconds and the clock is moved by 6, so one advance is enough to spend
        // the budget without any real waiting.
        const DialogOperationDeadline budget = DialogOperationDeadline::bounded(5, "file dialog save", clock);
        // The hook moves the clock in the middle of typing, from within the posting of input. It
        // holds its own copy of the clock handle because the desktop, and the hook with it,
        // outlives this round of the loop.
        if (row.spentAfter == 0)
            clock->advance(std::chrono::seconds(6));
        else
            desktop.setInputHook(row.spentAfter, [clock] { clock->advance(std::chrono::seconds(6)); });
        const auto target = typingTarget();
        // The rows share one desktop and its posted events pile up, so a row must compare against
        // the count at its own start.
        const auto before = keyDowns();
        // The typing call takes no deadline argument. It finds the budget through the
        // current-deadline scope, so the call has to be made inside it.
        const auto type = [&] {
            DialogOperationDeadline::withCurrent(budget, [&] {
                return testing::DialogServiceInternals::typeTextValue(testing::fileDialogDriver(*service),
                                                                      "abcd", 0, target);
            });
        };
        // With nothing sent, the bare time-out is thrown and not a DesktopActionFailure. failureOf
        // would let it escape, so this row catches it by hand.
        if (row.characters == 0) {
            try {
                platform::MainActor::run(type);
                ADD_FAILURE() << "no failure";
            } catch (const TovikError& error) {
                EXPECT_EQ(error.localizedDescription(),
                          TovikError::timeout("file dialog save", 5).localizedDescription());
            }
            EXPECT_EQ(keyDowns(), before);
            continue;
        }
        // Once a character is out, the time-out becomes the cause of an indeterminate failure. Its
        // count must agree with the key-downs really posted, for instance 1 and not 4 for "abcd"
        // stopped after "a".
        const auto failure = failureOf(type);
        EXPECT_EQ(failure.causeDescription(),
                  TovikError::timeout("file dialog save", 5).localizedDescription());
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(failure.outcome().dispatchState().unitCount(),
                  Outcome::DispatchUnitCount::make(row.characters));
        EXPECT_EQ(keyDowns() - before, row.characters);
    }
}

TEST_F(DialogPressPrimitives, PressOrClickPressesClicksTheCentreOrRefuses) {
    // The action is preferred and needs no permission for a pointer fallback. It counts as exactly
    // one unit.
    EXPECT_EQ(outcomeOf([&] { return testing::fileDialogDriver(*service).pressOrClick(el("press"), false); }),
              dispatched(Delivery::Mechanism::accessibilityAction, 1));

    // No press and no fallback: refused before its frame is read.
    desktop.clearCallLog();
    // "plain" has a usable frame, so it is the false argument that rules out the click. The two
    // reads checked below show that the decision falls before any geometry is asked for.
    const auto unsupported =
        failureOf([&] { testing::fileDialogDriver(*service).pressOrClick(el("plain"), false); });
    EXPECT_EQ(unsupported.message(),
              "Dialog control does not expose AXPress or a permitted pointer fallback.");
    EXPECT_EQ(unsupported.hint(), "Refresh the dialog and choose a supported control.");
    EXPECT_EQ(unsupported.outcome().refusalReason(), Outcome::RefusalReason::operationUnsupported);
    EXPECT_FALSE(read("AXPosition"));
    EXPECT_FALSE(read("AXSize"));
    // A flat frame has no centre to click.
    EXPECT_EQ(
        failureOf([&] { testing::fileDialogDriver(*service).pressOrClick(el("flat"), true); }).message(),
        unsupported.message());
    EXPECT_TRUE(mouseDowns().empty());

    // The same control is clicked once the fallback is permitted, at 100 + 80/2 = 140 and 200 +
    // 20/2 = 210. A click reports no unit count, unlike a press.
    EXPECT_EQ(outcomeOf([&] { return testing::fileDialogDriver(*service).pressOrClick(el("plain"), true); }),
              dispatched(Delivery::Mechanism::globalEvents, std::nullopt));
    EXPECT_EQ(mouseDowns(), (std::vector<platform::Point>{{140, 210}}));

    // An error from the press does not tell whether the control acted on it. The failure is
    // therefore indeterminate with one unit, even though a fallback is permitted: a click on top
    // could operate the control twice.
    desktop.setActionFault(el("press").underlyingElement, "AXPress",
                           platform::sim::ChangeFault{platform::ax::error::cannotComplete, std::nullopt});
    const auto failed =
        failureOf([&] { testing::fileDialogDriver(*service).pressOrClick(el("press"), true); });
    EXPECT_EQ(failed.message(), "Accessibility could not reliably press the dialog control.");
    EXPECT_EQ(failed.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(failed.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
}

// Walks through the routes in order of preference: already focused, writable focus, press action,
// pointer click, and refusal when none is left.
TEST_F(DialogPressPrimitives, FocusingAFieldTakesTheFirstRouteItOffers) {
    desktop.setFocusedElement(el("clickable").underlyingElement, std::nullopt);
    desktop.clearCallLog();
    EXPECT_EQ(outcomeOf([&] {
                  return testing::DialogServiceInternals::focusTextField(testing::fileDialogDriver(*service),
                                                                         el("clickable"));
              }),
              Outcome::confirmedNoChange(Outcome::Route::local));
    EXPECT_TRUE(desktop.postedEvents().empty());

    EXPECT_EQ(outcomeOf([&] {
                  return testing::DialogServiceInternals::focusTextField(testing::fileDialogDriver(*service),
                                                                         el("settable"));
              }),
              dispatched(Delivery::Mechanism::accessibilityValue, 1));
    EXPECT_EQ(outcomeOf([&] {
                  return testing::DialogServiceInternals::focusTextField(testing::fileDialogDriver(*service),
                                                                         el("pressable"));
              }),
              dispatched(Delivery::Mechanism::accessibilityAction, 1));
    // The focus has to be off "clickable" before this step. If the field still held it, the call
    // would end as a no-change and the pointer route would go untested.
    desktop.setFocusedElement(el("settable").underlyingElement, std::nullopt);
    EXPECT_EQ(outcomeOf([&] {
                  return testing::DialogServiceInternals::focusTextField(testing::fileDialogDriver(*service),
                                                                         el("clickable"));
              }),
              dispatched(Delivery::Mechanism::globalEvents, std::nullopt));
    EXPECT_EQ(mouseDowns(), (std::vector<platform::Point>{{70, 170}}));

    // No route exists, so this is a refusal made before dispatch and not an uncertain result.
    const auto unfocusable = failureOf([&] {
        testing::DialogServiceInternals::focusTextField(testing::fileDialogDriver(*service), el("frameless"));
    });
    EXPECT_EQ(unfocusable.message(), "File-dialog text field has no focusable AX or pointer target.");
    EXPECT_EQ(unfocusable.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);

    // A settable focus whose write is refused is indeterminate and tries nothing else.
    desktop.setFocusedElement(el("clickable").underlyingElement, std::nullopt);
    // The focus was moved off "settable" first, or the call would return early and never meet this
    // fault. The field has a clickable frame, so an unwanted fallback would show up as an extra
    // mouse-down in the count taken next.
    desktop.setWriteFault(el("settable").underlyingElement, "AXFocused",
                          platform::sim::ChangeFault{platform::ax::error::cannotComplete, std::nullopt});
    const std::size_t clicks = mouseDowns().size();
    const auto rejected = failureOf([&] {
        testing::DialogServiceInternals::focusTextField(testing::fileDialogDriver(*service), el("settable"));
    });
    EXPECT_EQ(rejected.message(), "File-dialog field focus returned without acceptance evidence.");
    EXPECT_EQ(rejected.hint(), "Observe the file dialog and field before retrying.");
    EXPECT_EQ(rejected.outcome().delivery(),
              (Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::foreground}));
    EXPECT_EQ(rejected.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(mouseDowns().size(), clicks);
}

TEST_F(DialogPressPrimitives, APointerFallbackClicksOnlyWhereTheHitTestAnswersTheControl) {
    // Viewer's window lies over the button without a press action and over the field without a
    // focus route: the click its centre would get is refused before any input, and Viewer's
    // "Discard Changes" is never pressed.
    const std::int32_t viewer = cover(Rect(60, 150, 200, 80));
    // The panel's app must still be in front, so that the refusals below stem from what lies at
    // the point and not from the wrong application being active.
    ASSERT_EQ(desktop.frontmostPid(), app);
    // Pairs a way of reaching the pointer fallback with the point it would click. Pressing and
    // focusing must both pass the same hit test and fail with the same message and hint.
    struct Covered {
        std::string name;
        std::function<void()> fallback;
        std::string at;
    };
    for (const auto& [name, fallback, at] :
         {Covered{"plain", [&] { testing::fileDialogDriver(*service).pressOrClick(el("plain"), true); },
                  "(140.0, 210.0)"},
          Covered{"clickable",
                  [&] {
                      testing::DialogServiceInternals::focusTextField(testing::fileDialogDriver(*service),
                                                                      el("clickable"));
                  },
                  "(70.0, 170.0)"}}) {
        SCOPED_TRACE(name);
        const auto refused = failureOf(fallback);
        EXPECT_EQ(refused.message(), "Another window lies over the dialog control where it would be clicked.");
        EXPECT_EQ(refused.hint(), "Close or move what covers the dialog, then retry.");
        EXPECT_EQ(refused.causeDescription(), "An element of process " + std::to_string(viewer) + " lies at " + at + ".");
        EXPECT_EQ(refused.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    }
    EXPECT_TRUE(mouseDowns().empty());
    EXPECT_EQ(desktop.value(viewer, "cover.status"), Value::string("unsaved"));

    // A window of the panel's own application over the control is no more the control.
    desktop.quit(viewer);
    // This window spans 120 to 180 across and 190 to 250 down and so covers (140, 210). Belonging
    // to the right process is not enough: the element at the point must be the control or lie
    // within it, and the cause then names no process.
    Desktop::WindowSpec own{.name = "own", .title = "Other", .frame = Rect(120, 190, 60, 60)};
    own.chrome = false;
    const std::uint32_t ownWindow = desktop.openWindow(app, own);
    EXPECT_EQ(failureOf([&] {
                  testing::fileDialogDriver(*service).pressOrClick(el("plain"), true);
              }).causeDescription(),
              "An element outside the dialog control lies at (140.0, 210.0).");
    EXPECT_TRUE(mouseDowns().empty());
    desktop.closeWindow(ownWindow);

    // What lies at the centre may be the control's own element: the click goes.
    EXPECT_EQ(
        outcomeOf([&] { return testing::fileDialogDriver(*service).pressOrClick(el("labelled"), true); }),
        dispatched(Delivery::Mechanism::globalEvents, std::nullopt));
    // The list holds this one click, at 300 + 80/2 = 340 and 10 + 20/2 = 20, so none of the
    // refused attempts before it reached the mouse.
    EXPECT_EQ(mouseDowns(), (std::vector<platform::Point>{{340, 20}}));
}

// Checks the focus rule from both sides: the right field within the app, and the right app in
// front. It is tested before the first key and again while typing is under way.
TEST_F(DialogPressPrimitives, KeysGoOnlyWhereTheirTargetHoldsTheKeyboard) {
    const auto target = typingTarget();
    // Both fields have the role AXTextField, so the role in this message cannot tell them apart.
    // The driver has to compare the elements themselves.
    const std::string field = "The keyboard focus of process " + std::to_string(app) +
                              " is on AXTextField, not on the field the input is meant for.";
    // Another field of the panel holds the focus.
    desktop.setFocusedElement(el("settable").underlyingElement, std::nullopt);
    const auto elsewhere = failureOf([&] {
        testing::DialogServiceInternals::typeTextValue(testing::fileDialogDriver(*service), "abc", 0, target);
    });
    EXPECT_EQ(elsewhere.message(), "The file dialog does not hold the keyboard focus its input is meant for.");
    EXPECT_EQ(elsewhere.hint(), "Bring the file dialog forward and observe it before retrying.");
    EXPECT_EQ(elsewhere.causeDescription(), field);
    EXPECT_EQ(elsewhere.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    // Claims to have posted without touching the gate. If the focus check let it run, no failure
    // would be thrown and failureOf would report that.
    const auto noKeys = [](platform::cg::InputGate&) { return platform::cg::InputGate::Run::posted; };
    EXPECT_EQ(failureOf([&] {
                  testing::DialogServiceInternals::fileDialogKeyInput(testing::fileDialogDriver(*service),
                                                                      "press keys", target, noKeys);
              }).causeDescription(),
              field);

    // Another application is frontmost: no chord, even one meant for the panel as a whole.
    desktop.setFocusedElement(el("typed").underlyingElement, std::nullopt);
    // The window lies outside the 600 by 400 panel and covers nothing. What counts in this part is
    // its app being frontmost, while "typed" keeps the focus within the panel's app.
    const std::int32_t viewer = cover(Rect(600, 600, 10, 10));
    desktop.activate(viewer);
    const std::string front = "The application of process " + std::to_string(viewer) +
                              " (com.example.Viewer) is frontmost, not the file dialog's process " +
                              std::to_string(app) + ".";
    EXPECT_EQ(failureOf([&] {
                  testing::DialogServiceInternals::typeTextValue(testing::fileDialogDriver(*service), "abc",
                                                                 0, target);
              }).causeDescription(),
              front);
    // Without a field in the target, no particular element has to hold the focus, but the dialog's
    // process must still be in front.
    EXPECT_EQ(failureOf([&] {
                  testing::DialogServiceInternals::fileDialogKeyInput(
                      testing::fileDialogDriver(*service), "press keys",
                      FileDialogDriver::FileDialogKeyTarget{panel(), std::nullopt}, noKeys);
              }).causeDescription(),
              front);
    EXPECT_TRUE(desktop.postedEvents().empty());

    // It comes forward after the first character: typing stops there and says what was sent.
    desktop.activate(app);
    // Two events are the down and up of "a", so the other app comes forward between the first and
    // second character. This only works if the focus is checked again before the next one.
    desktop.setInputHook(2, [&] { desktop.activate(viewer); });
    const auto stopped = failureOf([&] {
        testing::DialogServiceInternals::typeTextValue(testing::fileDialogDriver(*service), "abc", 0, target);
    });
    EXPECT_EQ(stopped.message(), "The file dialog lost the keyboard focus after its input started.");
    EXPECT_EQ(stopped.causeDescription(), front);
    // What was sent is known here, so the state is dispatched but unverified, with one unit, where
    // a time-out in mid-typing is indeterminate. The field's text confirms that "a" arrived and
    // "b" did not.
    EXPECT_EQ(stopped.outcome().state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(stopped.outcome().delivery(), (Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}));
    EXPECT_EQ(stopped.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(desktop.text(app, "typed"), "a");
}

} // namespace
} // namespace dialog_service_press_tests
} // namespace tovik::automation
