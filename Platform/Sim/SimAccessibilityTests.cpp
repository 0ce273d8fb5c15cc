/*
 * Exercises the simulated accessibility service through the same backend interface a client would
 * use, and compares its answers with the desktop model behind it. A test usually takes element
 * references, reads, writes or performs actions through the backend, then checks the error code
 * and looks at the result either through another read or directly in the desktop. Changes go
 * straight into the shared model, so steps within a test build on one another and their order
 * matters. The observer tests add a second path: a change queues a notification, which reaches the
 * callback when the queue is drained. The timing tests delay or hang the target application to see
 * what the caller gets and when the effect lands.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

using testing::editorApp;
using testing::mixerApp;
namespace code = ax::error;

// Adds two readers for frames and strings to the editor desktop fixture. The observer fixture
// further down derives from this class, so a change here reaches both groups of tests.
class SimAccessibility : public testing::EditorDesktopTest {
protected:
    // Builds the rectangle from two separate reads and dereferences each result unchecked, so the
    // element must answer both AXPosition and AXSize. A destroyed element has no place here; check
    // its error code with a plain read instead.
    Rect frameOf(const ax::ElementRef& e) const {
        const auto position = read(e, "AXPosition").value->boxValue()->pointValue();
        const auto size = read(e, "AXSize").value->boxValue()->sizeValue();
        return Rect(*position, *size);
    }
    std::string string(const ax::ElementRef& e, std::string_view name) const {
        auto result = read(e, name);
        return result.value && result.value->stringValue() ? *result.value->stringValue() : "<none>";
    }
};

TEST_F(SimAccessibility, ApplicationAndSystemWideAttributesFollowTheModel) {
    const auto app = ax->createApplication(editor);
    EXPECT_EQ(string(app, "AXRole"), "AXApplication");
    EXPECT_EQ(string(app, "AXTitle"), "Editor");
    EXPECT_EQ(read(app, "AXFrontmost").value->boolValue(), true);
    EXPECT_EQ(read(app, "AXHidden").value->boolValue(), false);
    EXPECT_TRUE(*read(app, "AXFocusedWindow").value->elementValue() == window());
    EXPECT_TRUE(*read(app, "AXMainWindow").value->elementValue() == window());
    // The application has a focused window from the start, yet no element inside it has the focus.
    // That is reported as a missing value, not as an unsupported attribute.
    EXPECT_EQ(read(app, "AXFocusedUIElement").error, code::noValue);

    const auto system = ax->createSystemWide();
    EXPECT_EQ(string(system, "AXRole"), "AXSystemWide");
    EXPECT_TRUE(*read(system, "AXFocusedApplication").value->elementValue() == app);

    // A second window opens in front and becomes focused; AXWindows lists front to back.
    const auto panel = desktop.openWindow(editor, {.name = "panel", .title = "Panel", .frame = Rect(0, 30, 100, 100)});
    const auto windows = read(app, "AXWindows").value;
    ASSERT_EQ(windows->arrayValue()->size(), 2U);
    EXPECT_TRUE(*(*windows->arrayValue())[0].elementValue() == *desktop.windowElement(panel));
    EXPECT_TRUE(*(*windows->arrayValue())[1].elementValue() == window());
    EXPECT_TRUE(*read(app, "AXFocusedWindow").value->elementValue() == *desktop.windowElement(panel));
}

TEST_F(SimAccessibility, FramesAreDerivedFromTheWindow) {
    EXPECT_EQ(frameOf(window()), Rect(100, 100, 600, 400));
    EXPECT_EQ(frameOf(el("field")), Rect(120, 140, 300, 24));
    // The field keeps its offset of (20, 40) from the window's origin: with the window at (-1440,
    // 25) it must report (-1420, 65), its size unchanged. The negative x also shows that positions
    // left of the main origin are accepted and not clamped.
    ASSERT_EQ(ax->setAttributeValue(window(), "AXPosition", Value::box(ValueBox::point({-1440, 25}))), code::success);
    EXPECT_EQ(frameOf(el("field")), Rect(-1420, 65, 300, 24));
    EXPECT_EQ(desktop.windowFrame(*desktop.windowID(editor, "document")), Rect(-1440, 25, 600, 400));
    // AXWindow jumps straight to the containing window, while AXParent climbs one level at a time:
    // the field's parent is the group, and the chain from a window ends at its application.
    EXPECT_TRUE(*read(el("field"), "AXWindow").value->elementValue() == window());
    EXPECT_TRUE(*read(el("field"), "AXParent").value->elementValue() == el("group"));
    EXPECT_TRUE(*read(window(), "AXParent").value->elementValue() == ax->createApplication(editor));
}

TEST_F(SimAccessibility, ReadOutcomes) {
    // The error and the presence of a value are separate expectations because they vary
    // independently: a read can succeed and still carry no value.
    struct Case {
        const char* element;
        const char* attribute;
        std::int32_t error;
        bool hasValue;
    };
    // The rows for "secret" show what a protected field gives away: its text and selection answer
    // noValue, but the number of characters is still readable. The two "group" rows differ only in
    // the code that goes with a missing value.
    const Case cases[] = {
        {"field", "AXValue", code::success, true},
        {"field", "AXNoSuchThing", code::attributeUnsupported, false},
        {"group", "AXDescription", code::noValue, false},
        {"group", "AXHelp", code::success, false}, // success without a value
        {"secret", "AXValue", code::noValue, false},
        {"secret", "AXSelectedText", code::noValue, false},
        {"secret", "AXNumberOfCharacters", code::success, true},
    };
    for (const auto& c : cases) {
        const auto result = read(el(c.element), c.attribute);
        EXPECT_EQ(result.error, c.error) << c.element << " " << c.attribute;
        EXPECT_EQ(result.value.has_value(), c.hasValue) << c.element << " " << c.attribute;
    }
}

TEST_F(SimAccessibility, TextIsMeasuredInUtf16) {
    // The emoji lies outside the basic plane and takes two UTF-16 units, so the text counts 1 + 2
    // + 1 = 4. Ranges use the same units: {1, 2} covers exactly the surrogate pair.
    ASSERT_EQ(ax->setAttributeValue(el("field"), "AXValue", Value::string("a😀b")), code::success);
    EXPECT_EQ(read(el("field"), "AXNumberOfCharacters").value->int64Value(), 4);
    ASSERT_EQ(ax->setAttributeValue(el("field"), "AXSelectedTextRange", Value::box(ValueBox::range({1, 2}))), code::success);
    EXPECT_EQ(string(el("field"), "AXSelectedText"), "😀");
    // Writing AXSelectedText replaces the selected range and leaves an empty selection behind the
    // inserted text. Two units put in at position 1 turn the text into "axyb" and the selection
    // into {3, 0}.
    ASSERT_EQ(ax->setAttributeValue(el("field"), "AXSelectedText", Value::string("xy")), code::success);
    EXPECT_EQ(desktop.text(editor, "field"), "axyb");
    EXPECT_EQ(read(el("field"), "AXSelectedTextRange").value->boxValue()->rangeValue(), (Range{3, 0}));
    EXPECT_EQ(ax->copyParameterizedAttributeValue(el("field"), "AXStringForRange", Value::box(ValueBox::range({1, 2})))
                  .value->stringValue()
                  ->size(),
              2U);
    // The text now has 4 units and the range would end at 3 + 5 = 8. Such a range is refused as a
    // whole, not cut down to the part that exists.
    EXPECT_EQ(ax->copyParameterizedAttributeValue(el("field"), "AXStringForRange", Value::box(ValueBox::range({3, 5}))).error,
              code::illegalArgument);
    // A button has no text to take a range from, so the attribute itself is unsupported. This is a
    // different code from the one for a bad range on an element that does have text.
    EXPECT_EQ(ax->copyParameterizedAttributeValue(el("fill"), "AXStringForRange", Value::box(ValueBox::range({0, 1}))).error,
              code::parameterizedAttributeUnsupported);
}

TEST_F(SimAccessibility, LinesOfText) {
    ASSERT_EQ(ax->setAttributeValue(el("field"), "AXValue", Value::string("ab\ncd\n")), code::success);
    EXPECT_EQ(ax->copyParameterizedAttributeValue(el("field"), "AXLineForIndex", Value::integer(3)).value->int64Value(), 1);
    EXPECT_EQ(ax->copyParameterizedAttributeValue(el("field"), "AXRangeForLine", Value::integer(1))
                  .value->boxValue()
                  ->rangeValue(),
              (Range{3, 3}));
    // The closing newline opens one more, empty line. It starts at the end of the text, so its
    // range is {6, 0} and not an error.
    EXPECT_EQ(ax->copyParameterizedAttributeValue(el("field"), "AXRangeForLine", Value::integer(2))
                  .value->boxValue()
                  ->rangeValue(),
              (Range{6, 0}));
    // A line number has to be an integer; a real number is refused, not rounded to a line.
    EXPECT_EQ(ax->copyParameterizedAttributeValue(el("field"), "AXRangeForLine", Value::real(0.5)).error,
              code::illegalArgument);
}

// A table of two rows of three cells; a header element before the rows is not a row.
Desktop::AppSpec tableApp() {
    Desktop::WindowSpec window = platform::testing::tableWindow(2, 3, Rect(0, 0, 300, 60), Rect(0, 0, 400, 200));
    Desktop::NodeSpec header;
    header.name = "header";
    header.role = "AXGroup";
    // This is a reference into the window specification, and it relies on the table being the
    // window's first child. The header has to be inserted before the window is copied into the
    // application below, or the copy would lack it.
    auto& rows = window.children.front().children;
    // Going in at the front, the header takes child position 0 and pushes the rows to 1 and 2. A
    // lookup that counted children instead of rows would then answer with the wrong cell.
    rows.insert(rows.begin(), header);
    Desktop::AppSpec app;
    app.name = "Sheets";
    app.windows = {window};
    return app;
}

TEST_F(SimAccessibility, TablesAnswerForTheirCellsByColumnThenRow) {
    const auto sheets = desktop.launch(tableApp());
    const auto table = *desktop.element(sheets, "table");
    const auto cell = [&](Value parameter) { return ax->copyParameterizedAttributeValue(table, "AXCellForColumnAndRow", parameter); };
    // The parameter is column first, then row, both from zero: {2, 1} must give "c2r1". With the
    // arguments swapped, row 2 would not exist and the call would fail.
    const auto found = cell(Value::array({Value::integer(2), Value::integer(1)}));
    ASSERT_EQ(found.error, code::success);
    EXPECT_TRUE(*found.value->elementValue() == *desktop.element(sheets, "c2r1"));
    // Three columns and two rows allow columns 0 to 2 and rows 0 to 1, so column 3 and row 2 are
    // each one past the end. An array with one number, or a bare number, gets the same
    // illegalArgument.
    EXPECT_EQ(cell(Value::array({Value::integer(3), Value::integer(0)})).error, code::illegalArgument);
    EXPECT_EQ(cell(Value::array({Value::integer(0), Value::integer(2)})).error, code::illegalArgument);
    EXPECT_EQ(cell(Value::array({Value::integer(0)})).error, code::illegalArgument);
    EXPECT_EQ(cell(Value::integer(0)).error, code::illegalArgument);
    // The parameter is well formed here, so the code depends on the element alone: a cell does not
    // offer the lookup, only its table does.
    EXPECT_EQ(ax->copyParameterizedAttributeValue(*desktop.element(sheets, "c0r0"), "AXCellForColumnAndRow",
                                                  Value::array({Value::integer(0), Value::integer(0)}))
                  .error,
              code::parameterizedAttributeUnsupported);
    const auto names = ax->copyParameterizedAttributeNames(table).value;
    ASSERT_TRUE(names.has_value());
    EXPECT_NE(std::find(names->begin(), names->end(), "AXCellForColumnAndRow"), names->end());
}

TEST_F(SimAccessibility, ActionsAreDescribed) {
    const auto describe = [&](const ax::ElementRef& element, Value action) {
        return ax->copyParameterizedAttributeValue(element, "AXActionDescription", action);
    };
    EXPECT_EQ(*describe(el("fill"), Value::string("AXPress")).value->stringValue(), "press");
    EXPECT_EQ(*describe(el("fileMenu"), Value::string("AXShowMenu")).value->stringValue(), "show menu");
    // Three refusals are told apart: a well-formed name the element has no action for, a parameter
    // that is not a string, and an element such as the group for which the description attribute
    // is not available at all.
    EXPECT_EQ(describe(el("fill"), Value::string("AXShowMenu")).error, code::actionUnsupported);
    EXPECT_EQ(describe(el("fill"), Value::integer(1)).error, code::illegalArgument);
    EXPECT_EQ(describe(el("group"), Value::string("AXPress")).error, code::parameterizedAttributeUnsupported);
    const auto names = ax->copyParameterizedAttributeNames(el("fill")).value;
    // The button has an action but no text, so the description is the one parameterized attribute
    // it lists. The comparison is exact; offering another on buttons means changing this
    // expectation.
    EXPECT_EQ(*names, std::vector<std::string>{"AXActionDescription"});
}

TEST_F(SimAccessibility, MultipleReadsPutErrorBoxesInFailedSlots) {
    const std::vector<std::string> names = {"AXRole", "AXNoSuchThing", "AXDescription", "AXTitle"};
    // Without the stop option the call as a whole succeeds, and each result stays at the index of
    // its name. A failed read puts a box holding its error code in its slot, so callers must look
    // at each value before using it as data.
    const auto all = ax->copyMultipleAttributeValues(el("group"), names, 0);
    ASSERT_EQ(all.error, code::success);
    ASSERT_EQ(all.value->size(), 4U);
    EXPECT_EQ(*(*all.value)[0].stringValue(), "AXGroup");
    EXPECT_EQ((*all.value)[1].boxValue()->errorValue(), code::attributeUnsupported);
    EXPECT_EQ((*all.value)[2].boxValue()->errorValue(), code::noValue);
    EXPECT_EQ((*all.value)[3].boxValue()->errorValue(), code::attributeUnsupported);

    // With the stop option the first failure ends the call. AXNoSuchThing at index 1 supplies the
    // error, and the role already read at index 0 is not handed out as a partial result.
    const auto stopping = ax->copyMultipleAttributeValues(el("group"), names, ax::kCopyMultipleAttributeOptionStopOnError);
    EXPECT_EQ(stopping.error, code::attributeUnsupported);
    EXPECT_FALSE(stopping.value.has_value());
}

TEST_F(SimAccessibility, WriteOutcomes) {
    struct Case {
        const char* element; // empty: the window
        const char* attribute;
        Value value;
        std::int32_t error;
    };
    // Types are matched strictly: a point is no size, and the integer 1 is no boolean. The two
    // range rows rely on the field still holding the five units of "Hello": {4, 2} would end at 6
    // and fails, while {5, 0} is a caret at the very end and is allowed. The refused write of 3 to
    // AXValue must therefore leave the text alone.
    const Case cases[] = {
        {"fill", "AXTitle", Value::string("x"), code::failure},          // read-only
        {"fill", "AXNoSuchThing", Value::string("x"), code::attributeUnsupported},
        {"field", "AXValue", Value::integer(3), code::illegalArgument},
        {"", "AXSize", Value::box(ValueBox::point({1, 1})), code::illegalArgument},
        {"", "AXMinimized", Value::integer(1), code::illegalArgument},
        {"field", "AXSelectedTextRange", Value::box(ValueBox::range({4, 2})), code::illegalArgument},
        {"field", "AXSelectedTextRange", Value::box(ValueBox::range({5, 0})), code::success},
    };
    for (const auto& c : cases) {
        const auto target = std::string(c.element).empty() ? window() : el(c.element);
        EXPECT_EQ(ax->setAttributeValue(target, c.attribute, c.value), c.error) << c.element << " " << c.attribute;
    }
    // A read-only attribute gives a successful answer of false, whereas an unknown one gives an
    // error. Callers need to check the error before trusting the boolean.
    EXPECT_EQ(ax->isAttributeSettable(el("field"), "AXValue").value, true);
    EXPECT_EQ(ax->isAttributeSettable(el("fill"), "AXTitle").value, false);
    EXPECT_EQ(ax->isAttributeSettable(el("fill"), "AXNoSuchThing").error, code::attributeUnsupported);
    EXPECT_EQ(ax->setAttributeValue(ax->createSystemWide(), "AXRole", Value::string("x")), code::illegalArgument);
}

TEST_F(SimAccessibility, WindowSizeIsClampedAndSliderValuesStayInBounds) {
    // Each dimension is clamped by itself and the write still reports success: the width of 50 is
    // raised to 200 and the height of 5000 lowered to 800. A caller learns the real size only by
    // reading it back.
    ASSERT_EQ(ax->setAttributeValue(window(), "AXSize", Value::box(ValueBox::size({50, 5000}))), code::success);
    EXPECT_EQ(frameOf(window()).size, (Size{200, 800}));

    const auto mixer = desktop.launch(mixerApp());
    const auto volume = *desktop.element(mixer, "volume");
    // Integers and reals are both accepted and pulled into the slider's range of 0 to 100, so 150
    // becomes 100. One decrement then takes off 5, giving 95.
    ASSERT_EQ(ax->setAttributeValue(volume, "AXValue", Value::integer(150)), code::success);
    EXPECT_EQ(read(volume, "AXValue").value->doubleValue(), 100.0);
    ASSERT_EQ(ax->performAction(volume, "AXDecrement"), code::success);
    EXPECT_EQ(read(volume, "AXValue").value->doubleValue(), 95.0);
    ASSERT_EQ(ax->setAttributeValue(volume, "AXValue", Value::real(-3)), code::success);
    // The write of -3 has already been raised to 0. A decrement at the lower bound still succeeds
    // and leaves the value there, so success does not prove that the value moved.
    ASSERT_EQ(ax->performAction(volume, "AXDecrement"), code::success);
    EXPECT_EQ(read(volume, "AXValue").value->doubleValue(), 0.0);
    EXPECT_EQ(ax->setAttributeValue(volume, "AXValue", Value::string("loud")), code::illegalArgument);

    const auto mute = *desktop.element(mixer, "mute");
    ASSERT_EQ(ax->performAction(mute, "AXPress"), code::success);
    EXPECT_EQ(read(mute, "AXValue").value->int64Value(), 1);
}

TEST_F(SimAccessibility, ActionsRunTheirEffects) {
    ASSERT_EQ(ax->performAction(el("fill"), "AXPress"), code::success);
    EXPECT_EQ(desktop.text(editor, "field"), "Filled");
    EXPECT_EQ(ax->performAction(el("fill"), "AXShowMenu"), code::actionUnsupported);
    // Action names are compared with their case, so a name spelled in lower case counts as
    // unsupported.
    EXPECT_EQ(ax->performAction(el("fill"), "axpress"), code::actionUnsupported);

    ASSERT_EQ(ax->performAction(el("open"), "AXPress"), code::success);
    const auto panel = desktop.windowID(editor, "panel");
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(desktop.windowsFrontToBack().front(), *panel);

    // The panel is in front by now, yet the button still renames the document window. Its effect
    // does not depend on which window has the focus.
    ASSERT_EQ(ax->performAction(el("rename"), "AXPress"), code::success);
    EXPECT_EQ(string(window(), "AXTitle"), "Renamed");

    // Raising the document brings it back in front and makes it focused.
    ASSERT_EQ(ax->performAction(window(), "AXRaise"), code::success);
    EXPECT_EQ(desktop.windowsFrontToBack().front(), *desktop.windowID(editor, "document"));
    EXPECT_TRUE(*read(ax->createApplication(editor), "AXFocusedWindow").value->elementValue() == window());
}

TEST_F(SimAccessibility, WindowChrome) {
    const auto button = [&](const char* attribute) { return *read(window(), attribute).value->elementValue(); };
    // The first press grows the window from 600 by 400 to 1000 by 800, and the second brings back
    // the earlier size, so the window has to remember its size from before the zoom.
    ASSERT_EQ(ax->performAction(button("AXZoomButton"), "AXPress"), code::success);
    EXPECT_EQ(frameOf(window()).size, (Size{1000, 800}));
    ASSERT_EQ(ax->performAction(button("AXZoomButton"), "AXPress"), code::success);
    EXPECT_EQ(frameOf(window()).size, (Size{600, 400}));

    ASSERT_EQ(ax->performAction(button("AXMinimizeButton"), "AXPress"), code::success);
    EXPECT_EQ(read(window(), "AXMinimized").value->boolValue(), true);
    // The document was the only window, so minimizing it leaves the application without a focused
    // one. The answer is noValue, not a reference to the minimized window.
    EXPECT_EQ(read(ax->createApplication(editor), "AXFocusedWindow").error, code::noValue);

    // The reference is taken before the close so that there is something left to ask afterwards.
    // The button works although the window is still minimized, and the old reference then answers
    // invalidUIElement.
    const auto doomed = window();
    ASSERT_EQ(ax->performAction(button("AXCloseButton"), "AXPress"), code::success);
    EXPECT_EQ(read(doomed, "AXRole").error, code::invalidUIElement);
    // With no windows left, AXWindows is still a value, namely an empty array, unlike
    // AXFocusedWindow, which answers noValue.
    EXPECT_EQ(read(ax->createApplication(editor), "AXWindows").value->arrayValue()->size(), 0U);
}

TEST_F(SimAccessibility, MenusOpenAndClose) {
    // A closed menu is part of the tree and lists its items, but is not hit.
    const auto itemHit = [&] { return ax->copyElementAtPosition(ax->createSystemWide(), 20, 30).value == el("newItem"); };
    const auto file = el("fileMenu");
    const auto children = read(file, "AXChildren").value;
    ASSERT_EQ(children->arrayValue()->size(), 1U);
    const auto menu = *(*children->arrayValue())[0].elementValue();
    EXPECT_EQ(string(menu, "AXRole"), "AXMenu");
    const auto items = read(menu, "AXChildren").value;
    ASSERT_EQ(items->arrayValue()->size(), 1U);
    EXPECT_TRUE(*(*items->arrayValue())[0].elementValue() == el("newItem"));
    EXPECT_FALSE(itemHit());

    // Opening shows the same menu; cancelling hides it again.
    ASSERT_EQ(ax->performAction(file, "AXPress"), code::success);
    EXPECT_TRUE(itemHit());
    ASSERT_EQ(ax->performAction(file, "AXCancel"), code::success);
    EXPECT_EQ(string(menu, "AXRole"), "AXMenu");
    EXPECT_FALSE(itemHit());

    // Pressing an item runs it and closes the menu.
    ASSERT_EQ(ax->performAction(file, "AXShowMenu"), code::success);
    ASSERT_EQ(ax->performAction(el("newItem"), "AXPress"), code::success);
    // The empty text is the effect of the item, which shows that it ran before or while the menu
    // closed. The menu stays in the tree with its one child afterwards.
    EXPECT_EQ(desktop.text(editor, "field"), "");
    EXPECT_FALSE(itemHit());
    EXPECT_EQ(read(file, "AXChildren").value->arrayValue()->size(), 1U);
}

TEST_F(SimAccessibility, HitTestingFollowsZOrderToTheDeepestElement) {
    const auto system = ax->createSystemWide();
    const auto at = [&](const ax::ElementRef& scope, float x, float y) { return ax->copyElementAtPosition(scope, x, y); };
    // The field spans x 120 to 420 and y 140 to 164, so (130, 150) falls inside it and the deepest
    // element wins. At (105, 105) the point is in the window but in none of its children, so the
    // window itself answers.
    EXPECT_TRUE(*at(system, 130, 150).value == el("field"));
    EXPECT_TRUE(*at(system, 105, 105).value == window());
    EXPECT_TRUE(*at(system, 20, 10).value == el("fileMenu"));
    EXPECT_EQ(at(system, 5000, 5000).error, code::noValue);

    // The mixer's window covers part of the document; scoped to the editor, the document answers.
    const auto mixer = desktop.launch(mixerApp());
    desktop.activate(mixer);
    EXPECT_TRUE(*at(system, 430, 250).value == *desktop.element(mixer, "volume"));
    // An application as scope leaves out the windows of all others, even those lying in front at
    // that point. The same coordinates thus give the slider system-wide and the group for the
    // editor.
    EXPECT_TRUE(*at(ax->createApplication(editor), 430, 250).value == el("group"));
    // Only the system-wide element and applications are shown to work as a scope. An ordinary
    // element is refused even though the point lies inside its own frame.
    EXPECT_EQ(at(el("field"), 130, 150).error, code::illegalArgument);

    // Hidden applications and minimized windows are not hit.
    ASSERT_EQ(ax->setAttributeValue(ax->createApplication(mixer), "AXHidden", Value::boolean(true)), code::success);
    EXPECT_TRUE(*at(system, 430, 250).value == el("group"));
    ASSERT_EQ(ax->setAttributeValue(window(), "AXMinimized", Value::boolean(true)), code::success);
    EXPECT_EQ(at(system, 430, 250).error, code::noValue);
}

TEST_F(SimAccessibility, WindowIdsAndPids) {
    EXPECT_EQ(ax->getWindow(window()).value, *desktop.windowID(editor, "document"));
    EXPECT_EQ(ax->getWindow(el("field")).value, *desktop.windowID(editor, "document")); // its window's
    EXPECT_EQ(ax->getWindow(el("fileMenu")).error, code::failure);                      // in no window
    EXPECT_EQ(ax->getWindow(ax->createApplication(editor)).error, code::failure);
    EXPECT_EQ(ax->getPid(el("field")).value, editor);
    // The system-wide element belongs to no process, so there is no pid to give.
    EXPECT_EQ(ax->getPid(ax->createSystemWide()).error, code::illegalArgument);
}

TEST_F(SimAccessibility, ReferencesAreNewObjectsThatCompareEqual) {
    const auto first = *read(ax->createApplication(editor), "AXFocusedWindow").value->elementValue();
    const auto second = *read(ax->createApplication(editor), "AXFocusedWindow").value->elementValue();
    EXPECT_TRUE(first == second);
    // Each read hands out a fresh object, so comparing object identity would treat the same window
    // as two different ones. Code that remembers elements has to compare with the equality
    // operator.
    EXPECT_FALSE(first.sameObject(second));
}

TEST_F(SimAccessibility, DestroyedAndExitedElements) {
    const auto field = el("field");
    desktop.destroyElement(editor, "field");
    EXPECT_EQ(read(field, "AXRole").error, code::invalidUIElement);
    EXPECT_EQ(ax->performAction(field, "AXPress"), code::invalidUIElement);

    const auto oldWindow = window();
    const auto oldButton = el("fill");
    desktop.quit(editor);
    EXPECT_EQ(read(oldButton, "AXRole").error, code::invalidUIElement);
    // The two failures differ on purpose for the caller: an element of an exited process is
    // invalid, while an application reference can still be created for its pid and fails with
    // cannotComplete once it is asked something.
    EXPECT_EQ(read(ax->createApplication(editor), "AXRole").error, code::cannotComplete);

    // The pid comes back with a new generation: old references stay dead and never equal new ones.
    auto again = editorApp();
    // Asking for the old pid makes the new process indistinguishable by number. Validity therefore
    // cannot rest on the pid alone, or the old window's reference would come back to life.
    again.pid = editor;
    ASSERT_EQ(desktop.launch(again), editor);
    EXPECT_EQ(read(oldWindow, "AXRole").error, code::invalidUIElement);
    EXPECT_FALSE(window() == oldWindow);
    EXPECT_EQ(string(window(), "AXTitle"), "Untitled");
}

TEST_F(SimAccessibility, UntrustedProcessesGetApiDisabledEverywhere) {
    desktop.setAccessibilityTrusted(false);
    const auto app = ax->createApplication(editor);
    EXPECT_EQ(read(app, "AXRole").error, code::apiDisabled);
    EXPECT_EQ(read(ax->createSystemWide(), "AXFocusedApplication").error, code::apiDisabled);
    EXPECT_EQ(ax->setAttributeValue(el("field"), "AXValue", Value::string("x")), code::apiDisabled);
    EXPECT_EQ(ax->performAction(el("fill"), "AXPress"), code::apiDisabled);
    EXPECT_EQ(ax->copyAttributeNames(app).error, code::apiDisabled);
    EXPECT_EQ(ax->copyActionNames(el("fill")).error, code::apiDisabled);
    EXPECT_EQ(ax->copyElementAtPosition(ax->createSystemWide(), 130, 150).error, code::apiDisabled);
    EXPECT_EQ(ax->createObserver(editor, nullptr).error, code::apiDisabled);
    // The desktop is asked directly because accessibility reads are refused too. The text is
    // unchanged, so the refused write and press above had no effect.
    EXPECT_EQ(desktop.text(editor, "field"), "Hello");

    // All three queries answer false, but only the one that asks for a prompt raises the prompt
    // count, and raising it does not grant trust.
    EXPECT_FALSE(ax->isProcessTrusted());
    EXPECT_FALSE(ax->isProcessTrustedWithOptions(false));
    EXPECT_EQ(desktop.trustPromptCount(), 0);
    EXPECT_FALSE(ax->isProcessTrustedWithOptions(true));
    EXPECT_EQ(desktop.trustPromptCount(), 1);
}

TEST_F(SimAccessibility, NamesListWhatTheElementAnswers) {
    const auto names = ax->copyAttributeNames(el("field")).value;
    ASSERT_TRUE(names.has_value());
    // Only a selection of names is checked here, so attributes can be added to the field freely.
    // The action lists below are compared exactly, including their order.
    for (const char* expected : {"AXRole", "AXValue", "AXSelectedTextRange", "AXPosition", "AXWindow"}) {
        EXPECT_NE(std::find(names->begin(), names->end(), expected), names->end()) << expected;
    }
    EXPECT_EQ(ax->copyActionNames(window()).value, (std::vector<std::string>{"AXRaise"}));
    // AXCancel is absent while the menu is closed, though the menu test performs it successfully
    // once the menu is open.
    EXPECT_EQ(ax->copyActionNames(el("fileMenu")).value, (std::vector<std::string>{"AXPress", "AXShowMenu"}));
    EXPECT_EQ(ax->copyParameterizedAttributeNames(el("group")).value, std::vector<std::string>{});
}

TEST_F(SimAccessibility, CallsAreLogged) {
    // The comparison below is exact, so earlier records have to go first. It also means that
    // looking up an element with el() must not leave a record of its own.
    desktop.clearCallLog();
    (void)read(el("field"), "AXValue");
    (void)ax->performAction(el("fill"), "AXBogus");
    // Refused calls are logged as well, each with the code the caller got, and records appear in
    // the order of the calls.
    EXPECT_EQ(desktop.callLog(), (std::vector<Desktop::CallRecord>{
                                     {"copyAttributeValue", editor, "AXValue", 0},
                                     {"performAction", editor, "AXBogus", code::actionUnsupported},
                                 }));
}

// --- Observers ------------------------------------------------------------------------------

struct Heard {
    std::string notification;
    ax::ElementRef element;
    // The pointer given at registration, handed back unchanged to the callback.
    void* refcon;
};

// Collects what an observer of the editor hears. Notifications are appended in the order of
// delivery, so tests can compare whole sequences.
class SimObservers : public SimAccessibility {
protected:
    // The callback captures the fixture and writes to its list, so it must not run after the
    // fixture is gone. The observer starts without an attached source: a test that wants
    // deliveries has to attach it and also add registrations.
    std::shared_ptr<ax::Observer> observe() {
        auto created = ax->createObserver(editor, [this](const std::shared_ptr<ax::Observer>& observer,
                                                         const ax::ElementRef& element, const std::string& name,
                                                         const std::optional<Value>&, void* refcon) {
            EXPECT_EQ(observer->pid(), editor);
            heard.push_back({name, element, refcon});
        });
        // This cannot be an ASSERT, since those return without a value and the function has one to
        // return. After a failure the caller may receive a null observer.
        EXPECT_EQ(created.error, code::success);
        return created.observer;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& h : heard) out.push_back(h.notification);
        return out;
    }
    std::vector<Heard> heard;
    // Only the address is used, as a recognisable pointer to pass through a registration; the
    // number is never read.
    int tag = 0;
};

TEST_F(SimObservers, RegistrationCodes) {
    auto observer = observe();
    const auto app = ax->createApplication(editor);
    EXPECT_EQ(ax->addNotification(observer, app, "AXValueChanged", &tag), code::success);
    // The second application reference is a new object but compares equal to the first, so the
    // registration counts as a duplicate and is refused instead of being added twice.
    EXPECT_EQ(ax->addNotification(observer, ax->createApplication(editor), "AXValueChanged", &tag),
              code::notificationAlreadyRegistered);
    EXPECT_EQ(ax->removeNotification(observer, app, "AXValueChanged"), code::success);
    EXPECT_EQ(ax->removeNotification(observer, app, "AXValueChanged"), code::notificationNotRegistered);
    EXPECT_EQ(ax->addNotification(observer, ax->createSystemWide(), "AXValueChanged", &tag), code::illegalArgument);
    // The reference has to be taken while the field exists; registering on it after the
    // destruction reports the dead element.
    const auto field = el("field");
    desktop.destroyElement(editor, "field");
    EXPECT_EQ(ax->addNotification(observer, field, "AXValueChanged", &tag), code::invalidUIElement);
}

TEST_F(SimObservers, DeliveryOnlyThroughTheMainQueueWhileAttached) {
    auto observer = observe();
    ASSERT_EQ(ax->addNotification(observer, ax->createApplication(editor), "AXValueChanged", &tag), code::success);

    ASSERT_EQ(ax->setAttributeValue(el("field"), "AXValue", Value::string("one")), code::success);
    queue.drain();
    EXPECT_TRUE(heard.empty()); // the source is not attached

    observer->attachRunLoopSource();
    ASSERT_EQ(ax->setAttributeValue(el("field"), "AXValue", Value::string("two")), code::success);
    EXPECT_TRUE(heard.empty()); // queued, not yet delivered
    queue.drain();
    // One notification, not two: the change made before the source was attached is lost and does
    // not turn up later.
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0].notification, "AXValueChanged");
    EXPECT_TRUE(heard[0].element == el("field"));
    EXPECT_EQ(heard[0].refcon, &tag);

    // Detached between the change and the delivery: nothing arrives.
    ASSERT_EQ(ax->setAttributeValue(el("field"), "AXValue", Value::string("three")), code::success);
    observer->detachRunLoopSource();
    queue.drain();
    EXPECT_EQ(heard.size(), 1U);

    // Invalidation is final, unlike detaching: a later attach is ignored and the source stays
    // unattached.
    observer->invalidateRunLoopSource();
    observer->attachRunLoopSource();
    EXPECT_FALSE(observer->isRunLoopSourceAttached());
}

TEST_F(SimObservers, ElementRegistrationsHearOnlyTheirElement) {
    auto observer = observe();
    observer->attachRunLoopSource();
    ASSERT_EQ(ax->addNotification(observer, el("secret"), "AXValueChanged", &tag), code::success);
    // The unrelated field is changed first, so if registrations were not matched by element, its
    // notification would be heard too and the count would be 2.
    ASSERT_EQ(ax->setAttributeValue(el("field"), "AXValue", Value::string("x")), code::success);
    ASSERT_EQ(ax->setAttributeValue(el("secret"), "AXValue", Value::string("y")), code::success);
    queue.drain();
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_TRUE(heard[0].element == el("secret"));
}

TEST_F(SimObservers, ChangesPostTheirNotifications) {
    struct Case {
        const char* label;
        std::function<void()> change;
        std::vector<std::string> expected;
    };
    const auto win = [&] { return window(); };
    // The rows share one desktop and run in order, each starting from the state the previous one
    // left. "same size" is silent only because "resize" has just set 300 by 300, "restore" needs
    // "minimize", and "activate" reports AXApplicationShown because "hide" came before it.
    // Reordering or removing a row can change what others expect.
    const Case cases[] = {
        {"move", [&] { ax->setAttributeValue(win(), "AXPosition", Value::box(ValueBox::point({5, 5}))); }, {"AXWindowMoved"}},
        {"resize", [&] { ax->setAttributeValue(win(), "AXSize", Value::box(ValueBox::size({300, 300}))); }, {"AXWindowResized"}},
        {"same size", [&] { ax->setAttributeValue(win(), "AXSize", Value::box(ValueBox::size({300, 300}))); }, {}},
        {"minimize", [&] { ax->setAttributeValue(win(), "AXMinimized", Value::boolean(true)); }, {"AXWindowMiniaturized"}},
        {"restore", [&] { ax->setAttributeValue(win(), "AXMinimized", Value::boolean(false)); },
         {"AXWindowDeminiaturized", "AXMainWindowChanged", "AXFocusedWindowChanged"}},
        {"focus", [&] { ax->setAttributeValue(el("field"), "AXFocused", Value::boolean(true)); }, {"AXFocusedUIElementChanged"}},
        {"select", [&] { ax->setAttributeValue(el("field"), "AXSelectedTextRange", Value::box(ValueBox::range({0, 1}))); },
         {"AXSelectedTextChanged"}},
        {"title write", [&] { ax->setAttributeValue(win(), "AXTitle", Value::string("Doc")); }, {}}, // not settable
        {"rename", [&] { ax->performAction(el("rename"), "AXPress"); }, {"AXTitleChanged"}},
        {"open", [&] { ax->performAction(el("open"), "AXPress"); },
         {"AXWindowCreated", "AXMainWindowChanged", "AXFocusedWindowChanged"}},
        {"hide", [&] { ax->setAttributeValue(ax->createApplication(editor), "AXHidden", Value::boolean(true)); },
         {"AXApplicationHidden"}},
        {"activate", [&] { ax->setAttributeValue(ax->createApplication(editor), "AXFrontmost", Value::boolean(true)); },
         {"AXApplicationShown", "AXApplicationActivated"}},
        {"destroy", [&] { desktop.destroyElement(editor, "secret"); }, {"AXUIElementDestroyed"}},
    };
    auto observer = observe();
    observer->attachRunLoopSource();
    // The registrations are on the application element and still hear changes of its windows and
    // inner elements. Only names in this list can show up in a row; AXValueChanged is not among
    // them, so a row that expects it needs it added here.
    for (const char* name : {"AXWindowMoved", "AXWindowResized", "AXWindowMiniaturized", "AXWindowDeminiaturized",
                             "AXFocusedUIElementChanged", "AXSelectedTextChanged", "AXTitleChanged", "AXWindowCreated",
                             "AXMainWindowChanged", "AXFocusedWindowChanged", "AXApplicationHidden",
                             "AXApplicationShown", "AXApplicationActivated", "AXUIElementDestroyed"}) {
        ASSERT_EQ(ax->addNotification(observer, ax->createApplication(editor), name, nullptr), code::success);
    }
    for (const auto& c : cases) {
        // Without this, each row would also see the notifications of the rows before it.
        heard.clear();
        c.change();
        queue.drain();
        EXPECT_EQ(names(), c.expected) << c.label;
    }
}

TEST_F(SimObservers, CreationFaults) {
    desktop.setObserverFault(editor, Desktop::ObserverFault::fails, code::failure);
    EXPECT_EQ(ax->createObserver(editor, nullptr).error, code::failure);
    desktop.setObserverFault(editor, Desktop::ObserverFault::succeedsWithoutObserver);
    const auto created = ax->createObserver(editor, nullptr);
    // Success does not guarantee an observer under this fault. Callers have to check the pointer
    // as well as the error before they use it.
    EXPECT_EQ(created.error, code::success);
    EXPECT_EQ(created.observer, nullptr);
}

TEST_F(SimObservers, CallbacksMayCallBackIntoTheDesktop) {
    // On the desktop's own delivery thread, inside the main domain: a callback that reads the
    // model must not deadlock. It asks the application nothing there, only the desktop.
    Desktop threaded;
    const auto pid = threaded.launch(editorApp());
    auto backend = threaded.backends().ax;
    // Inside this test the name means the promise, not the fixture's read helper. A promise can be
    // set only once, so the test makes a single change that triggers the callback.
    std::promise<std::string> read;
    auto created = backend->createObserver(
        pid, [&](const std::shared_ptr<ax::Observer>&, const ax::ElementRef&, const std::string&,
                 const std::optional<Value>&, void*) { read.set_value(*threaded.text(pid, "field")); });
    created.observer->attachRunLoopSource();
    const auto field = *threaded.element(pid, "field");
    ASSERT_EQ(backend->addNotification(created.observer, field, "AXValueChanged", nullptr), code::success);
    ASSERT_EQ(backend->setAttributeValue(field, "AXValue", Value::string("from callback")), code::success);
    auto future = read.get_future();
    // The limited wait turns a missing delivery into a failed assertion, where an unlimited one
    // would block the test for good.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), "from callback");
}

// --- Timing ---------------------------------------------------------------------------------

TEST_F(SimAccessibility, DelaysWithinTheTimeOutJustTakeLonger) {
    desktop.setLatency(editor, std::chrono::milliseconds(20));
    const auto field = el("field");
    // The delay of 20 milliseconds is far below 5 seconds, so the call waits it out and succeeds
    // as usual.
    ASSERT_EQ(ax->setMessagingTimeout(field, 5.0F), code::success);
    EXPECT_EQ(string(field, "AXValue"), "Hello");
}

TEST_F(SimAccessibility, DelaysBeyondTheTimeOutFailButLandLater) {
    // The observer is here for its wake-up, not its content: the callback ignores its arguments,
    // and the queued notification tells the test when the late write has landed.
    auto observer = ax->createObserver(editor, [](auto&&...) {}).observer;
    observer->attachRunLoopSource();
    ASSERT_EQ(ax->addNotification(observer, ax->createApplication(editor), "AXValueChanged", nullptr), code::success);
    desktop.setLatency(editor, std::chrono::milliseconds(150));
    const auto field = el("field");
    ASSERT_EQ(ax->setMessagingTimeout(field, 0.01F), code::success);
    EXPECT_EQ(read(field, "AXValue").error, code::cannotComplete);
    // Held, so the late write cannot land before the text is read, however slow this thread is.
    desktop.pauseLaterWork();
    // The error means that no answer came in time, not that nothing will happen: the write is
    // still carried out. A caller that retries after this code may apply its change twice.
    EXPECT_EQ(ax->setAttributeValue(field, "AXValue", Value::string("late")), code::cannotComplete);
    EXPECT_EQ(desktop.text(editor, "field"), "Hello");
    // Empties the queue so that the task waited for below can only come from the late write.
    queue.drain();
    // The application gets to the write after its delay: the value-changed notification says so.
    desktop.resumeLaterWork();
    ASSERT_TRUE(queue.waitForTask());
    EXPECT_EQ(desktop.text(editor, "field"), "late");
}

TEST_F(SimAccessibility, TheSystemWideTimeOutIsTheDefault) {
    // 100 milliseconds lies between the short time-out of 10 milliseconds and both long ones, 5
    // seconds and the platform's 6. Each read's outcome thus tells which time-out applied: the
    // element's own first, then the system-wide one, then the platform default.
    desktop.setLatency(editor, std::chrono::milliseconds(100));
    const auto field = el("field");
    ASSERT_EQ(ax->setMessagingTimeout(ax->createSystemWide(), 0.01F), code::success);
    EXPECT_EQ(read(field, "AXRole").error, code::cannotComplete);
    ASSERT_EQ(ax->setMessagingTimeout(field, 5.0F), code::success); // its own value wins
    EXPECT_EQ(read(field, "AXRole").error, code::success);
    ASSERT_EQ(ax->setMessagingTimeout(field, 0), code::success); // back to the default
    EXPECT_EQ(read(field, "AXRole").error, code::cannotComplete);
    ASSERT_EQ(ax->setMessagingTimeout(ax->createSystemWide(), 0), code::success); // the platform's own default
    EXPECT_EQ(read(field, "AXRole").error, code::success);
    // Zero is the way to drop a setting; a negative time-out is refused.
    EXPECT_EQ(ax->setMessagingTimeout(field, -1), code::illegalArgument);
}

TEST_F(SimAccessibility, HangsHoldUntilReleased) {
    desktop.setHung(editor, true);
    const auto field = el("field");
    ASSERT_EQ(ax->setMessagingTimeout(field, 0.01F), code::success); // a hang ignores the time-out
    std::promise<std::int32_t> result;
    // The call blocks until the hang is lifted, so it needs a thread of its own while the test
    // goes on to release it.
    std::thread worker([&] { result.set_value(ax->copyAttributeValue(field, "AXRole").error); });
    // Without this wait the hang could be lifted before the worker has made its call, and the test
    // would pass without ever having blocked.
    desktop.waitUntilBlocked(editor, 1);
    auto future = result.get_future();
    // A wait of zero only asks whether the result is there; a time-out status means the call is
    // still held.
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    desktop.setHung(editor, false);
    EXPECT_EQ(future.get(), code::success);
    worker.join();
}

// Uses no fixture, because the test has to decide itself when the desktop is destroyed. The thread
// and the promise are declared outside the inner block so that they outlive the desktop and can
// report what the blocked call returned.
TEST(SimDesktopTeardown, ReleasesHungCalls) {
    std::thread worker;
    std::promise<std::int32_t> result;
    {
        Desktop desktop;
        const auto pid = desktop.launch(editorApp());
        auto ax = desktop.backends().ax;
        desktop.setHung(pid, true);
        // The backend is captured by value, so the worker keeps its own copy after the inner
        // block's variable is gone. The promise is captured by reference, which holds because the
        // thread is joined before the promise is destroyed.
        worker = std::thread([&result, ax, pid] {
            result.set_value(ax->createObserver(pid, nullptr).error);
        });
        // The desktop must not be destroyed until the call is really blocked. The closing brace
        // after this wait destroys it with the call pending, and that has to wake the worker with
        // cannotComplete; otherwise the wait for the result below would never end.
        desktop.waitUntilBlocked(pid, 1);
    }
    EXPECT_EQ(result.get_future().get(), code::cannotComplete);
    worker.join();
}

} // namespace
} // namespace platform::sim
