#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kCommand = 0x100000;

class SimInput : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        desktop.setClipboard([this] { return clipboard; }, [this](const std::string& text) { clipboard = text; });
        editor = desktop.launch(testing::editorApp());
        mixer = desktop.launch(testing::mixerApp());
        desktop.activate(mixer);
    }
    void click(Point at, std::uint32_t button = 0) {
        desktop.mouse(Desktop::MousePhase::down, at, button);
        desktop.mouse(Desktop::MousePhase::up, at, button);
    }
    void type(const std::u16string& text) {
        for (char16_t c : text) desktop.keyDown(0, 0, std::u16string(1, c));
    }
    void key(std::uint16_t code, std::uint64_t flags = 0, std::u16string characters = u"") {
        desktop.keyDown(code, flags, characters);
    }
    std::optional<Range> selection(const std::string& name) {
        return ax->copyAttributeValue(*desktop.element(editor, name), "AXSelectedTextRange").value->boxValue()->rangeValue();
    }

    testing::ManualMainQueue queue;
    Desktop desktop;
    std::shared_ptr<ax::Backend> ax = desktop.backends().ax;
    std::optional<std::string> clipboard;
    std::int32_t editor = 0;
    std::int32_t mixer = 0;
};

TEST_F(SimInput, AClickActivatesRaisesAndPressesOnMouseUp) {
    // The fill button of the editor (window at 100,100; button at 20,120 within it).
    const Point fill{130, 230};
    desktop.mouse(Desktop::MousePhase::down, fill, 0);
    EXPECT_EQ(desktop.frontmostPid(), editor);
    EXPECT_EQ(desktop.windowsFrontToBack().front(), *desktop.windowID(editor, "document"));
    EXPECT_EQ(desktop.text(editor, "field"), "Hello"); // nothing pressed before the button comes up
    desktop.mouse(Desktop::MousePhase::up, fill, 0);
    EXPECT_EQ(desktop.text(editor, "field"), "Filled");

    // Releasing somewhere else does not press.
    ASSERT_EQ(ax->setAttributeValue(*desktop.element(editor, "field"), "AXValue", Value::string("x")), 0);
    desktop.mouse(Desktop::MousePhase::down, fill, 0);
    desktop.mouse(Desktop::MousePhase::up, Point{500, 450}, 0);
    EXPECT_EQ(desktop.text(editor, "field"), "x");
}

TEST_F(SimInput, TypingEditsTheFocusedText) {
    click({130, 150}); // the field
    EXPECT_EQ(selection("field"), (Range{5, 0}));
    type(u" w😀");
    EXPECT_EQ(desktop.text(editor, "field"), "Hello w😀");
    key(51); // delete removes the whole surrogate pair
    EXPECT_EQ(desktop.text(editor, "field"), "Hello w");
    key(123);
    key(123, kShift);
    EXPECT_EQ(selection("field"), (Range{5, 1}));
    key(117); // forward delete of the selection
    EXPECT_EQ(desktop.text(editor, "field"), "Hellow");
    type(u"!");
    EXPECT_EQ(desktop.text(editor, "field"), "Hello!w");
    key(124);
    EXPECT_EQ(selection("field"), (Range{7, 0}));
    key(48, 0, u"\t"); // tab types nothing into a field
    key(36, 0, u"\r"); // nor does return
    EXPECT_EQ(desktop.text(editor, "field"), "Hello!w");
}

TEST_F(SimInput, CommandKeysGoThroughTheClipboard) {
    click({130, 150});
    key(0, kCommand, u"a");
    EXPECT_EQ(selection("field"), (Range{0, 5}));
    key(8, kCommand, u"c");
    EXPECT_EQ(clipboard, "Hello");
    key(7, kCommand, u"x");
    EXPECT_EQ(desktop.text(editor, "field"), "");
    clipboard = "pasted";
    key(9, kCommand, u"v");
    EXPECT_EQ(desktop.text(editor, "field"), "pasted");

    // A secure field keeps its text out of the clipboard.
    click({130, 190});
    key(0, kCommand, u"a");
    key(8, kCommand, u"c");
    EXPECT_EQ(clipboard, "pasted");
}

TEST_F(SimInput, MenuKeyEquivalentsRunTheirItem) {
    click({130, 150});
    key(45, kCommand, u"n"); // File > New clears the field
    EXPECT_EQ(desktop.text(editor, "field"), "");
}

TEST_F(SimInput, EventsPostedToAProcessDoNotActivateIt) {
    ASSERT_EQ(ax->setAttributeValue(*desktop.element(editor, "field"), "AXFocused", Value::boolean(true)), 0);
    desktop.activate(mixer);
    desktop.keyDown(0, 0, u"Z", editor);
    EXPECT_EQ(desktop.text(editor, "field"), "HelloZ");
    EXPECT_EQ(desktop.frontmostPid(), mixer);
    desktop.keyDown(0, 0, u"Q"); // the front-most mixer has no focused text
    EXPECT_EQ(desktop.text(editor, "field"), "HelloZ");
}

TEST_F(SimInput, ARightClickShowsAMenu) {
    desktop.activate(editor);
    click({20, 10}, 1);
    const auto children = ax->copyAttributeValue(*desktop.element(editor, "fileMenu"), "AXChildren").value;
    EXPECT_EQ(children->arrayValue()->size(), 1U);
    click({5000, 5000});
    EXPECT_EQ(desktop.frontmostPid(), editor);
}

} // namespace
} // namespace platform::sim
