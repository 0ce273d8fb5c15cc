// The real client against the real demo host, for keys aimed at an inspected window's focused
// field: the application then removes the field and shows another in its place, with the same
// frame, role and identifier, and gives it the focus. A key aimed at the inspected field never
// reaches the one drawn in its place: it is refused, nothing sent, naming what holds the focus
// now, and a new inspection aims at the new field.

#include <string>

#include <gtest/gtest.h>

#include "demo/e2e/FormFieldSceneTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

const std::string kKeyReceiverScene = R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                "backingScaleFactor": 2, "builtIn": true}],
  "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
  "apps": [{
    "pid": 4194305, "bundleIdentifier": "com.example.Form", "name": "Form", "frontmost": true,
    "focus": {"element": "name", "selection": [3, 0]},
    "windows": [{
      "id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
      "children": [
        {"name": "name", "role": "AXTextField", "title": "Name", "frame": [[12, 40], [400, 24]], "text": "Ada",
         "attributes": {"AXIdentifier": "entry", "AXDescription": "Name"}},
        {"name": "changer", "role": "AXButton", "title": "Change", "frame": [[500, 300], [96, 28]],
         "actions": {"AXPress": [{"destroy": "name"}, {"reveal": "form"}, {"focus": "email"}]}},
        {"name": "email", "role": "AXTextField", "title": "Email", "frame": [[12, 40], [400, 24]],
         "text": "ada@example.com", "hidden": true,
         "attributes": {"AXIdentifier": "entry", "AXDescription": "Email"}}
      ]
    }]
  }]
})";

class KeyReceiverIdentityEndToEndTest : public FormFieldSceneEndToEndTest {
protected:
    std::string formScene() const override { return kKeyReceiverScene; }
    std::string changerLabel() const override { return "Change"; }
};

TEST_F(KeyReceiverIdentityEndToEndTest, AKeyAimedAtAnInspectedFieldNeverReachesTheOneDrawnInItsPlace) {
    const std::string unchanged = inspectForm();
    const std::string replaced = inspectForm();
    const std::string changing = inspectForm();
    ASSERT_FALSE(changerId.empty());

    // Nothing changed: the inspected field takes the key.
    const auto taken = selectAll(unchanged);
    EXPECT_EQ(taken.word(), "completed") << taken.output;
    EXPECT_EQ(taken.state(), "confirmed_change") << taken.output;

    const auto changed = pressChanger(changing);
    ASSERT_NE(changed.dispatch(), "none") << changed.output;

    // Email holds the focus in Name's place, with its frame, role and identifier.
    const auto refused = selectAll(replaced);
    EXPECT_EQ(refused.word(), "refused") << refused.output;
    EXPECT_EQ(refused.state(), "refused") << refused.output;
    EXPECT_EQ(refused.dispatch(), "none") << refused.output;
    EXPECT_EQ(stringMember(refused.native(), "retry_safety"), "safe") << refused.output;
    EXPECT_EQ(documentMember(refused.data(), "requires_fresh_observation"), Value(true)) << refused.output;
    const Value& error = documentMember(refused.data(), "error");
    EXPECT_EQ(stringMember(error, "code"), "SNAPSHOT_STALE") << refused.output;
    EXPECT_NE(stringMember(error, "message").find(R"((AXTextField "Name") is now AXTextField "Email")"),
              std::string::npos)
        << refused.output;
    EXPECT_FALSE(stringMember(error, "hint").empty()) << refused.output;

    // A new inspection names Email, which then takes the key.
    const auto renewed = selectAll(inspectForm());
    EXPECT_EQ(renewed.word(), "completed") << renewed.output;
}

} // namespace
} // namespace zef::e2e
