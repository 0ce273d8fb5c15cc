// The real client against the real demo host, for keys into a field that does not do what it is
// told: one that takes the writes of its value and selection and keeps what it had, and a password
// field whose text cannot be read. No key there is told done: each is unknown and unsafe to
// repeat, and asks for a fresh look.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

struct FieldKeyEditsRow {
    const char* name;
    const char* field;     // the field's members beside its name, role, frame and text
    const char* key;
    const char* modifiers; // the request's "modifiers" array, or empty
};

constexpr const char* kFieldKeyEditsIgnoring =
    R"("faults": {"stores": {"AXValue": {"ignore": {}}, "AXSelectedTextRange": {"ignore": {}}}})";

const FieldKeyEditsRow kFieldKeyEditsRows[] = {
    {"backspace on a field that keeps its text", kFieldKeyEditsIgnoring, "backspace", ""},
    {"left on a field that keeps its caret", kFieldKeyEditsIgnoring, "left", ""},
    {"home on a field that keeps its caret", kFieldKeyEditsIgnoring, "home", ""},
    {"select-all on a field that keeps its caret", kFieldKeyEditsIgnoring, "a", R"(["command"])"},
    {"select-all on a password field", R"("secure": true)", "a", R"(["command"])"},
};

// One application per row, numbered from 4194305, each with one window (101, 102, …) whose one
// field holds "Hello world" with the caret at its end and the application's focus.
std::string fieldKeyEditsScene() {
    std::string apps;
    int index = 0;
    for (const FieldKeyEditsRow& row : kFieldKeyEditsRows) {
        if (!apps.empty())
            apps += ",";
        const std::string number = std::to_string(index);
        apps += R"({"pid": )" + std::to_string(4194305 + index) + R"(, "bundleIdentifier": "com.example.Form)" +
                number + R"(", "name": "Form )" + number + R"(", "focus": {"element": "field", "selection": [11, 0]},
                "windows": [{"id": )" + std::to_string(101 + index) + R"(, "name": "form", "title": "Form",
                             "frame": [[120, 90], [720, 520]],
                  "children": [{"name": "field", "role": "AXTextField", "frame": [[12, 40], [400, 24]],
                                "text": "Hello world", "attributes": {"AXDescription": "Name"}, )" +
                row.field + "}]}]}";
        ++index;
    }
    return R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "apps": [)" + apps + "]}";
}

class FieldKeyEditsEndToEndTest : public SceneHostEndToEndTest {
protected:
    void SetUp() override {
        const std::string scene = directory.path("scene.json");
        std::ofstream(scene) << fieldKeyEditsScene();
        start(scene);
    }
};

TEST_F(FieldKeyEditsEndToEndTest, NoKeyIntoAFieldThatDoesNotShowItsEffectIsToldDone) {
    int index = 0;
    for (const FieldKeyEditsRow& row : kFieldKeyEditsRows) {
        SCOPED_TRACE(row.name);
        const auto inspection = run("inspect", {std::to_string(4194305 + index), std::to_string(101 + index),
                                                directory.path("shot-" + std::to_string(index) + ".png")});
        const std::string modifiers = *row.modifiers != '\0' ? std::string(R"(,"modifiers":)") + row.modifiers : "";
        const auto answer = run("action", {},
                                R"({"op":"key","snapshot":")" + stringMember(inspection.data(), "snapshot_id") +
                                    R"(","key":")" + row.key + "\"" + modifiers + "}");
        EXPECT_EQ(answer.word(), "unknown") << answer.output;
        EXPECT_NE(answer.dispatch(), "none") << answer.output;
        EXPECT_EQ(stringMember(answer.native(), "retry_safety"), "unsafe") << answer.output;
        EXPECT_EQ(documentMember(answer.data(), "requires_fresh_observation"), Value(true)) << answer.output;
        ++index;
    }
}

} // namespace
} // namespace zef::e2e
