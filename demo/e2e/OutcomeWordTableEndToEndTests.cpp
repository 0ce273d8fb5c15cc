// The real client against the real demo host, for the word each kind of change answers with: the
// word is the one the state of its native outcome has, the same for every command. "completed"
// only when the effect was seen (a confirmed state); a change the application accepted without a
// proof of its effect (`dispatched_unverified`) may or may not have happened, and is "unknown".

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

std::string outcomeWordTableJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

// The word the README's table gives each state of a change that came back.
std::string outcomeWordOfState(const std::string& state) {
    if (state == "confirmed_change" || state == "confirmed_no_change") return "completed";
    if (state == "refused") return "refused";
    return "unknown";
}

class OutcomeWordTableEndToEndTest : public SceneHostEndToEndTest {
protected:

    // A fresh inspection of Notes' window: its snapshot and the id of the element labelled `label`.
    std::pair<std::string, std::string> inspected(const std::string& label) const {
        const auto inspection = run("inspect", {"4194305", "101", directory.path("notes.png")});
        std::string element;
        for (const auto& candidate : documentArray(inspection.data(), "ui_elements"))
            if (stringMember(candidate, "label") == label)
                element = stringMember(candidate, "id");
        EXPECT_FALSE(element.empty()) << inspection.output;
        return {stringMember(inspection.data(), "snapshot_id"), element};
    }
    std::string viewerWindowTarget(std::int64_t id) const {
        const auto listed = run("windows", {"4194306"});
        for (const auto& window : documentArray(listed.data(), "windows"))
            if (documentInteger(window, "window_id") == id)
                return outcomeWordTableJson(documentMember(window, "target"));
        ADD_FAILURE() << listed.output;
        return "null";
    }
};

TEST_F(OutcomeWordTableEndToEndTest, EachKindOfChangeAnswersTheWordOfItsState) {
    start(ZEF_DEMO_SCENE);
    const std::string text = directory.path("notes.txt");
    std::ofstream(text) << "Shopping list\n";
    struct Row {
        std::string kind;
        std::function<SceneHostAnswer()> change;
        std::string state;
    };
    const std::vector<Row> rows = {
        // Pressed, and nothing the application shows proves the press did what it does.
        {"click on an element",
         [&] {
             const auto [snapshot, save] = inspected("Save");
             return run("action", {},
                        R"({"op":"click","snapshot":")" + snapshot + R"(","element":")" + save + R"("})");
         },
         "dispatched_unverified"},
        // Keys sent to the focused field; no key can be told done from what it does.
        {"key",
         [&] {
             return run("action", {},
                        R"({"op":"key","snapshot":")" + inspected("Save").first + R"(","key":"x"})");
         },
         "dispatched_unverified"},
        {"key chord",
         [&] {
             return run("action", {},
                        R"({"op":"key","snapshot":")" + inspected("Save").first +
                            R"(","key":"s","modifiers":["command"]})");
         },
         "dispatched_unverified"},
        {"drag",
         [&] {
             return run("action", {},
                        R"({"op":"drag","snapshot":")" + inspected("Save").first +
                            R"(","from":{"x":0.3,"y":0.5},"to":{"x":0.5,"y":0.6}})");
         },
         "dispatched_unverified"},
        // Handed to Notes, which is never seen opening it.
        {"open", [&] { return run("open", {}, R"({"op":"open","item":{"path":")" + text + R"("}})"); },
         "dispatched_unverified"},
        // Read back: the field shows the text, the window where it was asked to be.
        {"type",
         [&] {
             const auto [snapshot, body] = inspected("Note body");
             return run("action", {},
                        R"({"op":"type","snapshot":")" + snapshot + R"(","element":")" + body + R"(","text":"abc"})");
         },
         "confirmed_change"},
        {"move",
         [&] {
             return run("management", {},
                        R"({"op":"move","target":)" + viewerWindowTarget(202) + R"(,"position":{"x":700,"y":180}})");
         },
         "confirmed_change"},
        {"clipboard write", [&] { return run("clipboard", {}, R"({"op":"clipboard-write","text":"hello"})"); },
         "confirmed_change"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const SceneHostAnswer answer = row.change();
        EXPECT_EQ(answer.state(), row.state) << answer.output;
        EXPECT_EQ(answer.word(), outcomeWordOfState(row.state)) << answer.output;
    }
}

// A pasteboard that asks the user before any program reads it: the host writes the text but cannot
// read it back, so nothing shows the clipboard holding it.
TEST_F(OutcomeWordTableEndToEndTest, AClipboardWriteThatCannotBeReadBackIsNotKnownDone) {
    const std::string scene = directory.path("asking-pasteboard.json");
    std::ofstream(scene) << R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "pasteboardAccessBehavior": 1,
      "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes", "frontmost": true,
                "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]]}]}]
    })";
    start(scene);
    const auto written = run("clipboard", {}, R"({"op":"clipboard-write","text":"hello"})");
    EXPECT_EQ(written.state(), "dispatched_unverified") << written.output;
    EXPECT_EQ(written.word(), "unknown") << written.output;
    EXPECT_EQ(documentMember(written.data(), "clipboard_changed"), Value(true)) << written.output;
}

} // namespace
} // namespace zef::e2e
