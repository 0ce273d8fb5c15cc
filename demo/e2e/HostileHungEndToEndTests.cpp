// The real demo host and client where an agent's request meets an application that changed under
// it: every answer says truly whether anything was sent, so the agent knows when a retry is safe.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// Notes holds a text field with keyboard focus and a button that changes a label when pressed.
constexpr const char* kFocusedFieldScene = R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                "backingScaleFactor": 2, "builtIn": true}],
  "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
  "pasteboardAccessBehavior": 2,
  "apps": [
    {"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes", "frontmost": true,
     "focus": {"element": "greeting"},
     "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]],
                  "children": [
                    {"name": "greeting", "role": "AXTextField", "frame": [[12, 40], [480, 28]], "text": "Hello"},
                    {"name": "save", "role": "AXButton", "title": "Save", "frame": [[504, 40], [96, 28]],
                     "actions": {"AXPress": [{"setAttribute": {"target": "status", "attribute": "AXValue",
                                                               "value": "Saved"}}]}},
                    {"name": "status", "role": "AXStaticText", "frame": [[12, 76], [696, 20]], "value": ""}]}]}
  ]
})";

std::string hostileJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

class HostileHungEndToEndTest : public EndToEndTest {
protected:
    void start(const char* scene) {
        const std::string path = directory.path("scene.json");
        std::ofstream(path) << scene;
        host.emplace(path, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }

    // The data of one answered run (exit status 0).
    Value answeredData(std::vector<std::string> arguments, const std::string& input = {}) const {
        return documentMember(answered(std::move(arguments), input), "data");
    }

    // The id of the element labelled `label` in an inspection's data.
    static std::string elementLabelled(const Value& inspection, const std::string& label) {
        for (const auto& element : documentArray(inspection, "ui_elements"))
            if (stringMember(element, "label") == label)
                return stringMember(element, "id");
        return {};
    }

    // The value of the first text field in an inspection's data.
    static std::string fieldValue(const Value& inspection) {
        for (const auto& element : documentArray(inspection, "ui_elements"))
            if (stringMember(element, "role") == "textField")
                return stringMember(element, "value");
        return {};
    }

    std::optional<DemoHost> host;
};

// A snapshot that already drove a click must be inspected again before the next input. Every input
// refuses it before anything is sent; a literal insertion, whose host takes the snapshot's lease
// itself, must say the same and never that its text may have been pasted.
TEST_F(HostileHungEndToEndTest, AnInsertionWithASnapshotThatAlreadyDroveAnInputIsRefusedWithNothingSent) {
    start(kFocusedFieldScene);
    const Value inspection = answeredData({"inspect", "4194305", "101", directory.path("notes.png")});
    const std::string snapshot = stringMember(inspection, "snapshot_id");
    const std::string save = elementLabelled(inspection, "Save");
    ASSERT_FALSE(save.empty()) << hostileJson(inspection);

    const Value click = answeredData({"action"}, R"({"op":"click","snapshot":")" + snapshot +
                                                     R"(","element":")" + save + R"("})");
    ASSERT_EQ(stringMember(click, "outcome"), "unknown") << hostileJson(click);
    ASSERT_EQ(documentMember(click, "requires_fresh_observation"), Value(true)) << hostileJson(click);

    // Both spend the same snapshot after the click: neither sends anything.
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"key", R"({"op":"key","snapshot":")" + snapshot + R"(","key":"a"})"},
        {"insert", R"({"op":"insert","snapshot":")" + snapshot + R"(","text":"Shopping"})"},
    };
    for (const auto& [name, input] : inputs) {
        const Value reply = answeredData({"action"}, input);
        EXPECT_EQ(stringMember(reply, "outcome"), "refused") << name << ": " << hostileJson(reply);
        const Value& native = documentMember(reply, "native_outcome");
        if (native.find("state") != nullptr) {
            EXPECT_EQ(stringMember(native, "state"), "refused") << name << ": " << hostileJson(reply);
            EXPECT_NE(stringMember(native, "dispatch_state"), "may_have_dispatched")
                << name << ": " << hostileJson(reply);
        }
        EXPECT_NE(stringMember(documentMember(reply, "error"), "message").find("Snapshot is stale"),
                  std::string::npos)
            << name << ": " << hostileJson(reply);
    }

    // Nothing was typed or pasted into the field.
    const Value again = answeredData({"inspect", "4194305", "101", directory.path("notes-again.png")});
    EXPECT_EQ(fieldValue(again), "Hello") << hostileJson(again);

    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

} // namespace
} // namespace zef::e2e
