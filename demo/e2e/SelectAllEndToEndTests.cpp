// The real client against the real demo host: Command-A into a background field is told as done
// only when the whole text is seen selected, so that an agent's "select all, then type over"
// replaces the text; a field that takes the selection write and keeps its caret, or stores
// another range, is told unknown and unsafe to repeat, as `select` on it is.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

// One application per field behaviour, each with one window whose one field holds "Hello world"
// with the caret at its end and the application's focus.
struct SelectAllField {
    const char* name;
    const char* pid;
    const char* window;
    const char* faults; // the field's "faults" member, or empty
    bool selects;
};

const SelectAllField kSelectAllFields[] = {
    {"a field that selects", "4194305", "101", "", true},
    {"a field that ignores the write", "4194306", "102", R"({"stores": {"AXSelectedTextRange": {"ignore": {}}}})",
     false},
    {"a field that stores the first three characters", "4194307", "103",
     R"({"stores": {"AXSelectedTextRange": {"replace": {"range": [0, 3]}}}})", false},
};

std::string selectAllScene() {
    std::string apps;
    for (const SelectAllField& field : kSelectAllFields) {
        if (!apps.empty())
            apps += ",";
        const std::string faults = *field.faults != '\0' ? std::string(R"(, "faults": )") + field.faults : "";
        apps += std::string(R"({"pid": )") + field.pid + R"(, "bundleIdentifier": "com.example.Form)" + field.window +
                R"(", "name": "Form )" + field.window + R"(", "focus": {"element": "field", "selection": [11, 0]},
                "windows": [{"id": )" + field.window + R"(, "name": "form", "title": "Form",
                             "frame": [[120, 90], [720, 520]],
                  "children": [{"name": "field", "role": "AXTextField", "frame": [[12, 40], [400, 24]],
                                "text": "Hello world", "attributes": {"AXDescription": "Name"})" + faults + "}]}]}";
    }
    return R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "apps": [)" + apps + "]}";
}

struct SelectAllAnswer : SceneHostAnswer {
    std::string retry() const { return stringMember(native(), "retry_safety"); }
    std::string message() const { return stringMember(documentMember(data(), "error"), "message"); }
    // The inspected field labelled "Name", or null.
    const Value* field() const {
        for (const auto& element : documentArray(data(), "ui_elements"))
            if (stringMember(element, "label") == "Name")
                return &element;
        return nullptr;
    }
};

class SelectAllEndToEndTest : public SceneHostEndToEndTest {
protected:
    void SetUp() override {
        const std::string scene = directory.path("scene.json");
        std::ofstream(scene) << selectAllScene();
        start(scene);
    }
    SelectAllAnswer ran(const std::string& command, std::vector<std::string> arguments = {},
                        const std::string& input = {}) const {
        return SelectAllAnswer{run(command, std::move(arguments), input)};
    }
    SelectAllAnswer inspect(const SelectAllField& field) {
        return ran("inspect", {field.pid, field.window, directory.path("shot-" + std::to_string(++shots) + ".png")});
    }
    SelectAllAnswer act(const SelectAllAnswer& inspection, const std::string& members) const {
        return ran("action", {},
                   R"({"snapshot":")" + stringMember(inspection.data(), "snapshot_id") + R"(",)" + members + "}");
    }

    int shots = 0;
};

TEST_F(SelectAllEndToEndTest, CommandAIsDoneOnlyWhenTheWholeTextIsSeenSelected) {
    for (const SelectAllField& field : kSelectAllFields) {
        SCOPED_TRACE(field.name);
        const auto before = inspect(field);
        ASSERT_NE(before.field(), nullptr) << before.output;
        const auto selected = act(before, R"("op":"key","key":"a","modifiers":["command"])");
        EXPECT_EQ(documentMember(selected.data(), "requires_fresh_observation"), Value(true)) << selected.output;
        if (field.selects) {
            EXPECT_EQ(selected.word(), "completed") << selected.output;
            EXPECT_EQ(selected.state(), "confirmed_change") << selected.output;
            // Typed over, the whole text goes.
            const auto typedOver = act(inspect(field), R"("op":"key","key":"x")");
            EXPECT_NE(typedOver.word(), "refused") << typedOver.output;
            const auto after = inspect(field);
            ASSERT_NE(after.field(), nullptr) << after.output;
            EXPECT_EQ(stringMember(*after.field(), "value"), "x") << after.output;
            continue;
        }
        EXPECT_EQ(selected.word(), "unknown") << selected.output;
        EXPECT_EQ(selected.state(), "indeterminate") << selected.output;
        EXPECT_EQ(selected.dispatch(), "may_have_dispatched") << selected.output;
        EXPECT_EQ(selected.retry(), "unsafe") << selected.output;
        EXPECT_EQ(selected.message(),
                  "The accessibility value write was accepted, but its requested result could not be verified.")
            << selected.output;
        // `select` of the whole text on the same field says the same.
        const auto again = inspect(field);
        ASSERT_NE(again.field(), nullptr) << again.output;
        const auto chosen = act(again, R"("op":"select","element":")" + stringMember(*again.field(), "id") +
                                           R"(","text":"Hello world")");
        EXPECT_EQ(chosen.word(), "unknown") << chosen.output;
        EXPECT_EQ(chosen.state(), "indeterminate") << chosen.output;
        EXPECT_EQ(chosen.retry(), "unsafe") << chosen.output;
        EXPECT_EQ(chosen.message(), selected.message()) << chosen.output;
        // Nothing was typed meanwhile.
        EXPECT_EQ(stringMember(*again.field(), "value"), "Hello world") << again.output;
    }
}

} // namespace
} // namespace zef::e2e
