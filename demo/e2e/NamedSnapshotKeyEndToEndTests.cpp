// The real client against the real demo host, for a key and an insert aimed at the focused field
// of the inspection they name: the application relabels that field between two inspections (its
// role, frame and identifier unchanged and no title, so both record one receipt). A key or an insert
// naming the older inspection is refused, nothing sent and the clipboard untouched; naming the
// newer one, it goes.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "demo/e2e/FormFieldSceneTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

const std::string kNamedKeyScene = R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                "backingScaleFactor": 2, "builtIn": true}],
  "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
  "pasteboardAccessBehavior": 2,
  "pasteboards": {"Apple CFPasteboard general": {"items": [{"public.utf8-plain-text": "before"}]}},
  "apps": [{
    "pid": 4194305, "bundleIdentifier": "com.example.Form", "name": "Form", "frontmost": true,
    "focus": {"element": "entry", "selection": [3, 0]},
    "windows": [{
      "id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
      "fullScreen": false, "modal": false, "chromeAttributes": {"AXTitleUIElement": "present"},
      "children": [
        {"name": "entry", "role": "AXTextField", "frame": [[12, 40], [400, 24]], "text": "Ada",
         "attributes": {"AXIdentifier": "entry", "AXDescription": "Name"}},
        {"name": "relabel", "role": "AXButton", "title": "Relabel", "frame": [[500, 300], [96, 28]],
         "actions": {"AXPress": [{"setAttribute": {"target": "entry", "attribute": "AXDescription",
                                                   "value": "Email"}}]}}
      ]
    }]
  }]
})";

class NamedSnapshotKeyEndToEndTest : public FormFieldSceneEndToEndTest {
protected:
    std::string formScene() const override { return kNamedKeyScene; }
    std::string changerLabel() const override { return "Relabel"; }
    SceneHostAnswer key(const std::string& snapshot) const { return selectAll(snapshot); }
    SceneHostAnswer insert(const std::string& snapshot) const {
        return run("action", {}, R"({"op":"insert","snapshot":")" + snapshot + R"(","text":" Lovelace"})");
    }
    std::string clipboardText() const {
        return stringMember(run("clipboard", {}, R"({"op":"clipboard-read"})").data(), "text");
    }
    std::optional<std::int64_t> clipboardCount() const {
        return documentInteger(run("clipboard", {}, R"({"op":"clipboard-read"})").data(), "change_count");
    }
    // Refused before anything went, as a stale snapshot naming the field labelled Email.
    static void expectRefusedAsRelabelled(const SceneHostAnswer& refused) {
        EXPECT_EQ(refused.word(), "refused") << refused.output;
        EXPECT_EQ(refused.dispatch(), "none") << refused.output;
        const Value& error = documentMember(refused.data(), "error");
        EXPECT_EQ(stringMember(error, "code"), "SNAPSHOT_STALE") << refused.output;
        EXPECT_NE(stringMember(error, "message").find(R"((AXTextField "Name") is now AXTextField "Email")"), std::string::npos)
            << refused.output;
    }
};

TEST_F(NamedSnapshotKeyEndToEndTest, AKeyOrAnInsertNamingTheOlderInspectionOfARelabelledFieldIsRefused) {
    const std::string olderForKey = inspectForm();
    const std::string olderForInsert = inspectForm();
    const std::string clicking = inspectForm();
    ASSERT_FALSE(changerId.empty());
    const auto relabelled = pressChanger(clicking);
    ASSERT_NE(relabelled.dispatch(), "none") << relabelled.output;
    const std::string newerForInsert = inspectForm();
    const std::string newerForKey = inspectForm();

    // The newer inspections are the newest the store holds: a key naming the older one is
    // proven against the older one all the same.
    expectRefusedAsRelabelled(key(olderForKey));

    const std::string before = clipboardText();
    const auto count = clipboardCount();
    ASSERT_TRUE(count.has_value());
    expectRefusedAsRelabelled(insert(olderForInsert));
    EXPECT_EQ(clipboardText(), before);
    EXPECT_EQ(clipboardCount(), count) << "the clipboard was never written";

    const auto inserted = insert(newerForInsert);
    EXPECT_EQ(inserted.word(), "completed") << inserted.output;
    const auto taken = key(newerForKey);
    EXPECT_EQ(taken.word(), "completed") << taken.output;
    EXPECT_EQ(taken.state(), "confirmed_change") << taken.output;
}

} // namespace
} // namespace zef::e2e
