// The real client against the real host, on targets that went stale under the request: a window
// minimized since it was listed, an application that quit and started again in the middle of a
// move, a clipboard another program wrote while it was read, an application that
// never answers an inspection. Each reply tells what happened to the target, not a mistake of the
// request nor a fault of the runtime.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/RelaunchingFormScene.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

const char* const kStaleStateWindowsHint =
    "List the application's windows again (`windows`) and retry with the target it gives.";
const char* const kStaleStateAppsHint =
    "List the running applications again (`apps`) and retry with the target it gives.";

std::string staleStateJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

class StaleStateRepliesEndToEndTest : public SceneSwitchingEndToEndTest {
protected:
    std::string windowTarget(const std::string& pid, std::int64_t id) const {
        const auto listed = run("windows", {pid});
        for (const auto& window : documentArray(listed.data(), "windows"))
            if (documentInteger(window, "window_id") == id)
                return staleStateJson(documentMember(window, "target"));
        ADD_FAILURE() << listed.output;
        return "null";
    }
    SceneHostAnswer manage(const std::string& op, const std::string& target, const std::string& extra = {}) const {
        return run("management", {}, R"({"op":")" + op + R"(","target":)" + target + extra + "}");
    }
    // A refusal before anything was sent, of a target gone stale: safe to ask again once the
    // listing named by `hint` gives the current target.
    static void expectStaleTargetRefusal(const SceneHostAnswer& answer, const std::string& message,
                                         const std::string& hint) {
        EXPECT_EQ(answer.word(), "refused") << answer.output;
        EXPECT_EQ(answer.dispatch(), "none") << answer.output;
        EXPECT_EQ(stringMember(answer.native(), "refusal_reason"), "target_unavailable") << answer.output;
        EXPECT_EQ(stringMember(answer.native(), "retry_safety"), "safe") << answer.output;
        EXPECT_EQ(documentMember(answer.data(), "requires_fresh_observation"), Value(true)) << answer.output;
        const Value& error = documentMember(answer.data(), "error");
        EXPECT_EQ(stringMember(error, "code"), "DESKTOP_ACTION_FAILED") << answer.output;
        EXPECT_EQ(stringMember(error, "message"), message) << answer.output;
        EXPECT_EQ(stringMember(error, "hint"), hint) << answer.output;
    }
};

// A focus or a close aims at the window as listed, on screen; one minimized since is told so and
// left alone, while a move of it still applies.
TEST_F(StaleStateRepliesEndToEndTest, AWindowMinimizedSinceItsListingIsAStaleTargetOfFocusAndClose) {
    start(ZEF_DEMO_SCENE);
    for (const std::string op : {"focus", "close"}) {
        SCOPED_TRACE(op);
        const std::string listed = windowTarget("4194306", 202);
        const auto minimized = manage("minimize", listed);
        ASSERT_EQ(minimized.word(), "completed") << minimized.output;
        expectStaleTargetRefusal(manage(op, listed), "Window 202 was minimized since it was listed; nothing was sent.",
                                 kStaleStateWindowsHint);
        const auto restored = manage("restore", windowTarget("4194306", 202));
        ASSERT_EQ(restored.word(), "completed") << restored.output;
    }
    const std::string listed = windowTarget("4194306", 202);
    ASSERT_EQ(manage("minimize", listed).word(), "completed");
    const auto moved = manage("move", listed, R"(,"position":{"x":300,"y":260})");
    EXPECT_EQ(moved.word(), "completed") << moved.output;
}

// The application quits and starts again after the move's or the resize's first read of the
// window's position: nothing was written, and the listing of applications gives the new target.
TEST_F(StaleStateRepliesEndToEndTest, AGeometryChangeForAnApplicationRestartedMeanwhileSaysSo) {
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"move", R"(,"position":{"x":300,"y":260})"},
        {"resize", R"(,"size":{"width":300,"height":200})"},
    };
    for (const auto& [op, extra] : changes) {
        SCOPED_TRACE(op);
        startOn(relaunchingFormScene("form", "AXPosition", 1));
        expectStaleTargetRefusal(
            manage(op, windowTarget("4194305", 101), extra),
            "The application of window 101 quit or was restarted since the window was listed; nothing was sent.",
            kStaleStateAppsHint);
    }
}

// Another program writes the clipboard while it is read: the read is refused, safe to ask again,
// and nothing about it asks the caller to correct the request.
TEST_F(StaleStateRepliesEndToEndTest, AClipboardReadOvertakenByAnotherWriterIsNoMistakeOfTheRequest) {
    startOn(R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "pasteboardAccessBehavior": 2,
      "pasteboards": {"Apple CFPasteboard general": {"items": [{"public.utf8-plain-text": "before"}],
        "externalWriter": {"operation": "changeCount", "call": 2, "text": "rival"}}},
      "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes", "frontmost": true,
                "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]]}]}]
    })");
    const auto read = client({"clipboard"}, R"({"op":"clipboard-read"})");
    const Value reply = replyDocument(read);
    const Value& error = documentMember(reply, "error");
    EXPECT_EQ(stringMember(error, "code"), "notFound") << read.output;
    EXPECT_EQ(stringMember(error, "message"), "The clipboard changed during the read; request a fresh read.")
        << read.output;
    const Value& outcome = documentMember(error, "actionOutcome");
    EXPECT_EQ(stringMember(outcome, "escalation"), "refresh_target") << read.output;
    EXPECT_EQ(stringMember(outcome, "retry_safety"), "safe") << read.output;
}

// An application whose accessibility never answers: the inspection ends as a time-out of that
// application, to be asked again once it answers, not as a fault of the runtime.
TEST_F(StaleStateRepliesEndToEndTest, AnInspectOfAnApplicationThatDoesNotAnswerIsToldAsATimeOutOfIt) {
    startOn(R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes", "frontmost": true,
                "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]]}]},
               {"pid": 4194306, "bundleIdentifier": "com.example.Stuck", "name": "Stuck",
                "faults": {"hung": true, "hangScope": "accessibility"},
                "windows": [{"id": 201, "name": "stuck", "title": "Stuck", "frame": [[300, 200], [400, 300]]}]}]
    })");
    const auto inspected = client({"inspect", "4194306", "201", directory.path("stuck.png")});
    const Value reply = replyDocument(inspected);
    const Value& error = documentMember(reply, "error");
    EXPECT_EQ(stringMember(error, "code"), "timeout") << inspected.output;
    const Value& outcome = documentMember(error, "actionOutcome");
    EXPECT_EQ(stringMember(outcome, "refusal_reason"), "target_unavailable") << inspected.output;
    EXPECT_EQ(stringMember(outcome, "retry_safety"), "safe") << inspected.output;
    EXPECT_EQ(stringMember(error, "actionFailureHint"),
              "The application did not answer in time and nothing was changed; ask again once it answers.")
        << inspected.output;
}

} // namespace
} // namespace zef::e2e
