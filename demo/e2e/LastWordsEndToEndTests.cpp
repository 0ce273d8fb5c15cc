// The real client against the real host, for replies whose words once did not say what happened:
// a window request whose target lacks a member, a selection aimed at an element that takes none,
// and a type or a selection whose application restarted in the middle of it. Each is refused
// before anything is sent, names what is wrong, and says which listing gives the right target.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/e2e/RelaunchingFormScene.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

const char* const kLastWordsListWindows =
    "List the application's windows again (`windows`) and retry with the target it gives.";

struct LastWordsAnswer : SceneHostAnswer {
    const Value& error() const { return documentMember(data(), "error"); }
    std::string message() const { return stringMember(error(), "message"); }
    std::string hint() const { return stringMember(error(), "hint"); }
};

class LastWordsEndToEndTest : public SceneSwitchingEndToEndTest {
protected:
    LastWordsAnswer ask(const std::string& command, std::vector<std::string> arguments = {},
                        const std::string& input = {}) const {
        return LastWordsAnswer{run(command, std::move(arguments), input)};
    }
    // The inspection of Form's window and the id of its element labelled `label`.
    std::pair<std::string, std::string> inspectFormFor(const std::string& label) {
        const auto inspected =
            client({"inspect", "4194305", "101", directory.path("form-" + std::to_string(++shots) + ".png")});
        if (inspected.termination != platform::process::Termination::exited(0))
            return {};
        const Value inspection = documentMember(replyDocument(inspected), "data");
        std::string id;
        for (const auto& element : documentArray(inspection, "ui_elements"))
            if (stringMember(element, "label") == label)
                id = stringMember(element, "id");
        return {stringMember(inspection, "snapshot_id"), id};
    }
    static void expectRefusedUnsent(const LastWordsAnswer& answer) {
        EXPECT_EQ(answer.word(), "refused") << answer.output;
        EXPECT_EQ(answer.dispatch(), "none") << answer.output;
        EXPECT_EQ(stringMember(answer.native(), "retry_safety"), "safe") << answer.output;
    }

    int shots = 0;
};

// A window request whose target lacks a member a window target has, or carries one no listing
// prints, is refused naming that member and what it must be.
TEST_F(LastWordsEndToEndTest, AWindowTargetThatLacksAMemberIsRefusedNamingIt) {
    start(ZEF_DEMO_SCENE);
    const std::string application = R"({"pid":4194306,"process_start_identity_decimal":")";
    const auto apps = run("apps");
    std::string start;
    for (const auto& app : documentArray(apps.data(), "apps"))
        if (documentInteger(app, "pid") == 4194306)
            start = stringMember(documentMember(app, "target"), "process_start_identity_decimal");
    ASSERT_FALSE(start.empty()) << apps.output;
    struct Row {
        std::string name;
        std::string target;
        std::string message;
    };
    const std::string members = ": a window request takes the whole target windows prints for the window (window_id, "
                                "bounds and is_minimized beside the pid and process_start_identity_decimal). ";
    const std::vector<Row> rows = {
        {"an application target", application + start + R"("})",
         "The target has no window_id" + members + kLastWordsListWindows},
        {"no bounds", application + start + R"(","window_id":202,"is_minimized":false})",
         "The target has no bounds" + members + kLastWordsListWindows},
        {"no minimized flag",
         application + start + R"(","window_id":202,"bounds":{"x":1,"y":2,"width":300,"height":200}})",
         "The target has no is_minimized" + members + kLastWordsListWindows},
        {"window id 0",
         application + start +
             R"(","window_id":0,"bounds":{"x":1,"y":2,"width":300,"height":200},"is_minimized":false})",
         "The window_id 0 names no window: a window_id is a whole number from 1 to 4294967295, as windows prints "
         "it. " + std::string(kLastWordsListWindows)},
        {"a width of 0",
         application + start +
             R"(","window_id":202,"bounds":{"x":1,"y":2,"width":0,"height":200},"is_minimized":false})",
         "The bounds width 0 is not one windows prints: width must be a finite number greater than 0. " +
             std::string(kLastWordsListWindows)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto moved =
            ask("management", {}, R"({"op":"move","target":)" + row.target + R"(,"position":{"x":300,"y":260}})");
        EXPECT_EQ(moved.word(), "refused") << moved.output;
        EXPECT_EQ(moved.message(), row.message) << moved.output;
    }
}

// A selection aimed at a button, which takes no text selection, is refused before anything is
// sent, naming the element and what it lacks; the button is not pressed.
TEST_F(LastWordsEndToEndTest, ASelectionAimedAtAButtonSaysTheButtonTakesNone) {
    startOn(R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Form", "name": "Form", "frontmost": true,
                "windows": [{"id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
                  "children": [{"name": "go", "role": "AXButton", "title": "Go", "frame": [[12, 40], [120, 24]]}]}]}]
    })");
    const auto [snapshot, button] = inspectFormFor("Go");
    ASSERT_FALSE(button.empty());
    const auto selected = ask("action", {},
                              R"({"snapshot":")" + snapshot + R"(","op":"select","element":")" + button +
                                  R"(","text":"world"})");
    expectRefusedUnsent(selected);
    EXPECT_EQ(stringMember(selected.native(), "refusal_reason"), "operation_unsupported") << selected.output;
    EXPECT_EQ(selected.message(), "The AXButton 'Go' takes no text selection (it has no AXSelectedTextRange that can "
                                  "be set); nothing was selected.")
        << selected.output;
    EXPECT_EQ(selected.hint(), "Select text in a text field or a text area of the inspection.") << selected.output;
}

// The application restarts in the middle of a type or a selection, at each of its reads of the
// field: whenever nothing went out, the change is refused for the restart, with the listing of
// applications and the way back to the field, as a key or a click over a restart is.
TEST_F(LastWordsEndToEndTest, ATypeOrASelectionOverARestartSaysSoAndWhereToLook) {
    struct Row {
        std::string op;
        std::string attribute;
        std::string body;
        std::string message;
        std::string hint;
    };
    const std::vector<Row> rows = {
        {"type", "AXValue", R"("text":"abc")",
         "The typing target process exited or changed process generation; nothing was sent.",
         "List the running applications again (`apps`), inspect a window of the one to type into, and type on "
         "that inspection."},
        {"select", "AXSelectedTextRange", R"("text":"world")",
         "The selection target process exited or changed process generation; nothing was sent.",
         "List the running applications again (`apps`), inspect a window of the one to select in, and select on "
         "that inspection."},
    };
    for (const Row& row : rows) {
        bool refused = false;
        for (int read = 1; read <= 4; ++read) {
            SCOPED_TRACE(row.op + ", relaunch after read " + std::to_string(read) + " of " + row.attribute);
            startOn(relaunchingFormScene("field", row.attribute, read));
            const std::string generation = formGeneration();
            const auto [snapshot, field] = inspectFormFor("Name");
            if (field.empty() || formGeneration() != generation)
                continue;
            const auto answer = ask("action", {},
                                    R"({"snapshot":")" + snapshot + R"(","op":")" + row.op + R"(","element":")" +
                                        field + R"(",)" + row.body + "}");
            if (formGeneration() == generation || answer.dispatch() != "none")
                continue;
            refused = true;
            expectRefusedUnsent(answer);
            EXPECT_EQ(stringMember(answer.native(), "refusal_reason"), "target_unavailable") << answer.output;
            EXPECT_EQ(answer.message(), row.message) << answer.output;
            EXPECT_EQ(answer.hint(), row.hint) << answer.output;
        }
        EXPECT_TRUE(refused) << row.op << ": no restart came before anything was sent";
    }
}

} // namespace
} // namespace zef::e2e
