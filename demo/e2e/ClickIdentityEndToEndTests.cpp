// The real client against the real demo host, for clicks of an inspected element: what the
// application drew in the element's place since the inspection is never pressed, and a click
// that sent nothing is told as refused, nothing sent, in words that say so.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

const std::string kClickIdentityProcess = "4194305";
const std::string kClickIdentityWindow = "101";

// Mail in front with its inbox: Archive, a status line its buttons write, and Change, which
// removes Archive and shows Delete at `deleteX` (points from the window's left edge; Archive's
// lies at 20). `faults` are the application's own.
std::string clickIdentityScene(int deleteX, const std::string& faults = "{}") {
    return R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "apps": [{
        "pid": 4194305, "bundleIdentifier": "com.example.Mail", "name": "Mail", "frontmost": true,
        "faults": )" +
           faults + R"(,
        "windows": [{
          "id": 101, "name": "inbox", "title": "Inbox", "frame": [[120, 90], [720, 520]],
          "children": [
            {"name": "archive", "role": "AXButton", "title": "Archive", "frame": [[20, 40], [96, 28]],
             "actions": {"AXPress": [{"setAttribute": {"target": "status", "attribute": "AXValue",
                                                       "value": "Archived"}}]}},
            {"name": "status", "role": "AXStaticText", "frame": [[20, 100], [300, 20]], "value": "Ready"},
            {"name": "changer", "role": "AXButton", "title": "Change", "frame": [[400, 300], [96, 28]],
             "actions": {"AXPress": [{"destroy": "archive"}, {"reveal": "inbox"}]}},
            {"name": "delete", "role": "AXButton", "title": "Delete", "frame": [[)" +
           std::to_string(deleteX) + R"(, 40], [96, 28]], "hidden": true,
             "actions": {"AXPress": [{"setAttribute": {"target": "status", "attribute": "AXValue",
                                                       "value": "Deleted"}}]}}
          ]
        }]
      }]
    })";
}

struct ClickIdentityAnswer : SceneHostAnswer {
    std::string retry() const { return stringMember(native(), "retry_safety"); }
    std::string message() const { return stringMember(documentMember(data(), "error"), "message"); }
};

class ClickIdentityEndToEndTest : public SceneHostEndToEndTest {
protected:
    void startOn(const std::string& sceneText) {
        const std::string scene = directory.path("scene.json");
        std::ofstream(scene) << sceneText;
        start(scene);
    }
    ClickIdentityAnswer inspectInbox() {
        return ClickIdentityAnswer{
            run("inspect", {kClickIdentityProcess, kClickIdentityWindow,
                            directory.path("inbox-" + std::to_string(++shots) + ".png")})};
    }
    // The id the inspection gave the element labelled `label`; empty when none.
    static std::string idOf(const ClickIdentityAnswer& inspection, const std::string& label) {
        for (const auto& element : documentArray(inspection.data(), "ui_elements"))
            if (stringMember(element, "label") == label)
                return stringMember(element, "id");
        return {};
    }
    // What the status line reads now.
    std::string status() {
        const auto inspection = inspectInbox();
        for (const auto& element : documentArray(inspection.data(), "ui_elements"))
            if (stringMember(element, "value") == "Archived" || stringMember(element, "value") == "Deleted" ||
                stringMember(element, "value") == "Ready")
                return stringMember(element, "value");
        return "<none>";
    }
    ClickIdentityAnswer click(const std::string& snapshot, const std::string& element,
                              const std::string& kind = "single") const {
        return ClickIdentityAnswer{run("action", {},
                                       R"({"op":"click","snapshot":")" + snapshot + R"(","element":")" +
                                           element + R"(","kind":")" + kind + R"("})")};
    }

    int shots = 0;
};

// Archive inspected, then Delete shown at its frame, 3 points off or 15 points right, over its
// centre: neither a single nor a double click of Archive presses Delete; each is refused, nothing
// sent, naming Delete, and may be asked again on a new inspection.
TEST_F(ClickIdentityEndToEndTest, WhatTheApplicationDrewInAnElementsPlaceIsNeverPressed) {
    for (const int deleteX : {20, 23, 35}) {
        SCOPED_TRACE("Delete at " + std::to_string(deleteX));
        startOn(clickIdentityScene(deleteX));
        const auto single = inspectInbox();
        const auto twice = inspectInbox();
        const auto changing = inspectInbox();
        const std::string archive = idOf(single, "Archive");
        ASSERT_FALSE(archive.empty()) << single.output;
        ASSERT_EQ(idOf(twice, "Archive"), archive) << twice.output;
        const auto changed = click(stringMember(changing.data(), "snapshot_id"), idOf(changing, "Change"));
        ASSERT_EQ(changed.word(), "completed") << changed.output;

        for (const auto& [snapshot, kind] : {std::pair{single, "single"}, std::pair{twice, "double"}}) {
            SCOPED_TRACE(kind);
            const auto clicked = click(stringMember(snapshot.data(), "snapshot_id"), archive, kind);
            EXPECT_EQ(clicked.word(), "refused") << clicked.output;
            EXPECT_EQ(clicked.state(), "refused") << clicked.output;
            EXPECT_EQ(clicked.dispatch(), "none") << clicked.output;
            EXPECT_EQ(clicked.retry(), "safe") << clicked.output;
            EXPECT_EQ(documentMember(clicked.data(), "requires_fresh_observation"), Value(true))
                << clicked.output;
            EXPECT_NE(clicked.message().find("AXButton \"Delete\" lies in its place"), std::string::npos)
                << clicked.output;
        }
        EXPECT_EQ(status(), "Ready") << "nothing was pressed";
        EXPECT_EQ(host->stop(), platform::process::Termination::exited(0)) << host->errors();
        host.reset();
    }
}

// Mail quits and starts again right after a read of Archive's role, the first, the second and
// so on along the inspection and the click: a click that sent nothing is refused, nothing sent,
// safe to repeat; a click that may have landed never says that nothing was sent; and once the
// relaunch comes after everything the click reads, Archive is pressed.
TEST_F(ClickIdentityEndToEndTest, AClickInterruptedByARelaunchSaysWhatWentOut) {
    bool pressed = false;
    for (int read = 1; read <= 12 && !pressed; ++read) {
        SCOPED_TRACE("relaunch after role read " + std::to_string(read));
        startOn(clickIdentityScene(
            20, R"({"relaunchAfterRead": {"element": "archive", "attribute": "AXRole", "occurrence": )" +
                    std::to_string(read) + "}}"));
        const auto inspection = inspectInbox();
        const std::string snapshot = stringMember(inspection.data(), "snapshot_id");
        const std::string archive = idOf(inspection, "Archive");
        if (!snapshot.empty() && !archive.empty()) {
            const auto clicked = click(snapshot, archive);
            const std::string said = clicked.message();
            if (clicked.word() == "completed") {
                pressed = true;
                EXPECT_EQ(clicked.state(), "dispatched_unverified") << clicked.output;
            } else if (clicked.dispatch() == "none") {
                EXPECT_EQ(clicked.word(), "refused") << clicked.output;
                EXPECT_EQ(clicked.state(), "refused") << clicked.output;
                EXPECT_EQ(clicked.retry(), "safe") << clicked.output;
            } else {
                EXPECT_EQ(clicked.word(), "unknown") << clicked.output;
                EXPECT_EQ(clicked.retry(), "unsafe") << clicked.output;
                EXPECT_EQ(said.find("Snapshot is stale"), std::string::npos) << clicked.output;
                EXPECT_EQ(said.find("nothing was sent"), std::string::npos) << clicked.output;
            }
        }
        EXPECT_EQ(host->stop(), platform::process::Termination::exited(0)) << host->errors();
        host.reset();
    }
    EXPECT_TRUE(pressed) << "the click never went out";
}

} // namespace
} // namespace zef::e2e
