// The real client against the real demo host: an untitled button is inspected; the application
// then removes it and shows a titled "Delete" at its very frame. A click of the inspected element
// is refused, names Delete, and presses nothing.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

// "icon" and "delete" share the frame [[20, 40], [96, 28]], so position alone cannot tell them
// apart. Each writes its own word into "status": "Archived" for the icon, "Deleted" for its
// replacement, while "Ready" means that neither was pressed.
const std::string kUntitledReplacedScene = R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                "backingScaleFactor": 2, "builtIn": true}],
  "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
  "apps": [{
    "pid": 4194305, "bundleIdentifier": "com.example.Mail", "name": "Mail", "frontmost": true,
    "windows": [{
      "id": 101, "name": "inbox", "title": "Inbox", "frame": [[120, 90], [720, 520]],
      "children": [
        {"name": "icon", "role": "AXButton", "frame": [[20, 40], [96, 28]],
         "actions": {"AXPress": [{"setAttribute": {"target": "status", "attribute": "AXValue",
                                                   "value": "Archived"}}]}},
        {"name": "status", "role": "AXStaticText", "frame": [[20, 100], [300, 20]], "value": "Ready"},
        {"name": "changer", "role": "AXButton", "title": "Change", "frame": [[400, 300], [96, 28]],
         "actions": {"AXPress": [{"destroy": "icon"}, {"reveal": "inbox"}]}},
        {"name": "delete", "role": "AXButton", "title": "Delete", "frame": [[20, 40], [96, 28]], "hidden": true,
         "actions": {"AXPress": [{"setAttribute": {"target": "status", "attribute": "AXValue",
                                                   "value": "Deleted"}}]}}
      ]
    }]
  }]
})";

class UntitledReplacedEndToEndTest : public SceneHostEndToEndTest {
protected:
    // The pid and window id must match those in the scene. Raising the counter first gives each
    // inspection its own image file: inbox-1.png, then inbox-2.png.
    SceneHostAnswer inspectInbox() {
        return SceneHostAnswer{run(
            "inspect", {"4194305", "101", directory.path("inbox-" + std::to_string(++shots) + ".png")})};
    }
    // Both ids are pasted into the JSON unescaped, so they must hold no quote or backslash.
    SceneHostAnswer click(const std::string& snapshot, const std::string& element) const {
        return SceneHostAnswer{run("action", {},
                                   R"({"op":"click","snapshot":")" + snapshot + R"(","element":")" + element +
                                       R"(","kind":"single"})")};
    }
    int shots = 0;
};

TEST_F(UntitledReplacedEndToEndTest, ATitledDeleteAtAnUntitledButtonsFrameIsNeverPressed) {
    const std::string scene = directory.path("scene.json");
    // The temporary stream is closed at the end of this statement, so the scene is fully written
    // before the host starts.
    std::ofstream(scene) << kUntitledReplacedScene;
    start(scene);
    const auto first = inspectInbox();
    std::string icon, changer;
    for (const auto& element : documentArray(first.data(), "ui_elements")) {
        // "Change" is a button too, so its label is tested first; the untitled button can be
        // picked out only by its role.
        if (stringMember(element, "label") == "Change")
            changer = stringMember(element, "id");
        else if (stringMember(element, "role") == "button")
            icon = stringMember(element, "id");
    }
    ASSERT_FALSE(icon.empty()) << first.output;
    // The change is clicked through this second snapshot, which leaves the first one unused until
    // the click under test. The changer's id still comes from the first inspection, so the ids
    // must be the same in both.
    const auto second = inspectInbox();
    const auto changed = click(stringMember(second.data(), "snapshot_id"), changer);
    // Had the change not gone out, the icon would still be there and the click below would prove
    // nothing.
    ASSERT_EQ(changed.dispatch(), "dispatched") << changed.output;

    const auto clicked = click(stringMember(first.data(), "snapshot_id"), icon);
    EXPECT_EQ(clicked.word(), "refused") << clicked.output;
    EXPECT_NE(clicked.output.find("Delete"), std::string::npos) << clicked.output;
    const auto after = inspectInbox();
    // The text may come back as value or label, so both are read. The comparison is exact, so a
    // button labelled "Delete" does not count as "Deleted". If neither word is found, status stays
    // empty and the check fails too.
    std::string status;
    for (const auto& element : documentArray(after.data(), "ui_elements"))
        for (const char* key : {"value", "label"})
            if (stringMember(element, key) == "Deleted" || stringMember(element, key) == "Ready")
                status = stringMember(element, key);
    EXPECT_EQ(status, "Ready") << "Delete was pressed: " << after.output;
    // The host is released only after this check, because the failure message still reads its
    // errors.
    EXPECT_EQ(host->stop(), platform::process::Termination::exited(0)) << host->errors();
    host.reset();
}

} // namespace
} // namespace zef::e2e
