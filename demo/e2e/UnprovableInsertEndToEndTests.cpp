// The real client against the real demo host, inserting over a selection: an insert whose
// selection already begins with its text could never be seen handled by any reading of the field,
// so it is refused before the clipboard is touched, the field and the clipboard as they were and
// nothing left standing; the inserts a reading can tell complete and give the clipboard back.

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

// Notes in front, its one field holding "Hello world" with `location`, `length` selected, and the
// user's clipboard holding "before".
std::string unprovableInsertScene(int location, int length) {
    return R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "pasteboardAccessBehavior": 2,
      "pasteboards": {"Apple CFPasteboard general": {"items": [{"public.utf8-plain-text": "before"}]}},
      "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes", "frontmost": true,
                "focus": {"element": "field", "selection": [)" +
           std::to_string(location) + ", " + std::to_string(length) + R"(]},
                "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]],
                  "children": [{"name": "field", "role": "AXTextField", "frame": [[12, 40], [400, 24]],
                                "text": "Hello world", "attributes": {"AXDescription": "Name"}}]}]}]
    })";
}

class UnprovableInsertEndToEndTest : public SceneHostEndToEndTest {
protected:
    // The field's value as an inspection shows it, and the snapshot it made.
    std::pair<std::string, std::string> inspectField() {
        const auto inspection =
            run("inspect", {"4194305", "101", directory.path("shot-" + std::to_string(++shots) + ".png")});
        for (const auto& element : documentArray(inspection.data(), "ui_elements"))
            if (stringMember(element, "label") == "Name")
                return {stringMember(element, "value"), stringMember(inspection.data(), "snapshot_id")};
        ADD_FAILURE() << "no field: " << inspection.output;
        return {};
    }
    std::string clipboardText() const {
        return stringMember(run("clipboard", {}, R"({"op":"clipboard-read"})").data(), "text");
    }

    int shots = 0;
};

TEST_F(UnprovableInsertEndToEndTest, AnInsertOverASelectionBeginningWithItsTextIsRefusedUntouched) {
    struct Row {
        std::string name;
        int location;
        int length;
        std::string text;
        // The field after the insert; empty: refused.
        std::string inserted;
    };
    const std::vector<Row> rows{
        {"the whole field selected, its first word inserted", 0, 11, "Hello", ""},
        {"a selected word inserted as itself", 6, 5, "world", ""},
        {"the whole text inserted again", 0, 11, "Hello world", ""},
        {"the whole field selected, its last word inserted", 0, 11, "world", "world"},
        {"a word by another", 6, 5, "there", "Hello there"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string scene = directory.path("scene.json");
        std::ofstream(scene) << unprovableInsertScene(row.location, row.length);
        start(scene);
        const auto [before, snapshot] = inspectField();
        ASSERT_EQ(before, "Hello world");
        const auto inserted = run(
            "action", {}, R"({"op":"insert","snapshot":")" + snapshot + R"(","text":")" + row.text + R"("})");
        if (row.inserted.empty()) {
            EXPECT_EQ(inserted.word(), "refused") << inserted.output;
            EXPECT_EQ(
                stringMember(documentMember(inserted.data(), "error"), "message"),
                "The selection already begins with the text to insert, so no reading of the field could "
                "tell that the paste was handled; nothing was inserted and the clipboard was not touched.")
                << inserted.output;
            EXPECT_EQ(inspectField().first, "Hello world");
        } else {
            EXPECT_EQ(inserted.word(), "completed") << inserted.output;
            EXPECT_EQ(stringMember(inserted.data(), "clipboard_cleanup"), "restored") << inserted.output;
            EXPECT_EQ(inspectField().first, row.inserted);
        }
        EXPECT_EQ(clipboardText(), "before");
        // Nothing stands: the next clipboard write goes.
        EXPECT_EQ(run("clipboard", {}, R"({"op":"clipboard-write","text":"next"})").word(), "completed");
        EXPECT_EQ(host->stop(), platform::process::Termination::exited(0)) << host->errors();
        host.reset();
    }
}

} // namespace
} // namespace zef::e2e
