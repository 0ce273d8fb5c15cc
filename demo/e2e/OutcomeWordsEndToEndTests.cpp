// The real client against the real demo host, for the word a mutation answers with: a state that
// was already reached is reported unchanged with nothing sent, and a change the application
// turned the other way is never reported as done.

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

std::string outcomeWordsJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

using OutcomeWordsAnswer = SceneHostAnswer;

class OutcomeWordsEndToEndTest : public SceneHostEndToEndTest {
protected:
    // The target `windows` lists for window `id` of process `pid`, as request text.
    std::string windowTarget(const std::string& pid, std::int64_t id) const {
        const auto listed = run("windows", {pid});
        for (const auto& window : documentArray(listed.data(), "windows"))
            if (documentInteger(window, "window_id") == id)
                return outcomeWordsJson(documentMember(window, "target"));
        ADD_FAILURE() << "no window " << id << ": " << listed.output;
        return "null";
    }
};

// Notes is in front with its one window focused: a focus of that window has nothing to do, and a
// launch of Notes nothing to open. Both say so and send nothing; Notes stays in front.
TEST_F(OutcomeWordsEndToEndTest, FocusingTheFocusedWindowAndLaunchingTheFrontApplicationChangeNothing) {
    start(ZEF_DEMO_SCENE);
    const auto focused =
        run("management", {}, R"({"op":"focus","target":)" + windowTarget("4194305", 101) + "}");
    EXPECT_EQ(focused.word(), "completed") << focused.output;
    EXPECT_EQ(focused.state(), "confirmed_no_change") << focused.output;
    EXPECT_EQ(focused.dispatch(), "none") << focused.output;
    EXPECT_EQ(documentMember(focused.data(), "requires_fresh_observation"), Value(false)) << focused.output;

    const auto launched =
        run("launch", {}, R"({"op":"launch","application":{"bundle_id":"com.example.Notes"}})");
    EXPECT_EQ(launched.word(), "completed") << launched.output;
    EXPECT_EQ(launched.state(), "confirmed_no_change") << launched.output;
    EXPECT_EQ(launched.dispatch(), "none") << launched.output;
    EXPECT_EQ(documentInteger(documentMember(launched.reply, "target_receipt"), "pid"), 4194305)
        << launched.output;

    // Another window, brought forward, is a change.
    const auto scratch =
        run("management", {}, R"({"op":"focus","target":)" + windowTarget("4194306", 202) + "}");
    EXPECT_EQ(scratch.word(), "completed") << scratch.output;
    EXPECT_EQ(scratch.state(), "confirmed_change") << scratch.output;
    EXPECT_EQ(scratch.dispatch(), "dispatched") << scratch.output;
}

// A page bar at 50 that its application stores as 0 whatever it is asked: the scroll down was
// sent and moved the page the other way, so its effect is unknown, never completed.
TEST_F(OutcomeWordsEndToEndTest, AScrollTheApplicationReversedIsNotReportedAsDone) {
    const std::string scene = directory.path("reversing.json");
    std::ofstream(scene) << R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "apps": [{
        "pid": 4194305, "bundleIdentifier": "com.example.Pages", "name": "Pages", "frontmost": true,
        "windows": [{
          "id": 101, "name": "book", "title": "Book", "frame": [[120, 90], [720, 520]],
          "children": [
            {"name": "pagesArea", "role": "AXScrollArea", "frame": [[12, 40], [696, 460]],
             "attributes": {"AXDescription": "Pages"}, "scroll": {"verticalBar": false},
             "children": [
               {"name": "page", "role": "AXStaticText", "frame": [[12, 40], [660, 460]], "value": "Page one"},
               {"name": "pageBar", "role": "AXScrollBar", "frame": [[680, 40], [16, 460]], "value": 50,
                "settable": ["AXValue"],
                "attributes": {"AXOrientation": "AXVerticalOrientation", "AXMinValue": 0, "AXMaxValue": 100},
                "faults": {"stores": {"AXValue": {"replace": 0}}}}
             ]}
          ]
        }]
      }]
    })";
    start(scene);
    const auto inspected = run("inspect", {"4194305", "101", directory.path("book.png")});
    const std::string snapshot = stringMember(inspected.data(), "snapshot_id");
    ASSERT_FALSE(snapshot.empty()) << inspected.output;
    std::string area;
    for (const auto& element : documentArray(inspected.data(), "ui_elements"))
        if (stringMember(element, "label") == "Pages")
            area = stringMember(element, "id");
    ASSERT_FALSE(area.empty()) << inspected.output;

    const auto scrolled = run("action", {},
                              R"({"op":"scroll","snapshot":")" + snapshot + R"(","element":")" + area +
                                  R"(","direction":"down","amount":1})");
    EXPECT_EQ(scrolled.word(), "unknown") << scrolled.output;
    EXPECT_EQ(scrolled.state(), "indeterminate") << scrolled.output;
    EXPECT_EQ(scrolled.dispatch(), "may_have_dispatched") << scrolled.output;
    EXPECT_EQ(documentMember(scrolled.data(), "requires_fresh_observation"), Value(true)) << scrolled.output;
    EXPECT_EQ(stringMember(documentMember(scrolled.data(), "error"), "message"),
              "Accessibility scroll bar value moved against the requested direction after dispatch")
        << scrolled.output;
}

} // namespace
} // namespace zef::e2e
