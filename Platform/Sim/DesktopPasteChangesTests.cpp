#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

// A receiver that changes the text it pastes puts the changed text in place of the selection, the
// caret after it; one that pastes as it is keeps the text.
TEST(SimPasteChanges, AReceiverPastesTheTextAsItChangesIt) {
    struct Row {
        std::string name;
        Desktop::PasteBehaviour::Change change;
        std::string copied;
        std::string pasted;
    };
    const std::vector<Row> rows{
        {"as it is", Desktop::PasteBehaviour::Change::none, " again ", " again "},
        {"upper-cased", Desktop::PasteBehaviour::Change::upperCase, "stra\u00DFe 1", "STRASSE 1"},
        {"a number formatted", Desktop::PasteBehaviour::Change::formatNumber, "1234567.125 and 12 or 1000",
         "1,234,567.125 and 12 or 1,000"},
        {"trimmed", Desktop::PasteBehaviour::Change::trim, " \t again\n", "again"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::ManualMainQueue queue;
        Desktop desktop;
        desktop.setPostToMain(queue.poster());
        const std::int32_t editor = desktop.launch(testing::editorApp());
        desktop.activate(editor);
        desktop.setFocusedElement(*desktop.element(editor, "field"), Range{0, 5});
        desktop.setPasteBehaviour(editor, {.kind = Desktop::PasteBehaviour::Kind::atOnce, .change = row.change});
        desktop.setClipboard(row.copied);
        desktop.keyDown(keyboard::keycode::v, cg::EventFlags::command().rawValue(), "v");
        EXPECT_EQ(desktop.text(editor, "field"), row.pasted);
    }
}

} // namespace
} // namespace platform::sim
