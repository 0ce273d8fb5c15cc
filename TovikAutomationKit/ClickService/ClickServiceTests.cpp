/*
 * Checks a click from its request to the outcome it reports, on a simulated desktop with two
 * applications. A click passes several stages in turn: its receipts and snapshot are checked, its
 * element is found in the snapshot or by a live search, it goes out through accessibility or as
 * pointer events, and its result is validated. The recurring question is what had been sent when
 * something went wrong, since a click stopped beforehand is a refusal and one that fails
 * afterwards must report a dispatched or indeterminate outcome. The proof comes from the desktop's
 * posted events, the recorders' lists and the effects that pressed controls leave in the scene.
 */
#include "TovikAutomationKit/ClickService/ClickService.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceTesting.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLaneTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooserTesting.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowMovementTrackingTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"

namespace tovik::automation {
namespace {

using platform::Point;
using platform::Rect;
using testing::ClickServiceSceneTest;
using Outcome = DesktopActionOutcome;

// The case name and text of a TovikError, or what happened instead.
std::string clickErrorText(const std::function<void()>& body) {
    // Turns whatever the body does into one line of text, so that tables of cases can state the
    // expected result as a string, for example "refused invalid_request: Element query is
    // required". An exception of a kind not caught here goes on to the test.
    try {
        platform::MainActor::run(body);
    } catch (const TovikError& error) {
        return error.visit(platform::Overloaded{
            [](const TovikError::InvalidInput& c) { return "invalidInput: " + c.message; },
            [](const TovikError::SnapshotStale& c) { return "snapshotStale: " + c.text; },
            [](const TovikError::AppNotFound& c) { return "appNotFound: " + c.name; },
            [](const TovikError::ServiceUnavailable& c) { return "serviceUnavailable: " + c.message; },
            [&](const auto&) { return "other: " + error.localizedDescription(); },
        });
    } catch (const DesktopActionFailure& failure) {
        // A refusal by its reason, nothing sent.
        const auto& outcome = failure.outcome();
        // The word "refused" is given out only when three things agree: the state, a reason, and a
        // dispatch state that says nothing was sent. A failure that lacks one of them reads
        // "failure: ", so a table expecting a refusal also proves that no input went out.
        if (outcome.state() != DesktopActionOutcome::State::refused || !outcome.refusalReason() ||
            !outcome.dispatchState().is<DesktopActionOutcome::DispatchState::None>())
            return "failure: " + failure.message();
        return "refused " + std::string(platform::rawValue(*outcome.refusalReason())) + ": " + failure.message();
    } catch (const platform::Error& error) {
        return "not a TovikError: " + error.localizedDescription();
    }
    return "no error";
}

// Looks for the prefix in the captured messages. Used to show that a click refused for its
// receipts is not logged as a failed click.
bool clickFailureLogged(const platform::testing::LogCapture& capture) {
    const auto messages = capture.messages();
    return std::any_of(messages.begin(), messages.end(),
                       [](const std::string& message) { return message.starts_with("Click failed"); });
}

DetectedElement clickQueryElement(const std::string& id, ElementType type, std::optional<std::string> label,
                                  double y, std::map<std::string, std::string> attributes = {}) {
    // Elements made here differ in place by their y alone, as x, width and height are fixed. That
    // keeps the tie-breaking by height easy to read in the tests.
    DetectedElement element;
    element.id = id;
    element.type = type;
    element.label = std::move(label);
    element.bounds = Rect(0, y, 60, 20);
    element.isEnabled = true;
    element.attributes = std::move(attributes);
    return element;
}

TEST(ClickServiceQueryMatching, SnapshotQueriesScoreByTheirTextsAndTieToTheHigherElement) {
    // The matching is a plain function of the query and the detection, so these checks need no
    // desktop, no service and no main actor.
    ElementDetectionResult result{"", "", {}, DetectionMetadata(0, 0, "Ulmark", {}, std::nullopt, false)};
    // The longer name stands first in the list and higher up (y 10 against 50), so neither order
    // nor height can explain the result. The name equal to the query wins with 530 points against
    // 180.
    result.elements.buttons = {clickQueryElement("saveAs", ElementType::button, "Save As", 10),
                               clickQueryElement("save", ElementType::button, "Save", 50)};
    EXPECT_EQ(ClickService::resolveTargetElement("save", result)->id, "save")
        << "350 + 160 + 20 against 160 + 20";

    // Both rivals carry the same text and lie at y 0, above the expected element at y 40. They
    // still lose, one for being disabled and the other for coming from text recognition. The
    // query's blanks and line break show that it is trimmed first.
    auto disabled = clickQueryElement("okDisabled", ElementType::button, "OK", 0);
    disabled.isEnabled = false;
    auto ocr = clickQueryElement("ocr_1", ElementType::button, "OK", 0, {{"source", "ocr"}});
    result.elements.buttons = {disabled, ocr, clickQueryElement("ok", ElementType::button, "OK", 40)};
    EXPECT_EQ(ClickService::resolveTargetElement("  OK\n", result)->id, "ok");

    // "high" and "same" tie in text and in height, which leaves the order in the list to decide
    // between them. "low" comes first in the list and loses by its y of 90.
    result.elements.buttons = {clickQueryElement("low", ElementType::button, "Apply", 90),
                               clickQueryElement("high", ElementType::button, "Apply", 30),
                               clickQueryElement("same", ElementType::button, "Apply", 30)};
    EXPECT_EQ(ClickService::resolveTargetElement("apply", result)->id, "high")
        << "ties go to the smaller y, then first";

    result.elements.buttons = {};
    // An element without a label can still be named by its whole role, in any letter case. It then
    // has 0 points and is chosen all the same, so the search has to keep "no match" apart from "a
    // match worth nothing".
    result.elements.other = {
        clickQueryElement("roleOnly", ElementType::other, std::nullopt, 0, {{"role", "AXSlider"}})};
    EXPECT_EQ(ClickService::resolveTargetElement("axslider", result)->id, "roleOnly")
        << "a role match scores 0";
    EXPECT_FALSE(ClickService::resolveTargetElement("slider", result)) << "a word inside a role names nothing";
    // A query of blanks is empty after trimming and matches nothing, rather than matching every
    // text.
    EXPECT_FALSE(ClickService::resolveTargetElement("  ", result));
    EXPECT_FALSE(ClickService::resolveTargetElement("volume", result));
}

TEST(ClickServiceFailureBuilder, AConfirmedOutcomeBecomesIndeterminateKeepingDeliveryAndCount) {
    // The failure is built from an outcome that had already been confirmed. What fails after the
    // dispatch takes the confirmation away, yet the route and the number of units sent are facts
    // and have to survive.
    const Outcome::Delivery delivery{Outcome::Delivery::Mechanism::accessibilityValue,
                                     Outcome::Delivery::Mode::background};
    const auto cause = std::make_exception_ptr(TovikError::invalidInput("moved"));
    const auto confirmed = ClickService::clickPostDispatchFailure(
        Outcome::confirmedChange(Outcome::Route::local, delivery, Outcome::DispatchUnitCount::one()),
        "Dispatched", cause);
    EXPECT_EQ(confirmed.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(confirmed.outcome().evidence(), Outcome::Evidence::completionUnknown);
    EXPECT_EQ(confirmed.outcome().delivery(), delivery);
    EXPECT_EQ(confirmed.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(confirmed.hint(), "Observe the target before retrying this click.");
    EXPECT_EQ(confirmed.causeDescription(), "Invalid input: moved");

    // An outcome that claimed no more than acceptance has nothing to take back, so it passes
    // through unchanged and only the message and the cause are added.
    const auto unverified = ClickService::clickPostDispatchFailure(
        testing::RecordingSyntheticInputDriver::windowRoutedOutcome(), "Dispatched", cause);
    EXPECT_EQ(unverified.outcome(), testing::RecordingSyntheticInputDriver::windowRoutedOutcome());
    EXPECT_EQ(unverified.message(), "Dispatched");
}

TEST_F(ClickServiceSceneTest, TheTabCheckAnswersAtOnceForAnythingButAnUnselectedTab) {
    // Counting the waits shows that the answer came at once: for an element that is no tab there
    // is nothing to wait for, whether the value read beforehand was 0 or missing.
    std::int64_t waits = 0;
    const RetrySleeper counting = [&](std::chrono::nanoseconds) { ++waits; };
    // On the test's thread, outside every domain, as on an application's read lane.
    const AutomationElement save(ulmark::Element(*desktop.element(editor, "save")));
    EXPECT_FALSE(ClickService::verifyTabSelection(save, 0, counting)) << "not a tab button";
    EXPECT_FALSE(ClickService::verifyTabSelection(save, std::nullopt, counting));
    EXPECT_EQ(waits, 0);
}

// The left-button presses posted to the whole desktop after its first `since` postings, in order.
std::vector<Point> clickTapPresses(const platform::sim::Desktop& desktop, std::size_t since = 0) {
    // A posting counts when it went to the whole desktop (`tap`) and is a left button going down,
    // so a double click yields two points and events addressed to one process yield none.
    std::vector<Point> presses;
    const auto postings = desktop.postedEvents();
    // `since` is a number of postings taken earlier from the same desktop, and therefore not
    // beyond the end. The desktop keeps its postings for the whole test, so rows of a table count
    // from such a mark.
    for (auto posting = postings.begin() + platform::narrow<std::ptrdiff_t>(since).value();
         posting != postings.end(); ++posting)
        if (posting->tap && posting->event.type() == platform::cg::EventType::leftMouseDown)
            presses.push_back(posting->event.location());
    return presses;
}

// A window of another application over `frame`.
platform::sim::Desktop::WindowSpec clickCover(Rect frame) {
    platform::sim::Desktop::WindowSpec cover;
    cover.name = "cover";
    cover.title = "Cover";
    cover.frame = frame;
    return cover;
}

// A cover of `frame` with a margin of 10 around it.
platform::sim::Desktop::WindowSpec clickCoverAround(Rect frame) {
    // The margin puts the whole element under the cover and not just its centre. A frame at (170,
    // 176) of 120 by 24 gives a cover at (160, 166) of 140 by 44.
    return clickCover(
        Rect(frame.origin.x - 10, frame.origin.y - 10, frame.width() + 20, frame.height() + 20));
}

// What a refusal names where the scene's other application lies at `at`.
std::string clickOtherLiesAt(std::int32_t otherPid, Point at) {
    // Must agree word for word with the cause a refusal gives, down to the way the coordinates are
    // written, since the tests compare the whole text.
    return "An element of Other (PID " + std::to_string(otherPid) + ") lies at (" +
           platform::text::describe(at.x) + ", " + platform::text::describe(at.y) + ").";
}

// A sheet of the scene's own on its document window at `kFormOrigin` (children relative to it),
// and a snapshot of the window holding `elements`, each recorded where the test says.
class ClickServiceFormTest : public ClickServiceSceneTest {
protected:
    // In desktop coordinates. Nodes are laid out from this corner while snapshots and events use
    // the desktop's, so a node at (20, 46) is clicked inside a frame that starts at (170, 176).
    static constexpr Point kFormOrigin{150, 130};

    static platform::sim::Desktop::NodeSpec formNode(std::string name, std::string role, Rect frame,
                                                     std::optional<std::string> identifier = std::nullopt) {
        // An identifier is set only where one is given, so a node without it really lacks the
        // attribute instead of having an empty one.
        platform::sim::Desktop::NodeSpec node;
        node.name = std::move(name);
        node.role = std::move(role);
        node.frame = frame;
        if (identifier)
            node.attributes["AXIdentifier"] = platform::Value::string(*identifier);
        return node;
    }

    // Detected at `bounds` (global), with the node's role and identifier.
    static DetectedElement formDetected(const std::string& id, ElementType type, const std::string& role,
                                        Rect bounds, std::optional<std::string> identifier = std::nullopt) {
        DetectedElement element;
        element.id = id;
        element.type = type;
        // The id serves as the label too. `shiftedNote` replaces it afterwards with the box's
        // description.
        element.label = id;
        element.bounds = bounds;
        element.isEnabled = true;
        element.attributes = {{"role", role}};
        if (identifier)
            element.attributes["identifier"] = *identifier;
        return element;
    }

    std::shared_ptr<InMemorySnapshotManager> form(std::vector<platform::sim::Desktop::NodeSpec> children,
                                                  std::vector<DetectedElement> elements) {
        // The sheet goes up before the detection is made, and the snapshot returned is a store of
        // its own under the usual id. The fixture's `store` is not changed, so a test has to hand
        // this one to `service`. A test that calls it in a loop closes the sheet named "form"
        // between the rounds.
        platform::sim::Desktop::WindowSpec sheet;
        sheet.name = "form";
        sheet.subrole = "AXSheet";
        // Without chrome the children's frames start right at the sheet's corner, which is what
        // lets the tests work out points from `kFormOrigin`.
        sheet.chrome = false;
        sheet.frame = Rect(kFormOrigin.x, kFormOrigin.y, 400, 200);
        sheet.children = std::move(children);
        desktop.openSheet(windowID, sheet);
        DetectedElements detected;
        detected.other = std::move(elements);
        return InMemorySnapshotManager::containing(
            ElementDetectionResult{kSnapshot, "", detected,
                                   DetectionMetadata(0.1, 1, "Ulmark", {}, windowContext(), false)},
            {600, 25, false, false}, nullptr);
    }

    // The box "noteBox" around the field "note" (identifier "note"), which clicks never focus,
    // from y 150 to 170 at the top of the box, and a snapshot of the box, whose centre lies 29
    // points below the field: a click of the box lands on it below the field, and every one of
    // the focus aid's extra clicks lands on the field.
    std::shared_ptr<InMemorySnapshotManager> shiftedNote() {
        // Box and field share their upper left corner, and the field's frame is measured from the
        // sheet, not from the box. The box covers y 150 to 228 and the field the first 20 points
        // of it, so the centre at y 189 lies on the box but outside the field.
        auto box = formNode("noteBox", "AXGroup", Rect(20, 20, 200, 78));
        box.attributes["AXDescription"] = platform::Value::string("Note box");
        box.children = {formNode("note", "AXTextField", Rect(20, 20, 200, 20), "note")};
        auto detected = formDetected("noteBox", ElementType::group, "AXGroup",
                                     Rect(kFormOrigin.x + 20, kFormOrigin.y + 20, 200, 78));
        detected.label = "Note box";
        detected.attributes["description"] = "Note box";
        return form({box}, {detected});
    }
    // The centre of the box: 150 + 20 + 200 / 2 = 270 across and 130 + 20 + 78 / 2 = 189 down.
    static constexpr Point kShiftedNoteCentre{kFormOrigin.x + 120, kFormOrigin.y + 59};

    // Moves the focus directly on the desktop, as if the application had done so. The click itself
    // does not focus this field, so a test decides after which wait the focus arrives.
    void focusNote() { desktop.setFocusedElement(*desktop.element(editor, "note"), std::nullopt); }
};

TEST_F(ClickServiceFormTest, AForegroundClickLeavingNoTextInputFocusedIsNudgedAboveItUntilOneIs) {
    // The snapshot and the sheet serve both rows. What has to start afresh in each is the mark in
    // the postings, the list of waits and the focus.
    const auto snapshots = shiftedNote();
    struct Case {
        const char* name;
        std::int64_t focusedAfterPause; // 0: never
        std::vector<double> nudges;
    };
    // From the centre at y 189 the four offsets give 160, 165, 155 and 169, and all of these lie
    // on the field (y 150 to 170). The first is its middle. Once the field has the focus no
    // further offset is tried, so the second row stops after two.
    for (const auto& [name, focusedAfterPause, nudges] : std::vector<Case>{
             {"never focused", 0, {-29, -24, -34, -20}},
             {"focused during the second wait", 2, {-29, -24}},
         }) {
        SCOPED_TRACE(name);
        const auto since = desktop.postedEvents().size();
        pauses.clear();
        onPause = [&, focusedAfterPause = focusedAfterPause] {
            // The service's wait is already in the list when the hook runs, so the size is the
            // number of the present wait, counted from 1. A row with 0 therefore never moves the
            // focus.
            if (std::ssize(pauses) == focusedAfterPause)
                focusNote();
        };
        const auto result = platform::MainActor::run([&] {
            return service(UIInputStrategy::synthOnly, {}, nullptr, snapshots)
                ->click(ClickTarget::elementId("noteBox"), ClickType::single, std::string(kSnapshot));
        });
        EXPECT_EQ(result.outcome.delivery(), (Outcome::Delivery{Outcome::Delivery::Mechanism::globalEvents,
                                                                Outcome::Delivery::Mode::foreground}));
        std::vector<Point> expected{kShiftedNoteCentre};
        for (const double offset : nudges)
            expected.push_back(Point{kShiftedNoteCentre.x, kShiftedNoteCentre.y + offset});
        // The first point is the click itself and the rest are the nudges in the order of the
        // table, all at the same x.
        EXPECT_EQ(clickTapPresses(desktop, since), expected);
        EXPECT_EQ(pauses, std::vector<std::chrono::nanoseconds>(nudges.size(), std::chrono::milliseconds(60)))
            << "one wait after every nudge";
        // Takes the focus away from the note again. Without this a later row would begin with the
        // note focused and send no nudge at all.
        desktop.setFocusedElement(*desktop.element(editor, "search"), std::nullopt);
    }
}

// The focus aid clicks beside a click only where the hit test answers the text input it means to
// focus: never "Delete All" above "Keep", whether Keep is a button (no aid at all follows a
// click of a control) or a label, and whether or not a field of the application holds the focus
// already (its identifier is not Keep's).
TEST_F(ClickServiceFormTest, TheFocusAidNeverPressesTheControlAboveTheClickedOne) {
    // The rows cross two questions, whether Keep is a control or a label and whether a field
    // already has the focus, because either could lead the aid to a different decision.
    struct Case {
        const char* name;
        std::string role;
        ElementType type;
        bool fieldFocused;
    };
    for (const Case& row : std::vector<Case>{
             {"Keep a button", "AXButton", ElementType::button, false},
             {"Keep a button, a field focused", "AXButton", ElementType::button, true},
             {"Keep a label", "AXStaticText", ElementType::staticText, false},
             {"Keep a label, a field focused", "AXStaticText", ElementType::staticText, true},
         }) {
        SCOPED_TRACE(row.name);
        // Placed just where blind nudges would land. Delete All covers y 150 to 174, Keep's centre
        // is at y 188, and the offsets -29, -24, -34 and -20 give 159, 164, 154 and 168, each of
        // them on Delete All.
        auto deleteAll = formNode("deleteAll", "AXButton", Rect(20, 20, 120, 24), "deleteAll");
        deleteAll.title = "Delete All";
        // The press leaves a mark in another node, so the test can tell that it happened even if
        // the button looks the same afterwards.
        deleteAll.actions["AXPress"] = {platform::sim::Desktop::Effect::setAttribute(
            "status", "AXValue", platform::Value::string("Deleted"))};
        auto keep = formNode("keep", row.role, Rect(20, 46, 120, 24), "keep");
        keep.title = "Keep";
        // An empty list of effects still makes Keep pressable, so that it behaves as a button
        // without changing the scene.
        if (row.role == "AXButton")
            keep.actions["AXPress"] = {};
        auto status = formNode("status", "AXStaticText", Rect(200, 150, 100, 20));
        status.value = platform::Value::string("");
        // Keep's frame again in desktop coordinates, as an inspection would have recorded it. It
        // has to match the node above, or the element could not be found at its recorded place.
        const Rect keepFrame(kFormOrigin.x + 20, kFormOrigin.y + 46, 120, 24);
        const auto snapshots =
            form({deleteAll, keep, status}, {formDetected("keep", row.type, row.role, keepFrame, "keep")});
        // The focused field is the editor's search field. It carries a different identifier from
        // Keep's, so its focus must not be taken as a sign that Keep is a text input.
        if (row.fieldFocused)
            desktop.setFocusedElement(*desktop.element(editor, "search"), std::nullopt);
        const auto since = desktop.postedEvents().size();
        pauses.clear();
        platform::MainActor::run([&] {
            service(UIInputStrategy::synthOnly, {}, nullptr, snapshots)
                ->click(ClickTarget::elementId("keep"), ClickType::single, std::string(kSnapshot));
        });
        // Exactly one press, at Keep's centre: the click goes out and nothing follows it.
        EXPECT_EQ(clickTapPresses(desktop, since),
                  (std::vector<Point>{Point{keepFrame.midX(), keepFrame.midY()}}));
        EXPECT_TRUE(pauses.empty()) << "no extra click went out";
        EXPECT_EQ(desktop.value(editor, "status"), platform::Value::string(""))
            << "Delete All was not pressed";
        // The next row opens a sheet with the same names, so this one has to go first, or a lookup
        // by name could meet the old nodes.
        desktop.closeWindow(*desktop.windowID(editor, "form"));
    }
}

// A foreground click of an element is posted to the whole desktop and lands on whatever lies at
// its point: a window of another application opened over Save would take it. Each click type
// of the element (and a query the snapshot answers) is refused there, naming what lies over the
// point, before any event; Save stays unpressed. Uncovered, the same click presses Save.
TEST_F(ClickServiceSceneTest, AForegroundElementClickGoesOutOnlyWhereTheHitTestAnswersItsWindow) {
    // Read before the cover goes up. The snapshot was taken without the cover as well, so the
    // recorded element is still right and the hit test is what has to notice the change.
    const auto save = liveFrame("save");
    const Point centre{save.midX(), save.midY()};
    const auto coverID = desktop.openWindow(otherPid, clickCoverAround(save));
    const std::string covered = clickOtherLiesAt(otherPid, centre);
    struct Case {
        const char* name;
        ClickTarget target;
        ClickType type;
    };
    // The table varies the click type and the way the element is named, as these take different
    // paths to the dispatch. The same refusal is expected from all four.
    for (const Case& row : std::vector<Case>{
             {"a single click", ClickTarget::elementId("save"), ClickType::single},
             {"a double click", ClickTarget::elementId("save"), ClickType::double_},
             {"a long press", ClickTarget::elementId("save"), ClickType::longPress},
             {"a query of the snapshot", ClickTarget::query("Save"), ClickType::single},
         }) {
        SCOPED_TRACE(row.name);
        const auto refusal = thrownIn<DesktopActionFailure>([&] {
            service(UIInputStrategy::synthOnly)->click(row.target, row.type, std::string(kSnapshot));
        });
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->outcome().state(), Outcome::State::refused);
        EXPECT_EQ(refusal->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(refusal->message(), "Another window lies over the click target.");
        EXPECT_EQ(refusal->hint(), "Observe the target again before retrying this click.");
        EXPECT_EQ(refusal->causeDescription(), covered);
        // No mark is needed here, because nothing has been posted on this desktop before. Even a
        // move of the pointer would show up in this list.
        EXPECT_TRUE(desktop.postedEvents().empty());
        EXPECT_TRUE(synthetic->holds.empty());
        EXPECT_EQ(saveEnabled(), true);
    }

    // The counterpart of the refusals: with the cover gone and nothing else changed the same click
    // goes through, so it was the cover that stopped it.
    desktop.closeWindow(coverID);
    platform::MainActor::run([&] {
        service(UIInputStrategy::synthOnly)
            ->click(ClickTarget::elementId("save"), ClickType::single, std::string(kSnapshot));
    });
    EXPECT_EQ(clickTapPresses(desktop).front(), centre);
    EXPECT_EQ(saveEnabled(), false) << "Save was pressed";
}

// A sheet hangs from the document window and lies in its tree: a snapshot of the window holds the
// sheet's buttons, and a foreground click of one lands on the sheet, which is the window's own.
TEST_F(ClickServiceSceneTest, AClickOfASheetsButtonInTheWindowsSnapshotLandsOnTheSheet) {
    // The sheet belongs to the document window although it is a window of its own, so a hit test
    // that asks only for the same window number would wrongly turn this click away.
    platform::sim::Desktop::NodeSpec discard;
    discard.name = "discard";
    discard.role = "AXButton";
    discard.title = "Discard";
    discard.frame = Rect(20, 40, 100, 30);
    // The press changes the button's own AXEnabled, which is what the test reads at the end to see
    // that the click landed.
    discard.actions["AXPress"] = {platform::sim::Desktop::Effect::setAttribute("", "AXEnabled",
                                                                             platform::Value::boolean(false))};
    platform::sim::Desktop::WindowSpec sheet;
    sheet.name = "unsaved";
    sheet.title = "Unsaved";
    sheet.subrole = "AXSheet";
    sheet.frame = Rect(windowBounds.origin.x + 50, windowBounds.origin.y + 30, 300, 120);
    sheet.children = {discard};
    desktop.openSheet(windowID, sheet);
    DetectedElements elements;
    // Has to follow the opening of the sheet, as the detection reads the button's frame from the
    // desktop.
    elements.buttons = {detected("discard", ElementType::button, "Discard", "AXButton")};
    const auto snapshots = InMemorySnapshotManager::containing(
        ElementDetectionResult{kSnapshot, "", elements,
                               DetectionMetadata(0.1, 1, "Ulmark", {}, windowContext(), false)},
        {600, 25, false, false}, nullptr);
    // The expected point is read live instead of being worked out from the frames above, so it
    // does not depend on how the sheet lays out its content.
    const auto discardFrame = liveFrame("discard");
    platform::MainActor::run([&] {
        service(UIInputStrategy::synthOnly, {}, nullptr, snapshots)
            ->click(ClickTarget::elementId("discard"), ClickType::single, std::string(kSnapshot));
    });
    EXPECT_EQ(clickTapPresses(desktop).front(), (Point{discardFrame.midX(), discardFrame.midY()}));
    EXPECT_EQ(outsideEveryDomain(
                  [&] { return AutomationElement(ulmark::Element(*desktop.element(editor, "discard"))).isEnabled(); }),
              false)
        << "the sheet's button was pressed";
}

// The focus aid's extra clicks land only on the text input beside the element, in its window:
// none goes out where a window opened right after the click covers the field, and the aid gives
// up without failing the click.
TEST_F(ClickServiceFormTest, TheFocusAidSendsNoExtraClickWhereAnotherWindowLies) {
    // The same arrangement as in the nudge test, where four extra clicks go out if nothing is in
    // the way. Here the expected number is none.
    const auto snapshots = shiftedNote();
    // Right after the click's button came up.
    desktop.setInputHook(
        2, [&] { desktop.openWindow(otherPid, clickCover(Rect(kFormOrigin.x, kFormOrigin.y, 300, 45))); });
    const auto result = platform::MainActor::run([&] {
        return service(UIInputStrategy::synthOnly, {}, nullptr, snapshots)
            ->click(ClickTarget::elementId("noteBox"), ClickType::single, std::string(kSnapshot));
    });
    // The click succeeded and says so. Help with the focus is an extra, and finding no place for
    // it is not an error.
    EXPECT_EQ(result.outcome.delivery(), (Outcome::Delivery{Outcome::Delivery::Mechanism::globalEvents,
                                                            Outcome::Delivery::Mode::foreground}));
    EXPECT_EQ(clickTapPresses(desktop), (std::vector<Point>{kShiftedNoteCentre}));
    EXPECT_TRUE(pauses.empty());
}

TEST_F(ClickServiceFormTest, ANudgeWaitThatIsCancelledFailsAsADispatchedClickNeverAsARefusal) {
    const auto snapshots = shiftedNote();
    // The hook throws in the first wait, when the click and one nudge have already gone out. A
    // plain cancellation would suggest that nothing happened, so the service has to wrap it.
    onPause = [] { throw platform::CancellationError(); };
    const auto failure = thrownIn<DesktopActionFailure>([&] {
        service(UIInputStrategy::synthOnly, {}, nullptr, snapshots)
            ->click(ClickTarget::elementId("noteBox"), ClickType::single, std::string(kSnapshot));
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Click was dispatched, but post-click focus validation failed");
    EXPECT_EQ(failure->hint(), "Observe the target before retrying this click.");
    EXPECT_EQ(failure->causeDescription(),
              "The operation couldn\u2019t be completed.");
    // The outcome keeps the delivery but gives no number of units, so a reader learns that input
    // was sent and not how much.
    EXPECT_EQ(failure->outcome(), Outcome::dispatchedUnverified(
                                      Outcome::Route::local,
                                      Outcome::Delivery{Outcome::Delivery::Mechanism::globalEvents,
                                                        Outcome::Delivery::Mode::foreground},
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt));
    // The nudge is posted before its wait, hence two points: the centre at y 189 and the field's
    // middle at y 160.
    EXPECT_EQ(
        clickTapPresses(desktop),
        (std::vector<Point>{kShiftedNoteCentre, Point{kShiftedNoteCentre.x, kShiftedNoteCentre.y - 29}}))
        << "the click and the nudge before the wait";
    EXPECT_EQ(pauses.size(), 1u);
    // The finalizer ran although the click failed.
    EXPECT_EQ(finalized, 1);
}

// Each click of a double or triple click goes out only while the hit test at its point still
// answers what the first click landed on: a window of another application that arrived after the
// first or the second click takes no further click, and the failure counts the clicks that went
// out. With nothing arriving, every click goes out.
TEST_F(ClickServiceSceneTest, EachClickOfAMultipleClickGoesOutOnlyWhileTheHitTestAnswersItsElement) {
    // All rows aim at this one point, so the cause given in a failure is the same for them and can
    // be built once.
    const auto save = liveFrame("save");
    const Point centre{save.midX(), save.midY()};
    const std::string covered = clickOtherLiesAt(otherPid, centre);
    struct Case {
        const char* name;
        ClickType type;
        std::int64_t clicks;
        std::int64_t coverAfterClicks; // 0: nothing arrives
    };
    for (const Case& row : std::vector<Case>{
             {"a double click, a window after the first", ClickType::double_, 2, 1},
             {"a triple click, a window after the first", ClickType::triple, 3, 1},
             {"a triple click, a window after the second", ClickType::triple, 3, 2},
             {"a double click, nothing arriving", ClickType::double_, 2, 0},
         }) {
        SCOPED_TRACE(row.name);
        // The rows share one desktop and its list of postings, so each row counts presses from its
        // own mark.
        const auto since = desktop.postedEvents().size();
        std::optional<std::uint32_t> coverID;
        // One click is a down and an up, so the hook falls right after click n when it is set to
        // 2n: 2 for the first click and 4 for the second. The cover then lies there before the
        // next click is checked.
        if (row.coverAfterClicks > 0)
            desktop.setInputHook(2 * row.coverAfterClicks,
                                 [&] { coverID = desktop.openWindow(otherPid, clickCoverAround(save)); });
        std::optional<UIInputExecutionResult> result;
        const auto failure = thrownIn<DesktopActionFailure>([&] {
            result = service(UIInputStrategy::synthOnly)
                         ->click(ClickTarget::elementId("save"), row.type, std::string(kSnapshot));
        });
        const auto presses = clickTapPresses(desktop, since);
        // The row without a cover shows that a full double click really posts two presses. Without
        // it, the lower counts in the other rows could simply mean that such clicks were not
        // posted one by one.
        if (row.coverAfterClicks == 0) {
            ASSERT_TRUE(result);
            EXPECT_EQ(std::ssize(presses), row.clicks);
            continue;
        }
        // A stopped click is a failure and not a refusal, as part of it has gone out. Its outcome
        // stays dispatched and its unit count is the number of clicks sent, for example 2 of 3
        // when the window came after the second.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "The click stopped after " + std::to_string(row.coverAfterClicks) +
                                          " of " + std::to_string(row.clicks) +
                                          " clicks: what lies at its point changed.");
        EXPECT_EQ(failure->causeDescription(), covered);
        EXPECT_EQ(failure->outcome().state(), Outcome::State::dispatchedUnverified);
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(),
                  Outcome::DispatchUnitCount::make(row.coverAfterClicks));
        EXPECT_EQ(std::ssize(presses), row.coverAfterClicks) << "no click after the window arrived";
        // Stopping between two clicks must not leave the button held down. The state is read from
        // the event system itself, not worked out from the postings.
        const auto events = platform::cg::eventSystem();
        EXPECT_FALSE(events->buttonState(platform::cg::EventSource::hidSystemState, 0));
        // Uncovers Save for the next row.
        desktop.closeWindow(*coverID);
    }
}

// "Remove…" opens the application's own confirmation, whose "Remove" lies under the pointer: the
// second click of a double click of "Remove…" is not sent, whether the confirmation is a sheet in
// the window's tree or a window of its own, and "Remove" stays unpressed.
TEST_F(ClickServiceSceneTest, TheApplicationsOwnConfirmationUnderThePointerTakesNoSecondClick) {
    // The confirmation is in the application's own process in both rounds, so checking that the
    // point still belongs to the same application is not enough. As a sheet it is even in the same
    // window's tree, which is why the check has to be about the element.
    for (const bool asSheet : {true, false}) {
        SCOPED_TRACE(asSheet ? "a sheet" : "a window");
        using Spec = platform::sim::Desktop;
        Spec::NodeSpec confirmRemove;
        confirmRemove.name = "confirmRemove";
        confirmRemove.role = "AXButton";
        confirmRemove.title = "Remove";
        // Laid out to lie exactly under the pointer: the confirmation at (100, 128) plus (20, 32)
        // gives (120, 160), the same corner and size as the first button has in its window at
        // (100, 100) plus (20, 60).
        confirmRemove.frame = Rect(20, 32, 100, 30);
        confirmRemove.actions["AXPress"] = {
            Spec::Effect::setAttribute("status", "AXValue", platform::Value::string("Removed"))};
        Spec::WindowSpec confirm;
        confirm.name = "confirm";
        confirm.chrome = false;
        confirm.frame = Rect(100, 128, 400, 160);
        confirm.children = {confirmRemove};
        // Gives the separate window the subrole of a dialog. In the other round the way it is
        // opened makes it a sheet.
        if (!asSheet)
            confirm.subrole = "AXDialog";
        Spec::NodeSpec remove;
        remove.name = "remove";
        remove.role = "AXButton";
        remove.title = "Remove\u2026";
        remove.frame = Rect(20, 60, 100, 30);
        // The press itself brings the confirmation up, so no hook is needed: it is there as soon
        // as the first click is done.
        remove.actions["AXPress"] = {asSheet ? Spec::Effect::openSheet(confirm)
                                             : Spec::Effect::openWindow(confirm)};
        Spec::NodeSpec status;
        status.name = "status";
        status.role = "AXStaticText";
        status.frame = Rect(200, 200, 100, 20);
        status.value = platform::Value::string("");
        Spec::WindowSpec list;
        list.name = "list";
        list.title = "List";
        list.frame = Rect(100, 100, 400, 300);
        list.children = {remove, status};
        Spec::AppSpec lister;
        // The application is launched once per round, and the two launches get different bundle
        // identifiers.
        lister.bundleIdentifier = asSheet ? "com.example.Lister" : "com.example.Lister2";
        lister.name = "Lister";
        lister.windows = {list};
        const auto pid = desktop.launch(lister);
        desktop.activate(pid);

        const auto listID = *desktop.windowID(pid, "list");
        // Filled in by hand because the fixture's own context describes the editor, not the
        // application launched here.
        WindowContext context;
        context.applicationName = "Lister";
        context.applicationBundleId = lister.bundleIdentifier;
        context.applicationProcessId = pid;
        context.applicationProcessStartIdentity = SystemIdentityResolver::processStartIdentity(pid);
        context.windowTitle = "List";
        context.windowID = listID;
        context.windowBounds = *desktop.windowFrame(listID);
        context.windowMutationIdentity = SystemIdentityResolver::windowMutationIdentity(listID);
        DetectedElements elements;
        DetectedElement removeElement;
        removeElement.id = "remove";
        removeElement.type = ElementType::button;
        removeElement.label = "Remove\u2026";
        removeElement.bounds = Rect(120, 160, 100, 30);
        removeElement.isEnabled = true;
        removeElement.attributes = {{"role", "AXButton"}, {"title", "Remove\u2026"}};
        elements.buttons = {removeElement};
        const auto snapshots = InMemorySnapshotManager::containing(
            ElementDetectionResult{kSnapshot, "", elements,
                                   DetectionMetadata(0.1, 1, "Ulmark", {}, context, false)},
            {600, 25, false, false}, nullptr);

        const auto since = desktop.postedEvents().size();
        const auto failure = thrownIn<DesktopActionFailure>([&] {
            service(UIInputStrategy::synthOnly, {}, nullptr, snapshots)
                ->click(ClickTarget::elementId("remove"), ClickType::double_, std::string(kSnapshot));
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(),
                  "The click stopped after 1 of 2 clicks: what lies at its point changed.");
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
        // One press at the middle of the first button: 120 + 50 = 170 across and 160 + 15 = 175
        // down. The second click would have gone to the same point and pressed the confirmation.
        EXPECT_EQ(clickTapPresses(desktop, since), (std::vector<Point>{Point{170, 175}}));
        EXPECT_TRUE(desktop.element(pid, "confirmRemove")) << "the first click opened the confirmation";
        EXPECT_EQ(desktop.value(pid, "status"), platform::Value::string("")) << "Remove was not pressed";
        // Ends the application with both of its windows, so nothing of it lies on the desktop in
        // the next round.
        desktop.quit(pid);
    }
}

// A long press goes down only where it is proven right before the down: a window that arrives in
// the pause after the pointer moved gets nothing at all; one that arrives during the hold gets
// only the release the press owes, and the outcome does not claim the press.
TEST_F(ClickServiceSceneTest, ALongPressGoesDownOnlyWhereItIsProvenAndAHoldTakenOverIsNotClaimed) {
    const auto save = liveFrame("save");
    const Point centre{save.midX(), save.midY()};
    const std::string covered = clickOtherLiesAt(otherPid, centre);
    // Returns the new window's id, so that the hooks below can note it and the first half can
    // close it again.
    const auto openCover = [&] { return desktop.openWindow(otherPid, clickCoverAround(save)); };
    // Lists the types of the events after the mark and leaves out moves, because the pointer may
    // already have travelled to the point when the click is refused. What counts is whether a
    // button went down or up.
    const auto buttons = [&](std::size_t since) {
        std::vector<platform::cg::EventType> types;
        const auto postings = desktop.postedEvents();
        for (std::size_t index = since; index < postings.size(); ++index)
            if (postings[index].event.type() != platform::cg::EventType::mouseMoved)
                types.push_back(postings[index].event.type());
        return types;
    };

    // In the pause.
    std::optional<std::uint32_t> coverID;
    // The pause comes between the pointer's move and the press, so the first check has passed by
    // then. Only a second check right before the down can notice this cover.
    onPause = [&] { coverID = openCover(); };
    auto since = desktop.postedEvents().size();
    auto failure = thrownIn<DesktopActionFailure>([&] {
        service(UIInputStrategy::synthOnly)
            ->click(ClickTarget::elementId("save"), ClickType::longPress, std::string(kSnapshot));
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
    EXPECT_EQ(failure->message(), "Another window lies over the click target.");
    EXPECT_EQ(failure->causeDescription(), covered);
    EXPECT_TRUE(buttons(since).empty());
    EXPECT_TRUE(synthetic->holds.empty());
    desktop.closeWindow(*coverID);
    // The hook must be off before the second half, or the cover would already arrive in the pause
    // and the hold would not be reached.
    onPause = nullptr;

    // During the hold.
    synthetic->onHold = [&] { coverID = openCover(); };
    since = desktop.postedEvents().size();
    failure = thrownIn<DesktopActionFailure>([&] {
        service(UIInputStrategy::synthOnly)
            ->click(ClickTarget::elementId("save"), ClickType::longPress, std::string(kSnapshot));
    });
    ASSERT_TRUE(failure);
    // The press did go down, so a refusal would be untrue, and a success would be as well since
    // the release went elsewhere. Indeterminate with one unit says both.
    EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(failure->message(),
              "The long press was interrupted: what lies at its point changed while it was held.");
    EXPECT_EQ(failure->causeDescription(), covered);
    EXPECT_EQ(buttons(since), (std::vector<platform::cg::EventType>{platform::cg::EventType::leftMouseDown,
                                                                    platform::cg::EventType::leftMouseUp}))
        << "the release the press owes, and nothing else";
    EXPECT_FALSE(platform::cg::eventSystem()->buttonState(platform::cg::EventSource::hidSystemState, 0));
    EXPECT_EQ(saveEnabled(), true) << "the window that arrived took the release, so Save was not pressed";
}

TEST_F(ClickServiceSceneTest, AfterTheWindowMovedOnlyAPointFromTheSnapshotIsShiftedWithIt) {
    // Clear empties the body when it is pressed, so there must be some text beforehand for the
    // empty body at the end to mean anything.
    preset(editor, "body", "AXValue", platform::Value::string("Dear diary,"));
    // The move comes after the snapshot was taken in SetUp. The recorded frames are now 40 points
    // too far left and 25 too high, while a live read gives the new places.
    moveDocument(40, 25);
    const auto clicks = service(UIInputStrategy::synthOnly);
    // Gives the point of the first press, or nothing when none was posted, so that a click that
    // sends no event fails the comparison instead of crashing the test.
    const auto clickQuery = [&](const std::string& query) {
        const auto since = desktop.postedEvents().size();
        platform::MainActor::run(
            [&] { clicks->click(ClickTarget::query(query), ClickType::single, std::string(kSnapshot)); });
        const auto presses = clickTapPresses(desktop, since);
        return presses.empty() ? std::nullopt : std::optional<Point>(presses.front());
    };

    // Not in the snapshot: the live search finds the field where it is now.
    const auto search = liveFrame("search");
    EXPECT_EQ(clickQuery("search"), (Point{search.midX(), search.midY()}));
    EXPECT_TRUE(pauses.empty()) << "the field took focus, so nothing was nudged";

    // In the snapshot, recorded before the move: its point follows the window.
    const auto clear = liveFrame("clear");
    EXPECT_EQ(clickQuery("clear"), (Point{clear.midX(), clear.midY()}));
    EXPECT_EQ(desktop.text(editor, "body"), "") << "Clear's press effect";
}

TEST_F(ClickServiceSceneTest, AForegroundLongPressWaitsAtThePointBeforeItHolds) {
    // The check sits inside the wait because the order is what matters here: afterwards, both the
    // wait and the hold would be there whichever came first.
    onPause = [&] { EXPECT_TRUE(synthetic->holds.empty()) << "the hold starts after the wait"; };
    // A bare point with no snapshot and no target, so this also covers the foreground road for
    // coordinates.
    const auto result = platform::MainActor::run([&] {
        return service(UIInputStrategy::synthOnly)
            ->click(ClickTarget::coordinates(Point{300, 200}), ClickType::longPress, std::nullopt);
    });
    EXPECT_EQ(result.outcome.delivery()->mechanism, Outcome::Delivery::Mechanism::globalEvents);
    EXPECT_EQ(pauses, (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(50)}));
    EXPECT_EQ(synthetic->holds, (std::vector<Point>{Point{300, 200}}));
    // The pointer really moved: a foreground press leaves it at the clicked point, unlike the
    // background clicks tested further down.
    EXPECT_EQ(platform::MainActor::run([] { return ulmark::InputDriver::currentLocation(); }),
              (Point{300, 200}));
}

TEST_F(ClickServiceSceneTest, PinnedReceiptsAreRefusedInOrderBeforeAnyLane) {
    // One service serves the whole table, since its rows are refused before anything is changed.
    const auto clicks = service(UIInputStrategy::actionFirst);
    const ApplicationProcessIdentity process{editor, generation};
    // A window receipt that is right in everything except its owner's generation, as when the
    // process had been replaced between the two receipts.
    auto otherGeneration = windowIdentity;
    otherGeneration.ownerProcessStartIdentity = generation + 1;
    struct Case {
        const char* label;
        ClickTarget target;
        ClickType type;
        std::optional<std::int32_t> pid;
        std::optional<ApplicationProcessIdentity> expected;
        std::optional<std::int64_t> window;
        std::optional<WindowMutationIdentity> identity;
        std::optional<Rect> bounds;
        std::string error;
    };
    const auto save = ClickTarget::elementId("save");
    const auto point = ClickTarget::coordinates(Point{200, 130});
    const std::int64_t window = windowID;
    // Half a point is enough to count as different, so receipt bounds are compared exactly and not
    // rounded to whole points.
    const Rect shifted = windowBounds.offsetBy(0.5, 0);
    // Several rows break two rules at once to fix which one is reported. The row without bounds
    // also names a wrong process and must complain about the missing bounds, and the triple click
    // at a bare point must complain about the point and not about the click type.
    const Case cases[] = {
        {"window receipts without window id", save, ClickType::single, editor, process, std::nullopt,
         windowIdentity, std::nullopt,
         "refused invalid_request: Exact-window click identity and bounds require a target window ID"},
        {"process receipt of another pid", save, ClickType::single, editor + 1, process, std::nullopt,
         std::nullopt, std::nullopt,
         "refused invalid_request: Target PID does not match its process-generation receipt"},
        {"window id without bounds (and of another owner)", save, ClickType::single, editor + 1, process,
         window, windowIdentity, std::nullopt,
         "refused target_unavailable: Snapshot is stale: Exact-window click requires its capture-time process-generation receipt and "
         "bounds. Inspect the window again with desktop_inspect for a fresh snapshot."},
        {"identity of another window", save, ClickType::single, editor, process, window + 1, windowIdentity,
         shifted,
         "refused target_unavailable: Snapshot is stale: Exact-window identifiers do not match the capture-time process-generation "
         "receipt. Inspect the window again with desktop_inspect for a fresh snapshot."},
        {"bounds half a point off", save, ClickType::single, editor, std::nullopt, window, windowIdentity,
         shifted,
         "refused target_unavailable: Snapshot is stale: Exact-window receipt bounds do not match the captured window identity. "
         "Inspect the window again with desktop_inspect for a fresh snapshot."},
        {"process and window generations differ", save, ClickType::single, editor, process, window,
         otherGeneration, windowBounds,
         "refused target_unavailable: Snapshot is stale: Process and exact-window receipts refer to different process generations. "
         "Inspect the window again with desktop_inspect for a fresh snapshot."},
        {"coordinates by pid alone", point, ClickType::single, editor, process, std::nullopt, std::nullopt,
         std::nullopt,
         "refused invalid_request: Background coordinate clicks require an exact capture-time window receipt; "
         "PID-only coordinate routing is refused"},
        {"coordinates win over the click type", point, ClickType::triple, editor, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt,
         "refused invalid_request: Background coordinate clicks require an exact capture-time window receipt; "
         "PID-only coordinate routing is refused"},
        {"middle click by pid alone", save, ClickType::middle, std::nullopt, process, std::nullopt,
         std::nullopt, std::nullopt,
         "refused invalid_request: Background middle- and triple-clicks require an exact capture-time window "
         "receipt"},
        {"triple click by pid alone", save, ClickType::triple, editor, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt,
         "refused invalid_request: Background middle- and triple-clicks require an exact capture-time window "
         "receipt"},
    };
    // Captures from debug level upward, so that a failed click logged at a low level would be seen
    // too.
    platform::testing::LogCapture capture(platform::log::Level::debug);
    for (const auto& c : cases) {
        EXPECT_EQ(clickErrorText([&] {
                      clicks->click(c.target, c.type, std::string(kSnapshot), c.pid, c.expected, c.window,
                                    c.identity, c.bounds);
                  }),
                  c.error)
            << c.label;
    }
    // The finalizer belongs to clicks that reached the executor, and these did not. The empty lane
    // directory says the same from the other side.
    EXPECT_EQ(finalized, 0);
    EXPECT_FALSE(anyLaneFile()) << "refused before any lane was taken";
    EXPECT_FALSE(clickFailureLogged(capture));
    EXPECT_TRUE(synthetic->clicks.empty());

    // An identity without captured bounds takes any receipt bounds at this check; the live
    // window still has to match them before dispatch.
    auto uncaptured = windowIdentity;
    // Takes away the one thing the receipt check could compare the shifted bounds with. The click
    // then gets past that check and fails at the next, where the snapshot's bounds are compared
    // with the target's.
    uncaptured.capturedBounds = std::nullopt;
    EXPECT_EQ(
        clickErrorText([&] {
            service(UIInputStrategy::synthOnly)
                ->click(save, ClickType::single, std::string(kSnapshot), editor, std::nullopt, window,
                        uncaptured, shifted);
        }),
        "refused target_unavailable: Snapshot is stale: Exact-window click snapshot receipt or bounds no longer "
        "match the dispatch target. Inspect the window again with desktop_inspect for a fresh snapshot.");
    // The count tells the two refusals apart: this one came from inside the executor, so the
    // finalizer ran, while the rows of the table left it at 0.
    EXPECT_EQ(finalized, 1);
}

TEST_F(ClickServiceSceneTest, TheSnapshotIsValidatedAgainstTheTargetInOrder) {
    // Two kinds of target are used, a process alone and one exact window, because the window
    // comparisons apply only to the second.
    const auto process = UIAutomationTarget::process(
        UIAutomationTarget::Process(editor, ApplicationProcessIdentity{editor, generation}));
    const auto exact = UIAutomationTarget::exactWindow(
        UIAutomationTarget::ExactWindow(windowIdentity, windowBounds, std::nullopt));
    auto outOfRange = windowIdentity;
    // One more than the largest 32-bit number, 4294967295, so it cannot be a window id, and
    // cutting it down to 32 bits would turn it into 0.
    outOfRange.windowID = 4294967296;
    outOfRange.capturedBounds = std::nullopt;
    const auto outOfRangeWindow = UIAutomationTarget::exactWindow(
        UIAutomationTarget::ExactWindow(outOfRange, windowBounds, std::nullopt));

    // Starts from a context that is valid in all its fields and changes what the row names, so
    // that the expected error can come from that change alone.
    const auto context = [&](const std::function<void(WindowContext&)>& change) {
        auto value = windowContext();
        change(value);
        return value;
    };
    struct Case {
        const char* label;
        UIAutomationTarget target;
        std::optional<WindowContext> snapshot; // none: no snapshot at all
        std::string error;
    };
    // Shared by the two rows in which the snapshot and an exact target disagree, be it through
    // other bounds or through a missing identity.
    const std::string staleReceipt =
        "refused target_unavailable: Snapshot is stale: Exact-window click snapshot receipt or bounds no longer "
        "match the dispatch target. Inspect the window again with desktop_inspect for a fresh snapshot.";
    // The rows with two faults fix the order: a missing process is reported before a wrong bundle,
    // and a wrong process or a wrong bundle before a window id out of range. The 0 used in them is
    // out of range as well.
    const Case cases[] = {
        {"window id beyond 32 bits, before the snapshot is read", outOfRangeWindow, std::nullopt,
         "refused invalid_request: Target window identifier is outside the valid UInt32 range"},
        {"no process in the snapshot, though its bundle differs too", process, context([](WindowContext& c) {
             c.applicationProcessId = std::nullopt;
             c.applicationBundleId = "com.example.Elsewhere";
         }),
         "refused target_unavailable: Snapshot does not identify its target process; inspect the window again "
         "with desktop_inspect for a fresh snapshot"},
        {"another process, though its window is out of range too", process, context([&](WindowContext& c) {
             c.applicationProcessId = otherPid;
             c.windowID = 0;
         }),
         "refused invalid_request: Snapshot PID " + std::to_string(otherPid) +
             " does not match background target PID " +
             std::to_string(editor) + "; inspect the window again with desktop_inspect for a fresh snapshot"},
        {"another bundle, though its window is out of range too", process, context([](WindowContext& c) {
             c.applicationBundleId = "com.example.Elsewhere";
             c.windowID = 0;
         }),
         "refused target_unavailable: Snapshot bundle com.example.Elsewhere does not match background target "
         "bundle "
         "com.example.TextEditor; inspect the window again with desktop_inspect for a fresh snapshot"},
        {"snapshot window out of range", process, context([](WindowContext& c) { c.windowID = 4294967296; }),
         "refused invalid_request: Target window identifier is outside the valid UInt32 range"},
        {"exact window with other bounds than the snapshot's", exact,
         context([](WindowContext& c) { c.windowBounds = c.windowBounds->offsetBy(1, 0); }), staleReceipt},
        {"exact window whose snapshot lost its identity", exact,
         context([](WindowContext& c) { c.windowMutationIdentity = std::nullopt; }), staleReceipt},
    };
    for (const auto& c : cases) {
        // A new store per row, so that its count of reads starts at 0 and no earlier snapshot can
        // answer.
        auto snapshots = std::make_shared<testing::ScriptedSnapshotStore>();
        if (c.snapshot)
            snapshots->detectionResults.insert_or_assign(kSnapshot, detectionResult(*c.snapshot));
        const auto clicks = service(UIInputStrategy::actionOnly, {}, nullptr, snapshots);
        EXPECT_EQ(clickErrorText([&] {
                      ClickExecutionRequest request{ClickTarget::elementId("save"),
                                                    ClickType::single,
                                                    std::string(kSnapshot),
                                                    c.target,
                                                    true,
                                                    true};
                      clicks->executeClick(request);
                  }),
                  c.error)
            << c.label;
        // The target's own id is checked first, so a snapshot that could not help any more is not
        // even read.
        if (!c.snapshot) {
            EXPECT_EQ(snapshots->detectionReads, 0) << c.label;
        }
    }
    EXPECT_TRUE(synthetic->clicks.empty());

    // Without a snapshot an element click cannot be pinned to a window; a gone process is named.
    EXPECT_EQ(
        clickErrorText([&] {
            // A snapshot id made of blanks counts as none. The element's id alone cannot show
            // which window it was seen in, so an exact window cannot be served.
            service(UIInputStrategy::actionOnly)
                ->click(ClickTarget::elementId("save"), ClickType::single, std::string(" \n"), exact, true,
                        true);
        }),
        "refused invalid_request: Exact-window element and query clicks require a snapshot captured from that "
        "window");
    const auto gone = UIAutomationTarget::process(UIAutomationTarget::Process(otherPid, std::nullopt));
    // The snapshot names the same process as the target, so the comparison of the two passes and
    // it is the lookup of the running application that fails.
    auto snapshots = std::make_shared<testing::ScriptedSnapshotStore>();
    snapshots->detectionResults.insert_or_assign(
        kSnapshot, detectionResult(context([&](WindowContext& c) { c.applicationProcessId = otherPid; })));
    // Quits the process after its pid was noted. The error can then name it only by that number.
    desktop.quit(otherPid);
    EXPECT_EQ(clickErrorText([&] {
                  service(UIInputStrategy::actionOnly, {}, nullptr, snapshots)
                      ->click(ClickTarget::elementId("save"), ClickType::single, std::string(kSnapshot), gone,
                              false, true);
              }),
              "refused target_unavailable: Application 'PID:" + std::to_string(otherPid) +
                  "' not found; nothing was sent.");
}

TEST_F(ClickServiceSceneTest, APinnedClickPressesSaveInTheBackgroundWithoutMovingThePointer) {
    // No accessibility driver is given, so the service uses its own and the press runs through to
    // the simulated application.
    const auto clicks = service(UIInputStrategy::actionFirst);
    const auto pointerBefore =
        platform::MainActor::run([] { return ulmark::InputDriver::currentLocation(); });
    const auto result = platform::MainActor::run([&] {
        return clicks->click(ClickTarget::elementId("save"), ClickType::single, std::string(kSnapshot),
                             editor, ApplicationProcessIdentity{editor, generation}, windowID, windowIdentity,
                             windowBounds);
    });
    // The strategy would also allow pointer input. The path shows that the accessibility route was
    // enough and that no fallback happened.
    EXPECT_EQ(result.path, UIInputExecutionPath::action);
    EXPECT_EQ(result.outcome.state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(result.outcome.delivery(), (Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                                            Outcome::Delivery::Mode::background}));
    EXPECT_EQ(result.outcome.dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(result.bundleIdentifier, "com.example.TextEditor");
    EXPECT_EQ(saveEnabled(), false) << "its press effect";
    // The last four checks belong together: the pointer, the front application and the pointer
    // recorder are untouched, and the work was finalized once.
    EXPECT_EQ(platform::MainActor::run([] { return ulmark::InputDriver::currentLocation(); }), pointerBefore);
    EXPECT_EQ(desktop.frontmostPid(), otherPid);
    EXPECT_TRUE(synthetic->clicks.empty());
    EXPECT_EQ(finalized, 1);
}

TEST_F(ClickServiceSceneTest, APinnedPointerClickGoesToTheExactWindowAndARelaunchAfterwardsIsNoRefusal) {
    const auto clear = liveFrame("clear");
    const auto clicks = service(UIInputStrategy::synthOnly);
    const auto result = platform::MainActor::run([&] {
        return clicks->click(ClickTarget::elementId("clear"), ClickType::double_, std::string(kSnapshot),
                             editor, ApplicationProcessIdentity{editor, generation}, windowID, windowIdentity,
                             windowBounds);
    });
    EXPECT_EQ(result.path, UIInputExecutionPath::synth);
    // The double click is handed to the driver as one call with a count of 2. How it is split into
    // events is the driver's business.
    ASSERT_EQ(synthetic->clicks.size(), 1u);
    const auto& sent = synthetic->clicks.front();
    EXPECT_EQ(sent.at, (Point{clear.midX(), clear.midY()}));
    EXPECT_EQ(sent.button, ulmark::MouseButton::left);
    EXPECT_EQ(sent.count, 2);
    // The driver gets the full receipt and not just a window number, so it can check for itself
    // that the window is still the one meant.
    EXPECT_EQ(sent.target, (ExactWindowPointerTarget{windowIdentity, windowBounds}));

    // The process relaunches while the click is delivered: the click may have landed.
    bool relaunched = false;
    // Set by the driver's hook, that is after the last check before the dispatch and before the
    // check that follows it.
    synthetic->onClick = [&] { relaunched = true; };
    std::int64_t completions = 0;
    // Reports the true generation until the click is on its way and the next higher one
    // afterwards, which is how a relaunch under the same pid looks to the service.
    const auto relaunching =
        service(UIInputStrategy::synthOnly, [&](std::int32_t pid) -> std::optional<std::uint64_t> {
            return relaunched ? SystemIdentityResolver::processStartIdentity(pid).value() + 1
                              : SystemIdentityResolver::processStartIdentity(pid);
        });
    const auto failure = thrownIn<DesktopActionFailure>([&] {
        ClickExecutionRequest request{ClickTarget::elementId("clear"),
                                      ClickType::single,
                                      std::string(kSnapshot),
                                      UIAutomationTarget::exactWindow(UIAutomationTarget::ExactWindow(
                                          windowIdentity, windowBounds, std::nullopt)),
                                      true,
                                      true};
        request.laneCompletion = [&](const UIInputExecutionResult&) { ++completions; };
        relaunching->executeClick(request);
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Click was dispatched, but final target identity validation failed");
    // The driver's outcome is kept as it was. The changed generation makes the result doubtful,
    // but the click was accepted, so the failure must not read as if nothing had been sent.
    EXPECT_EQ(failure->outcome(), testing::RecordingSyntheticInputDriver::windowRoutedOutcome());
    EXPECT_EQ(failure->hint(), "Observe the target before retrying this click.");
    EXPECT_NE(failure->causeDescription()->find(
                  "The target process changed generation before completion validation"),
              std::string::npos);
    EXPECT_NE(failure->causeDescription()->find("At least 1 input unit(s) were emitted."), std::string::npos);
    // The lane completion belongs to a click that passed its final validation, so it does not run
    // here.
    EXPECT_EQ(completions, 0);
    // One for the double click at the start of the test and one for this failed click.
    EXPECT_EQ(finalized, 2) << "once per click that reached the executor, failed or not";
}

TEST_F(ClickServiceSceneTest, UnderSynthOnlyAPinnedClickOnClearIsAPositionalPressInTheBackground) {
    // Gives Clear something to remove, so that the empty body at the end shows the press.
    preset(editor, "body", "AXValue", platform::Value::string("Dear diary,"));
    // The live pointer driver replaces the recorder here, since the test is about what arrives in
    // the application and not about what was asked for.
    const auto clicks =
        service(UIInputStrategy::synthOnly, {}, nullptr, nullptr, std::make_shared<SyntheticInputDriver>());
    const auto pointerBefore =
        platform::MainActor::run([] { return ulmark::InputDriver::currentLocation(); });
    const auto result = platform::MainActor::run([&] {
        return clicks->click(ClickTarget::elementId("clear"), ClickType::single, std::string(kSnapshot),
                             editor, ApplicationProcessIdentity{editor, generation}, windowID, windowIdentity,
                             windowBounds);
    });
    EXPECT_EQ(result.path, UIInputExecutionPath::synth);
    ASSERT_TRUE(result.outcome.delivery());
    EXPECT_EQ(result.outcome.delivery()->mode, Outcome::Delivery::Mode::background);
    EXPECT_EQ(desktop.text(editor, "body"), "") << "Clear's press effect";
    // The press had a position, yet the user's pointer was not moved to it and the other
    // application stayed in front.
    EXPECT_EQ(platform::MainActor::run([] { return ulmark::InputDriver::currentLocation(); }), pointerBefore);
    EXPECT_EQ(desktop.frontmostPid(), otherPid);
}

TEST_F(ClickServiceSceneTest, ADoubleClickReachesOnlyThePinnedWindowsEventLog) {
    // The default drivers, on the fixture's own lanes.
    const auto clicks = std::make_shared<ClickService>(
        store,
        UIInputPolicy(UIInputStrategy::synthOnly, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, {}),
        nullptr, nullptr, nullptr, nullptr, nullptr, executor, nullptr, nullptr, nullptr);
    const auto result = platform::MainActor::run([&] {
        return clicks->click(ClickTarget::elementId("clear"), ClickType::double_, std::string(kSnapshot),
                             editor, ApplicationProcessIdentity{editor, generation}, windowID, windowIdentity,
                             windowBounds);
    });
    ASSERT_TRUE(result.outcome.delivery());
    EXPECT_EQ(result.outcome.delivery()->mechanism, Outcome::Delivery::Mechanism::windowTargetedEvents);
    EXPECT_EQ(desktop.windowEventLog(windowID).size(), 5u);
    const auto postings = desktop.postedEvents();
    // Without this check the loop below would also pass on an empty list.
    EXPECT_FALSE(postings.empty());
    // A posting is either addressed to a process or goes to the global stream, and both sides are
    // checked for each one. An event on the global stream would reach whatever lies in front.
    for (const auto& posting : postings) {
        EXPECT_EQ(posting.pid, editor) << "addressed to the process";
        EXPECT_FALSE(posting.tap) << "nothing on the global stream";
    }
    EXPECT_EQ(desktop.frontmostPid(), otherPid);
}

TEST_F(ClickServiceSceneTest, AWindowMovedAfterTheSnapshotIsRefusedBeforeAnythingIsPosted) {
    // One point is enough. The snapshot and the receipts still agree with each other, so it takes
    // a comparison with the live window to notice the move.
    moveDocument(1, 0);
    // Both roads must hold the same check, as neither a pointer event nor an accessibility press
    // may go to a window that is no longer where it was recorded.
    for (const auto strategy : {UIInputStrategy::synthOnly, UIInputStrategy::actionOnly}) {
        EXPECT_EQ(clickErrorText([&] {
                      service(strategy)->click(ClickTarget::elementId("save"), ClickType::single,
                                               std::string(kSnapshot), editor,
                                               ApplicationProcessIdentity{editor, generation}, windowID,
                                               windowIdentity, windowBounds);
                  }),
                  "refused target_unavailable: Snapshot is stale: Exact-window click identity changed before "
                  "final dispatch. "
                  "Inspect the window again with desktop_inspect for a fresh snapshot.")
            << platform::rawValue(strategy);
    }
    EXPECT_TRUE(synthetic->clicks.empty());
    // The pointer recorder cannot show a press made through accessibility, so the button's own
    // state is asked too.
    EXPECT_EQ(saveEnabled(), true) << "Save was not pressed";
}

TEST_F(ClickServiceSceneTest, LongPressesAndPidOnlyPointsNeverReachABackgroundWindow) {
    const auto exact = UIAutomationTarget::exactWindow(
        UIAutomationTarget::ExactWindow(windowIdentity, windowBounds, std::nullopt));
    moveDocument(1, 0); // the exact-window check would refuse too, but comes after
    // The window has moved as well, so the message also tells which check comes first: the click
    // type is refused before the live window is compared.
    EXPECT_EQ(clickErrorText([&] {
                  service(UIInputStrategy::synthOnly)
                      ->click(ClickTarget::coordinates(Point{200, 130}), ClickType::longPress, std::nullopt,
                              exact, false, true);
              }),
              "refused operation_unsupported: Long press requires foreground delivery");
    EXPECT_TRUE(synthetic->holds.empty());
}

TEST_F(ClickServiceSceneTest, AnOwnedClickRunsInTheCallersLanesAndNeverFinalizes) {
    // A point inside an exact window needs no snapshot, because the receipt itself pins the
    // window.
    const auto exact = UIAutomationTarget::exactWindow(
        UIAutomationTarget::ExactWindow(windowIdentity, windowBounds, std::nullopt));
    const auto clicks = service(UIInputStrategy::synthOnly);
    const auto result = platform::MainActor::run([&] {
        // The caller takes the write lane of the process itself, on the same coordinator the
        // executor uses, and the click runs inside it.
        return coordinator.run(DesktopOperationScope::process(ApplicationProcessIdentity{editor, generation}),
                               DesktopOperationAccess::write, [&] {
                                   return clicks->clickOwned(ClickTarget::coordinates(Point{300, 200}),
                                                             ClickType::right, std::nullopt, exact, true);
                               });
    });
    EXPECT_EQ(result.outcome, testing::RecordingSyntheticInputDriver::windowRoutedOutcome());
    ASSERT_EQ(synthetic->clicks.size(), 1u);
    EXPECT_EQ(synthetic->clicks.front().button, ulmark::MouseButton::right);
    // Finalizing is left to whoever owns the lanes, so an owned click that did it too would do it
    // twice or too early.
    EXPECT_EQ(finalized, 0);
}

// A window with a tab and a combo box beside the document, found by live query in the editor.
class ClickServiceActionRouteTest : public ClickServiceSceneTest {
protected:
    void SetUp() override {
        // The base has to run first, since it launches the editor this window is opened in.
        ClickServiceSceneTest::SetUp();
        platform::sim::Desktop::WindowSpec spec;
        spec.name = "settings";
        spec.title = "Settings";
        spec.frame = Rect(100, 600, 400, 200);
        platform::sim::Desktop::NodeSpec tab;
        tab.name = "generalTab";
        tab.role = "AXRadioButton";
        tab.subrole = "AXTabButton";
        tab.title = "General Tab";
        tab.frame = Rect(10, 30, 80, 24);
        // A tab's value of 0 means unselected and 1 selected. Tests write it to choose whether the
        // selection check has something to do.
        tab.value = platform::Value::integer(0);
        tab.settable = {"AXValue"};
        platform::sim::Desktop::NodeSpec combo;
        combo.name = "fontCombo";
        combo.role = "AXComboBox";
        combo.title = "Font Combo";
        combo.frame = Rect(10, 70, 120, 24);
        // The focus can be set but the box has no press action in the scene, which is the
        // situation the step from press to focus is made for.
        combo.settable = {"AXFocused"};
        spec.children = {tab, combo};
        desktop.openWindow(editor, spec);
    }

    // No snapshot is passed, so the element must be found by searching the live tree. The target
    // names the process with its generation, which gives the final guard something to compare.
    UIInputExecutionResult clickByQuery(const std::shared_ptr<ClickService>& clicks, const std::string& query,
                                        ClickType type = ClickType::single) {
        return platform::MainActor::run([&] {
            return clicks->click(ClickTarget::query(query), type, std::nullopt,
                                 UIAutomationTarget::process(UIAutomationTarget::Process(
                                     editor, ApplicationProcessIdentity{editor, generation})),
                                 true, true);
        });
    }

    // Shared by the tests of this class, which must pass it to `service` themselves, or the
    // service would use its own driver.
    std::shared_ptr<testing::ScriptedClickActionDriver> actions =
        std::make_shared<testing::ScriptedClickActionDriver>();
};

TEST_F(ClickServiceActionRouteTest, ATabStillUnselectedAfterAnAcceptedPressIsIndeterminate) {
    // The recorder's answer to "is the tab still unselected?" after the press. True makes an
    // accepted press doubtful, as an application may accept it without changing the tab.
    tabStillUnselected = true;
    const auto clicks = service(UIInputStrategy::actionFirst, {}, actions);
    const auto failure = thrownIn<DesktopActionFailure>([&] { clickByQuery(clicks, "general tab"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(),
              "Accessibility tab press was accepted but selection could not be confirmed");
    EXPECT_EQ(failure->hint(), "Observe the target tab before taking another click action.");
    // The press was accepted and counted as one unit, so the failure can neither be a refusal nor
    // claim that the tab was chosen.
    EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(tabChecks, 1);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"press"}));

    // The verifier has nothing to say about an element that is no unselected tab, or a right click.
    tabStillUnselected = false;
    // The tab is now selected before the click. There is no change to wait for, and the check is
    // not asked.
    preset(editor, "generalTab", "AXValue", platform::Value::integer(1));
    EXPECT_EQ(clickByQuery(clicks, "general tab").path, UIInputExecutionPath::action);
    EXPECT_EQ(clickByQuery(clicks, "font combo", ClickType::right).path, UIInputExecutionPath::action);
    // Still 1 from the first click: neither the selected tab nor the right click added to it.
    EXPECT_EQ(tabChecks, 1);
}

TEST_F(ClickServiceActionRouteTest, TheServicesOwnTabCheckReadsTheTabAgainAfterItsPause) {
    // Must be set before the service is made, because the choice of the check is fixed at that
    // point.
    defaultTabCheck = true;
    const auto clicks = service(UIInputStrategy::actionOnly, {}, actions);
    struct Case {
        const char* name;
        std::function<void()> duringPause;
        bool fails;
        std::optional<std::string> cause;
    };
    for (const auto& [name, duringPause, fails, cause] : std::vector<Case>{
             {"still unselected", [] {}, true, std::nullopt},
             {"selected while the check waits",
              [&] { preset(editor, "generalTab", "AXValue", platform::Value::integer(1)); }, false,
              std::nullopt},
             {"cancelled while the check waits", [] { throw platform::CancellationError(); }, true,
              "The operation couldn\u2019t be completed."},
         }) {
        SCOPED_TRACE(name);
        // Each row begins with an unselected tab, since the second one leaves it selected.
        preset(editor, "generalTab", "AXValue", platform::Value::integer(0));
        pauses.clear();
        // The hook runs between the press and the second reading of the tab, so it stands for what
        // the application does in that time.
        onPause = duringPause;
        if (fails) {
            // Two rows end here for different reasons. A tab that stays unselected gives no cause,
            // while a cancelled wait is kept as the cause; in both the press was already accepted,
            // so the outcome is the same.
            const auto thrown = thrownIn<DesktopActionFailure>([&] { clickByQuery(clicks, "general tab"); });
            ASSERT_TRUE(thrown);
            EXPECT_EQ(thrown->message(),
                      "Accessibility tab press was accepted but selection could not be confirmed");
            EXPECT_EQ(thrown->outcome().state(), Outcome::State::indeterminate);
            EXPECT_EQ(thrown->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
            EXPECT_EQ(thrown->causeDescription(), cause);
        } else {
            EXPECT_EQ(clickByQuery(clicks, "general tab").outcome,
                      testing::ScriptedClickActionDriver::pressed().outcome());
        }
        // One wait of 50 ms in each row, so the tab is read again once and not polled.
        EXPECT_EQ(pauses, (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(50)}));
    }
    EXPECT_EQ(tabChecks, 0) << "the counting check was not the one asked";
}

TEST_F(ClickServiceActionRouteTest,
       AnUnpressableComboBoxIsFocusedAndDeniedAccessibilityFallsBackOnlyUnderActionFirst) {
    // A press that is not supported is different from one that was denied: it tells the service
    // that this element needs another way in, and for a combo box that is the focus.
    actions->press = [](const AutomationElementRepresenting&) -> UIInputExecutionResult::Action {
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    };
    EXPECT_EQ(clickByQuery(service(UIInputStrategy::actionOnly, {}, actions), "font combo").path,
              UIInputExecutionPath::action);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"press", "focus"}));

    actions->calls.clear();
    // Now the press is denied for lack of permission. The order of `calls` at the end shows that
    // focusing is not tried after this kind of error.
    actions->press = [](const AutomationElementRepresenting&) -> UIInputExecutionResult::Action {
        throw ActionInputError::permissionDenied();
    };
    // The system turned the press away: refused for the permission, nothing sent.
    const auto denied = thrownIn<DesktopActionFailure>(
        [&] { clickByQuery(service(UIInputStrategy::actionOnly, {}, actions), "general tab"); });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->outcome().refusalReason(), Outcome::RefusalReason::permissionDenied);
    // The denial came from the driver's step and not from a check before it, so it matters that
    // the outcome still says nothing was sent.
    EXPECT_TRUE(denied->outcome().dispatchState().is<Outcome::DispatchState::None>());
    EXPECT_EQ(denied->standardErrorCode(), StandardErrorCode::accessibilityPermissionDenied);
    EXPECT_EQ(denied->message(), TovikError::permissionDeniedAccessibility().localizedDescription());
    // Under actionFirst the pointer route takes over; a pid-only point is refused there, after
    // the accessibility route was tried.
    EXPECT_EQ(
        clickErrorText(
            [&] { clickByQuery(service(UIInputStrategy::actionFirst, {}, actions), "general tab"); }),
        "refused target_unavailable: Snapshot is stale: target element is no longer available. Inspect the "
        "window again with desktop_inspect for a fresh snapshot.");
    // One press from each of the two clicks. The second entry proves that the pointer route was
    // taken after accessibility had been tried and not in its place.
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"press", "press"}));
}

TEST_F(ClickServiceActionRouteTest, TheFinalGuardRefusesAPressWhenTheProcessRelaunchedMeanwhile) {
    bool relaunched = false;
    // Reaching this step would already be the error, because the guard is called before it and has
    // to throw.
    actions->press = [&](const AutomationElementRepresenting&) -> UIInputExecutionResult::Action {
        ADD_FAILURE() << "the press ran after the guard refused";
        return testing::ScriptedClickActionDriver::pressed();
    };
    // The element has been found and the earlier checks have passed when this runs, so the guard
    // handed to the driver is the last chance to notice the relaunch.
    actions->beforeGuard = [&] { relaunched = true; };
    // The changed generation is reported by the provider alone. The real process goes on running,
    // so nothing else in the scene can cause the refusal.
    const auto clicks = service(
        UIInputStrategy::actionOnly,
        [&](std::int32_t pid) -> std::optional<std::uint64_t> {
            const auto live = SystemIdentityResolver::processStartIdentity(pid);
            return relaunched ? std::optional<std::uint64_t>(*live + 1) : live;
        },
        actions);
    EXPECT_EQ(
        clickErrorText([&] { clickByQuery(clicks, "general tab"); }),
        "refused target_unavailable: Background click target process exited or changed process generation "
        "before final "
        "dispatch; nothing was sent.");
}

// The element chosen is proven again right before its press: one that changed meanwhile (here
// retitled) refuses the click as a snapshot that no longer holds, and the press never runs.
TEST_F(ClickServiceActionRouteTest, TheFinalGuardRefusesAPressOfAnElementThatChangedMeanwhile) {
    actions->press = [](const AutomationElementRepresenting&) -> UIInputExecutionResult::Action {
        ADD_FAILURE() << "the press ran after the guard refused";
        return testing::ScriptedClickActionDriver::pressed();
    };
    // The element stays the same node in the same window and only its title changes. Comparing the
    // node alone would let the press through.
    actions->beforeGuard = [&] {
        desktop.setAttribute(*desktop.element(editor, "generalTab"), "AXTitle", platform::Value::string("Renamed"));
    };
    EXPECT_EQ(clickErrorText([&] { clickByQuery(service(UIInputStrategy::actionOnly, {}, actions), "general tab"); }),
              "refused target_unavailable: " +
                  TovikError::snapshotStale(FocusedElementReceiptError::titleMismatch().localizedDescription())
                      .localizedDescription());
    // The driver notes the call before its guard, so this entry means the press was asked for, and
    // the step above proves that it did not run.
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"press"}));
}

// A query empty after trimming names nothing: "General Tab" holds a space, and every name holds
// the empty text, so the live walk would otherwise answer with the first element it meets.
TEST_F(ClickServiceActionRouteTest, ABlankLiveQueryFindsNothingAndPressesNothing) {
    // The search is given the settings window directly, so the whole editor does not have to be
    // walked and the result depends on this window's nodes alone.
    const auto settings = *desktop.windowElement(*desktop.windowID(editor, "settings"));
    struct Row {
        std::string query;
        std::optional<std::string> found;
    };
    // The last two rows hold the search to its normal work: names are found in another letter
    // case, so the empty answers above are not due to a search that finds nothing.
    for (const Row& row : std::vector<Row>{
             {"", std::nullopt},
             {" ", std::nullopt},
             {"  ", std::nullopt},
             {" \n\t", std::nullopt},
             {"general tab", "General Tab"},
             {"font combo", "Font Combo"},
         }) {
        SCOPED_TRACE("query '" + row.query + "'");
        const auto found = ClickService::searchElement(ulmark::Element(settings), row.query);
        EXPECT_EQ(found ? found->title() : std::nullopt, row.found);
    }
    // The click road refuses a blank query before any lane, press or event.
    const auto clicks = service(UIInputStrategy::actionFirst, {}, actions);
    // Taken before the blank queries, so that a pointer event sent by one of them would show as a
    // difference.
    const auto posted = desktop.postedEvents().size();
    for (const std::string query : {"", " "})
        EXPECT_EQ(clickErrorText([&] { clickByQuery(clicks, query); }),
                  "refused invalid_request: Element query is required");
    EXPECT_TRUE(actions->calls.empty());
    EXPECT_EQ(desktop.postedEvents().size(), posted);
    // The same service still works afterwards, so the refused queries left nothing behind.
    EXPECT_EQ(clickByQuery(clicks, "general tab").path, UIInputExecutionPath::action);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"press"}));
}

TEST(ClickServiceQueryMatching, TheSnapshotsElementIsTheOneTheQueryNamesNeverOneThatHoldsIt) {
    for (const auto& row : testing::elementQueryCases()) {
        SCOPED_TRACE("'" + row.query + "'");
        // Every control at the same height: only the query's words decide, and the identifier and
        // the title attribute answer as the label does.
        ElementDetectionResult result{"", "", {}, DetectionMetadata(0, 0, "Ulmark", {}, std::nullopt, false)};
        // The titles of a row become buttons that take turns in carrying the title as label or as
        // attribute. If just one of the two were read, half of the buttons could not be found.
        for (std::size_t index = 0; index < row.titles.size(); ++index) {
            const auto& title = row.titles[index];
            result.elements.buttons.push_back(
                index % 2 == 0
                    ? clickQueryElement(title, ElementType::button, title, 10)
                    : clickQueryElement(title, ElementType::button, std::nullopt, 10, {{"title", title}}));
        }
        // The id equals the title, so the answer can be compared with the shared table, which the
        // live search has to satisfy as well.
        EXPECT_EQ(testing::elementQueryAnswer([&]() -> std::optional<std::string> {
                      const auto element = ClickService::resolveTargetElement(row.query, result);
                      return element ? std::optional(element->id) : std::nullopt;
                  }),
                  testing::expectedElementQueryAnswer(row));
    }
    // An equal one outranks a holder even where the holder's score is higher.
    ElementDetectionResult result{"", "", {}, DetectionMetadata(0, 0, "Ulmark", {}, std::nullopt, false)};
    // The holder contains the query in its label, its identifier and its title and lies at the
    // top. The other has a single text, equal to the query, at y 90. Choosing by points or by
    // height would pick the wrong one.
    result.elements.buttons = {clickQueryElement("holder", ElementType::button, "Quit\u2026", 0,
                                                 {{"identifier", "quit (now)"}, {"title", "Quit\u2026"}}),
                               clickQueryElement("quit", ElementType::button, std::nullopt, 90,
                                                 {{"description", "quit"}})};
    EXPECT_EQ(ClickService::resolveTargetElement("quit", result)->id, "quit");
}

// Sheets of their own, one per case, each found by the live query of a click aimed at its process;
// the press the click asks for is recorded, never performed.
class ClickServiceLiveQueryChoiceTest : public ClickServiceSceneTest {
protected:
    // The title of the control the click of `query` in `pid` pressed; nothing where the search
    // named none and the accessibility route had no element to press.
    std::optional<std::string> pressedByQuery(std::int32_t pid, const std::string& query,
                                              const std::vector<std::string>& titles) {
        std::optional<std::string> pressed;
        // The step writes into this call's own variable, so every call installs it anew. It
        // translates the pressed node back into its title and reports a press that lands outside
        // the sheet.
        actions->press = [&](const AutomationElementRepresenting& on) {
            pressed = testing::titledControl(desktop, pid, titles, on.element().underlyingElement);
            if (!pressed)
                ADD_FAILURE() << "pressed a control that is none of the sheet's";
            return testing::ScriptedClickActionDriver::pressed();
        };
        const auto identity = ApplicationProcessIdentity{pid, *SystemIdentityResolver::processStartIdentity(pid)};
        // With accessibility as the only route, a search that finds nothing ends in a refusal and
        // cannot turn into a pointer click.
        const auto clicks = service(UIInputStrategy::actionOnly, {}, actions);
        try {
            platform::MainActor::run([&] {
                return clicks->click(ClickTarget::query(query), ClickType::single, std::nullopt,
                                     UIAutomationTarget::process(UIAutomationTarget::Process(pid, identity)), true,
                                     true);
            });
        } catch (const DesktopActionFailure& refusal) {
            // Nothing was sent: the accessibility route alone had nothing to press, or the query
            // named two controls.
            EXPECT_EQ(refusal.outcome().state(), Outcome::State::refused);
            // An ambiguous query is thrown again as the error the direct search would raise, so
            // one expected answer serves both roads. The prefix is cut off, as the error adds its
            // own wording.
            const std::string ambiguous = "Multiple elements match: ";
            if (refusal.message().starts_with(ambiguous)) {
                EXPECT_EQ(refusal.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
                throw TovikError::ambiguousElement(refusal.message().substr(ambiguous.size()));
            }
            // The one other refusal that is accepted. It leaves `pressed` empty, which the caller
            // reads as "the query named nothing".
            EXPECT_EQ(refusal.message(), "No accessibility element is available for action invocation");
        }
        return pressed;
    }

    std::shared_ptr<testing::ScriptedClickActionDriver> actions =
        std::make_shared<testing::ScriptedClickActionDriver>();
};

TEST_F(ClickServiceLiveQueryChoiceTest, TheLiveSearchPressesTheControlTheQueryNamesAndRefusesTwoBeforeAnything) {
    // Gives each row's application a name of its own. The click is aimed at that process, so
    // controls left from earlier rows cannot answer.
    int launched = 0;
    for (const auto& row : testing::elementQueryCases()) {
        SCOPED_TRACE("'" + row.query + "'");
        const auto pid = testing::launchTitledControls(desktop, std::to_string(++launched), row.titles);
        const auto posted = desktop.postedEvents().size();
        const auto presses = actions->calls.size();
        EXPECT_EQ(testing::elementQueryAnswer([&] { return pressedByQuery(pid, row.query, row.titles); }),
                  testing::expectedElementQueryAnswer(row));
        // Counts presses from before the row: one more if the table names a control, and the same
        // number if the query fits none or two.
        EXPECT_EQ(actions->calls.size(), presses + (row.chosen ? 1 : 0));
        EXPECT_EQ(desktop.postedEvents().size(), posted) << "no pointer event either way";
        // The search alone answers the same, read outside every domain.
        const auto window = *desktop.windowElement(*desktop.windowID(pid, "sheet"));
        // Repeats the question without a click around it, so a wrong choice can be traced either
        // to the search or to what the click makes of it.
        EXPECT_EQ(testing::elementQueryAnswer([&]() -> std::optional<std::string> {
                      const auto found = ClickService::searchElement(ulmark::Element(window), row.query);
                      return found ? found->title() : std::nullopt;
                  }),
                  testing::expectedElementQueryAnswer(row));
    }
}

// A tree read from a table: node 0 is the root, `below[n]` the children of node n.
std::optional<ulmark::Element>
clickSearchTable(const std::map<std::uint64_t, std::vector<std::uint64_t>>& below, std::uint64_t needle,
                 std::int64_t* examined = nullptr) {
    // Builds a node from its number alone. The walk needs no desktop, as both the children and the
    // test for a match come from the table.
    const auto node = [](std::uint64_t n) {
        return ulmark::Element(platform::ax::ElementRef::node(7, n, 1));
    };
    return platform::MainActor::run([&] {
        std::optional<ulmark::Element> found;
        ClickService::walkTree(
            node(0),
            [&](const ulmark::Element& element) -> std::optional<std::vector<ulmark::Element>> {
                // A node that is missing from the table answers with no list at all, which differs
                // from an empty list. The walk has to treat it as a leaf.
                const auto listed = below.find(element.underlyingElement.nodeID());
                if (listed == below.end())
                    return std::nullopt;
                std::vector<ulmark::Element> children;
                for (const auto n : listed->second)
                    children.push_back(node(n));
                return children;
            },
            [&](const ulmark::Element& element) {
                // Counts before the comparison, so the node that is found is included. The counter
                // is not reset here, which leaves that to a caller who uses it twice.
                if (examined)
                    ++*examined;
                if (element.underlyingElement.nodeID() != needle)
                    return false;
                found = element;
                return true;
            });
        return found;
    });
}

TEST(ClickServiceLiveSearch, TheWalkIsPreOrderAndGivesUpAfterFourThousandElements) {
    // 0 -> (1 -> 3), 2: a depth-first walk meets 3 before 2.
    const std::map<std::uint64_t, std::vector<std::uint64_t>> small{{0, {1, 2}}, {1, {3}}};
    // The nodes are met in the order 0, 1, 3, so the count is 3. A walk that goes level by level
    // would meet 0, 1, 2, 3 and count 4.
    std::int64_t examined = 0;
    EXPECT_EQ(clickSearchTable(small, 3, &examined)->underlyingElement.nodeID(), 3u);
    EXPECT_EQ(examined, 3);

    // A root with 4,000 children makes 4,001 elements, one more than the limit. Child 3999 is
    // element number 4,000 and still found, while child 4000 is one too many.
    std::map<std::uint64_t, std::vector<std::uint64_t>> wide;
    for (std::uint64_t n = 1; n <= 4000; ++n)
        wide[0].push_back(n);
    EXPECT_TRUE(clickSearchTable(wide, 3999)) << "the root and 3,999 children are examined";
    examined = 0;
    EXPECT_FALSE(clickSearchTable(wide, 4000, &examined)) << "the 4,001st element is never examined";
    // The walk stops exactly at the limit, neither one earlier nor after a last look at the next
    // element.
    EXPECT_EQ(examined, 4000);
}

TEST_F(ClickServiceSceneTest, TheLiveSearchEndsOnACycleInTheAccessibilityTree) {
    platform::sim::Desktop::WindowSpec spec;
    spec.name = "loop";
    spec.title = "Loop";
    spec.frame = Rect(0, 0, 400, 400);
    spec.chrome = false;
    // The group that closes the cycle comes first, so the walk enters it before it gets to the
    // needle.
    for (const char* name : {"loopGroup", "loopNeedle"}) {
        platform::sim::Desktop::NodeSpec node;
        node.name = name;
        node.role = "AXGroup";
        node.title = std::string(name) == "loopNeedle" ? "Needle" : "Hay";
        spec.children.push_back(node);
    }
    const auto window = *desktop.windowElement(desktop.openWindow(editor, spec));
    // The first child names the window as its own child.
    desktop.setAttribute(*desktop.element(editor, "loopGroup"), "AXChildren",
                         platform::Value::array({platform::Value::element(window)}));
    // On the test's thread, outside every domain, as on an application's read lane.
    EXPECT_FALSE(ClickService::searchElement(ulmark::Element(window), "absent"));
    // The two searches ask for different things: the first that the walk ends when there is
    // nothing to find, the second that cutting the cycle does not also drop the nodes after it.
    const auto found = ClickService::searchElement(ulmark::Element(window), "needle");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title(), "Needle") << "found after the cycle was cut";
}

TEST_F(ClickServiceSceneTest, ExactElementFocusIsProvenBeforeTheWriteAndAfterIt) {
    // The body as the snapshot recorded it: its role and frame, no title.
    auto body = detected("body", ElementType::textField, "Document body", "AXTextArea", "description");
    body.attributes.erase("title");
    // The detection is put together by hand so that the body in it is the one prepared above. The
    // buttons stay as in the fixture's snapshot.
    auto result = detectionResult();
    result.elements.textFields = {body};
    auto snapshots = std::make_shared<testing::ScriptedSnapshotStore>();
    snapshots->detectionResults.insert_or_assign(kSnapshot, result);

    const auto actions = std::make_shared<testing::ScriptedClickActionDriver>();
    // Lets one service be used for a focus that takes and for one that is reported as done but
    // does not arrive.
    bool takesFocus = true;
    // Claims a confirmed change in both cases, so the service cannot rely on the driver's word and
    // has to read the focus back.
    actions->focus = [&](const AutomationElementRepresenting& element) {
        if (takesFocus)
            desktop.setFocusedElement(element.element().underlyingElement, std::nullopt);
        return UIInputExecutionResult::Action(
            Outcome::confirmedChange(Outcome::Route::local,
                                     Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityValue,
                                                       Outcome::Delivery::Mode::background},
                                     Outcome::DispatchUnitCount::one()),
            "AXFocused", std::nullopt, "AXTextArea", element.focusedElementIdentity(), std::nullopt);
    };
    const auto clicks = service(UIInputStrategy::actionFirst, {}, actions, snapshots);
    // Uses the receipts from SetUp in every call, so the later move of the window makes exactly
    // these go stale.
    const auto focus = [&](const ClickTarget& target) {
        return platform::MainActor::run([&] {
            return clicks->focusExactElementWithOutcome(target, kSnapshot, windowIdentity, windowBounds);
        });
    };

    const auto focused = focus(ClickTarget::elementId("body"));
    EXPECT_EQ(focused.payload.role, "AXTextArea");
    EXPECT_EQ(focused.payload.frame, liveFrame("body"));
    EXPECT_EQ(focused.outcome->state(), Outcome::State::confirmedChange);
    ASSERT_TRUE(focused.targetIdentity);
    // The receipt returned for later typing holds the same element as the payload, so a caller can
    // use either one.
    EXPECT_EQ(focused.targetIdentity->exactWindow()->focusedElement(), focused.payload);
    EXPECT_EQ(finalized, 1);

    // Focus that does not stay on the element was still written: never a clean refusal.
    takesFocus = false;
    // Puts the focus on another field first. Without this the body would still have it from the
    // first call, and the missing focus would not be noticed.
    preset(editor, "search", "AXFocused", platform::Value::boolean(true));
    const auto lost = thrownIn<DesktopActionFailure>([&] { focus(ClickTarget::elementId("body")); });
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->message(),
              "Element focus was dispatched, but its exact receipt could not be revalidated");
    EXPECT_EQ(lost->outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(lost->causeDescription(), "The selected element did not report AXFocused=true.");

    // A bare point names no element, so there is nothing whose focus could be proven. This is
    // turned away as unsupported before the driver is called.
    const auto point = thrownIn<ActionInputError>([&] { focus(ClickTarget::coordinates(Point{200, 200})); });
    ASSERT_TRUE(point);
    EXPECT_TRUE(point->is<ActionInputError::Unsupported>());

    moveDocument(1, 0);
    EXPECT_EQ(
        clickErrorText([&] { focus(ClickTarget::elementId("body")); }),
        "refused target_unavailable: Snapshot is stale: Exact-window click identity changed before final "
        "dispatch. Inspect the "
        "window again with desktop_inspect for a fresh snapshot.");
    // The two entries come from the first two calls. Neither the point nor the moved window led to
    // a third.
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"focus", "focus"})) << "nothing written when refused";
}

TEST_F(ClickServiceSceneTest, PixelFocusNeedsAStillValidWindowAndReportsWhatItDispatched) {
    const UIAutomationTarget::ExactWindow exact(windowIdentity, windowBounds, std::nullopt);
    const auto clicks = service(UIInputStrategy::actionFirst);
    // The default answer reports a dispatched click without saying what got the focus. Typing next
    // would go to an unknown place, so the result is indeterminate although the click itself went
    // well.
    const auto missing = thrownIn<DesktopActionFailure>([&] {
        clicks->focusExactWindowPixelOwned(Point{200, 200}, exact);
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message(), "Pixel focus completed without an exact focused-element receipt.");
    EXPECT_EQ(missing->hint(), "Observe the exact target before deciding whether to retry typing.");
    EXPECT_EQ(missing->outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(missing->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());

    // Right process, right window and right role, but the frame starts at the window's right edge
    // and lies wholly outside it, so only the comparison of the frames can object.
    const FocusedElementIdentity outside{
        editor,       windowID,     "AXTextArea",
        std::nullopt, std::nullopt, Rect(windowBounds.maxX(), windowBounds.origin.y, 10, 10)};
    // The service asks for the answer when it is called, so the one made above uses this new one.
    pixelFocusAnswer = [&] {
        return UIInputExecutionResult::Action(testing::RecordingSyntheticInputDriver::windowRoutedOutcome(),
                                              std::nullopt, std::nullopt, std::nullopt, outside,
                                              std::nullopt);
    };
    const auto escaped = thrownIn<DesktopActionFailure>([&] {
        clicks->focusExactWindowPixelOwned(Point{200, 200}, exact);
    });
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->message(),
              "Pixel focus was dispatched, but its exact target could not be revalidated");
    EXPECT_EQ(escaped->causeDescription(),
              "The focused element frame is outside the exact target window bounds.");

    // The window is now one point lower than in the receipt. This is checked before the dispatch,
    // and so the failure is a refusal this time.
    moveDocument(0, 1);
    const auto stale = thrownIn<DesktopActionFailure>([&] {
        clicks->focusExactWindowPixelOwned(Point{200, 200}, exact);
    });
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->message(), "Pixel-focus exact-window receipt is stale.");
    EXPECT_EQ(stale->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(stale->targetReceipt(), (DesktopActionTargetReceipt{editor, generation, windowID}));
    // The first two calls dispatched their click and failed later, the third did not get that far.
    EXPECT_EQ(pixelFocusPoints.size(), 2u) << "nothing was dispatched for the stale receipt";
}


// An application whose accessibility does not answer holds only its own lane: the main actor
// stays free for other work while a click waits for it, and the click ends when its time-out
// passes, before any press or event and so retry-safe, naming the application and the time.
// Once the application answers again, the work it left behind sends nothing: nobody waits for it.
TEST_F(ClickServiceSceneTest, AHungApplicationsClickEndsRetrySafeWhileTheMainActorStaysFree) {
    // What went out: the scripted route's presses and focuses run only past their guard.
    std::atomic<std::int64_t> sent = 0;
    // Its steps only count. They run on other threads than the test's, as the application's work
    // has a lane of its own, hence the atomic counter.
    const auto actions = std::make_shared<testing::ScriptedClickActionDriver>();
    actions->press = [&](const AutomationElementRepresenting&) {
        ++sent;
        return testing::ScriptedClickActionDriver::pressed();
    };
    // A copy of the press step that adds to the same counter, so the row that focuses an element
    // is covered by the same check.
    actions->focus = actions->press;
    struct Row {
        const char* name;
        UIInputStrategy strategy;
        std::function<void(const ClickService&)> click;
        std::string message;
    };
    // The three rows reach the hung application by different roads: the element from the snapshot,
    // a live search with no snapshot, and focusing an exact element. They differ in the message
    // alone.
    const std::vector<Row> rows{
        {"the snapshot's element, pressed", UIInputStrategy::actionFirst,
         [&](const ClickService& clicks) {
             (void)clicks.click(ClickTarget::elementId("save"), ClickType::single, std::string(kSnapshot), editor,
                                ApplicationProcessIdentity{editor, generation}, windowID, windowIdentity,
                                windowBounds);
         },
         "Click timed out before input."},
        {"a query searched live, for pointer input", UIInputStrategy::synthOnly,
         [&](const ClickService& clicks) {
             (void)clicks.click(ClickTarget::query("Save"), ClickType::single, std::nullopt, editor,
                                ApplicationProcessIdentity{editor, generation}, std::nullopt, std::nullopt,
                                std::nullopt);
         },
         "Click timed out before input."},
        {"the exact element, focused", UIInputStrategy::actionOnly,
         [&](const ClickService& clicks) {
             (void)clicks.focusExactElementWithOutcome(ClickTarget::elementId("body"), kSnapshot, windowIdentity,
                                                       windowBounds);
         },
         "Exact-element focus timed out before input."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto clicks = service(row.strategy, {}, actions);
        const auto posted = desktop.postedEvents().size();
        // The application is hung after the service is made and for this row only, and is released
        // again below.
        testing::HungApplication hung(desktop, editor);
        // The time-out is driven by the held clock handed over here, so the ten seconds named in
        // the cause do not have to pass in real time.
        const std::optional<DesktopActionFailure> failure = testing::failureOfInputWaitingFor(
            desktop, editor, *detachedReads.clock(), [&] { row.click(*clicks); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
        EXPECT_EQ(failure->message(), row.message);
        EXPECT_EQ(failure->hint(), "Retry once the application answers again.");
        EXPECT_EQ(failure->causeDescription(), "Operation timed out: Application PID " + std::to_string(editor) +
                                                   " did not answer within 10.00s");
        // The application answers again, and waiting for the left-over reads to finish comes
        // before the checks. Without the drain, a late press could still come after the count was
        // read.
        hung.release();
        detachedReads.drain();
        // The proof for "retry-safe": a retry after this failure cannot end in two presses,
        // because the first attempt sends nothing even when it is woken.
        EXPECT_EQ(sent, 0) << "nothing was pressed or focused";
        EXPECT_TRUE(synthetic->clicks.empty());
        EXPECT_EQ(desktop.postedEvents().size(), posted);
        EXPECT_EQ(saveEnabled(), true);
    }
}

// An application that answers nothing at all, not even what it is: the bundle the click routes by
// is read off the main actor too, and given up at its own budget, and the click still ends
// retry-safe at its time-out while the main actor stays free.
TEST_F(ClickServiceSceneTest, AWhollyHungApplicationsClickLeavesTheMainActorFreeAtEveryRead) {
    const auto clicks = service(UIInputStrategy::actionFirst);
    // In the previous test just the accessibility hangs. Here the question of what the application
    // is stays unanswered as well, so the click has to wait and give up twice.
    testing::HungApplication hung(desktop, editor, platform::sim::HangScope::wholeProcess);
    // What the application is, then its accessibility: each waits off the main actor.
    const std::optional<DesktopActionFailure> failure = testing::failureOfInputWaitingFor(
        desktop, editor, *detachedReads.clock(),
        [&] {
            (void)clicks->click(ClickTarget::elementId("save"), ClickType::single, std::string(kSnapshot), editor,
                                ApplicationProcessIdentity{editor, generation}, windowID, windowIdentity,
                                windowBounds);
        },
        2);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
    EXPECT_EQ(failure->message(), "Click timed out before input.");
    hung.release();
    // The work that waited is allowed to end before Save is looked at, so that a press it might
    // still send would be seen.
    detachedReads.drain();
    EXPECT_EQ(saveEnabled(), true);
    EXPECT_TRUE(synthetic->clicks.empty());
}

// An application that stops answering once the press went out: the click cannot say what became
// of it, so its time-out is indeterminate with the one press counted, never a refusal.
TEST_F(ClickServiceSceneTest, AnApplicationHungAfterThePressMakesTheClickIndeterminate) {
    // The hang must begin after the guard, so it is started by the press step itself and not
    // before the click.
    const auto actions = std::make_shared<testing::ScriptedClickActionDriver>();
    // The scope is set before the hang is switched on. The role is then read for the sake of
    // waiting, and its value is thrown away.
    actions->press = [&](const AutomationElementRepresenting& element) {
        desktop.setHangScope(editor, platform::sim::HangScope::accessibility);
        desktop.setHung(editor, true);
        (void)element.role(); // the application's answer after the press never comes
        return testing::ScriptedClickActionDriver::pressed();
    };
    const auto clicks = service(UIInputStrategy::actionFirst, {}, actions);
    // Frees the application also when an assertion leaves the test early, as the blocked read
    // would otherwise keep its thread waiting.
    const platform::ScopeExit release([&] { desktop.setHung(editor, false); });
    const std::optional<DesktopActionFailure> failure =
        testing::failureOfInputWaitingFor(desktop, editor, *detachedReads.clock(), [&] {
            (void)clicks->click(ClickTarget::elementId("save"), ClickType::single, std::string(kSnapshot), editor,
                                ApplicationProcessIdentity{editor, generation}, windowID, windowIdentity,
                                windowBounds);
        });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
    // The one unit comes from the step having been started. Its own return value did not arrive in
    // time and could not be used.
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(failure->message(), "Click timed out after dispatch started.");
    EXPECT_EQ(failure->hint(), "Observe the target before retrying this input.");
    // Released here by hand, because the drain has to wait for the blocked read and would not come
    // to an end before the guard at the end of the scope runs.
    desktop.setHung(editor, false);
    detachedReads.drain();
}

// A caller cancelled while its click waits for a hung application gets the cancellation, and the
// work it left on the lane presses nothing once the application answers again.
TEST_F(ClickServiceSceneTest, AClickCancelledWhileItsApplicationHangsPressesNothingLater) {
    std::atomic<std::int64_t> sent = 0;
    const auto actions = std::make_shared<testing::ScriptedClickActionDriver>();
    actions->press = [&](const AutomationElementRepresenting&) {
        ++sent;
        return testing::ScriptedClickActionDriver::pressed();
    };
    const auto clicks = service(UIInputStrategy::actionFirst, {}, actions);
    testing::HungApplication hung(desktop, editor);
    // Starts the click without waiting for it, so that the test's thread is free to cancel it
    // while it hangs.
    auto click = testing::inputFailureInTheMainActor([&] {
        (void)clicks->click(ClickTarget::elementId("save"), ClickType::single, std::string(kSnapshot), editor,
                            ApplicationProcessIdentity{editor, generation}, windowID, windowIdentity, windowBounds);
    });
    // Makes sure that the click has reached the application before it is cancelled. An earlier
    // cancellation could end it before it left any work on the lane, and the test would prove
    // nothing.
    desktop.waitUntilBlocked(editor, 1);
    click.cancel();
    // The caller sees the cancellation itself, not a click failure, as no input had gone out.
    EXPECT_THROW(click.value(), platform::CancellationError);
    // The left-over work wakes up, finds its click gone and must stop at its guard. Counter and
    // button are read after the drain, when it can no longer act.
    hung.release();
    detachedReads.drain();
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(saveEnabled(), true);
}

} // namespace
} // namespace tovik::automation
