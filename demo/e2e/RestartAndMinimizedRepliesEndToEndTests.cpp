// The real client against the real host, on targets that changed under the request: an
// application that quits and starts again before a key goes or in the middle of a minimize or a
// close, and a window minimized before its focus. Each reply says
// what became of the target, that nothing was sent, and which listing gives the current one.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/e2e/RelaunchingFormScene.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

const char* const kRestartRepliesAppsHint =
    "List the running applications again (`apps`) and retry with the target it gives.";

class RestartAndMinimizedRepliesEndToEndTest : public SceneSwitchingEndToEndTest {
protected:
    std::string windowTarget(const std::string& pid, std::int64_t id) const { return listedWindowTarget(pid, id); }
    SceneHostAnswer manage(const std::string& op, const std::string& target) const {
        return run("management", {}, R"({"op":")" + op + R"(","target":)" + target + "}");
    }
    // A refusal before anything was sent, safe to ask again on the target `hint`'s listing gives.
    static void expectRefusedAsStale(const SceneHostAnswer& answer, const std::string& message,
                                     const std::string& hint) {
        EXPECT_EQ(answer.word(), "refused") << answer.output;
        EXPECT_EQ(answer.dispatch(), "none") << answer.output;
        EXPECT_EQ(stringMember(answer.native(), "retry_safety"), "safe") << answer.output;
        const Value& error = documentMember(answer.data(), "error");
        EXPECT_EQ(stringMember(error, "message"), message) << answer.output;
        EXPECT_EQ(stringMember(error, "hint"), hint) << answer.output;
    }
    int shots = 0;
};

// The application restarts after the inspection, at the key's own reads before any key went: the
// key is refused for the restart, with the listing of applications, never for a focus elsewhere.
TEST_F(RestartAndMinimizedRepliesEndToEndTest, AKeyWhoseApplicationRestartedBeforeAnyKeyWentSaysSo) {
    bool refused = false;
    for (int read = 1; read <= 6 && !refused; ++read) {
        SCOPED_TRACE("relaunch after read " + std::to_string(read));
        startOn(relaunchingFormScene("field", "AXRole", read));
        const std::string generation = formGeneration();
        const auto inspected =
            client({"inspect", "4194305", "101", directory.path("form-" + std::to_string(++shots) + ".png")});
        if (formGeneration() != generation)
            continue;
        const Value inspection = documentMember(replyDocument(inspected), "data");
        const auto key = run("action", {},
                             R"({"snapshot":")" + stringMember(inspection, "snapshot_id") + R"(","op":"key","key":"x"})");
        if (formGeneration() == generation)
            continue;
        ASSERT_EQ(key.word(), "refused") << key.output;
        refused = true;
        expectRefusedAsStale(key, "Background hotkey target process exited or changed process generation",
                             "List the running applications again (`apps`), inspect a window of the one to send the "
                             "key to, and send it on that inspection.");
    }
    EXPECT_TRUE(refused) << "no relaunch came between the inspection and the key";
}

// A window listed as minimized is not brought forward by a focus: refused before anything is
// sent, naming it minimized, with the request that shows it again; it stays minimized.
TEST_F(RestartAndMinimizedRepliesEndToEndTest, AFocusOfAMinimizedWindowIsRefusedBeforeAnythingIsSent) {
    start(ZEF_DEMO_SCENE);
    ASSERT_EQ(manage("minimize", windowTarget("4194306", 202)).word(), "completed");
    const std::string minimized = windowTarget("4194306", 202);
    ASSERT_NE(minimized.find(R"("is_minimized":true)"), std::string::npos) << minimized;
    const auto focused = manage("focus", minimized);
    expectRefusedAsStale(focused, "Window 202 is minimized; nothing was sent.",
                         "Restore the window first (`management` with op `restore`), then list it again and focus "
                         "it.");
    EXPECT_EQ(windowTarget("4194306", 202), minimized) << "the window changed";
}

// The application restarts in the middle of a minimize or a close, at each of the change's reads
// of the window: whenever nothing went out, the change is refused for the restart, with the
// listing of applications; whatever went out is never told as refused.
TEST_F(RestartAndMinimizedRepliesEndToEndTest, AMinimizeOrACloseOverARestartSaysSo) {
    for (const std::string op : {"minimize", "close"}) {
        bool refused = false;
        for (const std::string attribute : {"AXMinimized", "AXPosition", "AXSize", "AXRole"}) {
            for (int read = 1; read <= 2; ++read) {
                SCOPED_TRACE(op + ", relaunch after read " + std::to_string(read) + " of " + attribute);
                startOn(relaunchingFormScene("form", attribute, read));
                const std::string generation = formGeneration();
                const std::string target = windowTarget("4194305", 101);
                if (target.empty() || formGeneration() != generation)
                    continue;
                const auto answer = manage(op, target);
                if (formGeneration() == generation)
                    continue;
                if (answer.dispatch() != "none") {
                    EXPECT_NE(answer.word(), "refused") << answer.output;
                    continue;
                }
                refused = true;
                expectRefusedAsStale(
                    answer,
                    "The application of window 101 quit or was restarted since the window was listed; nothing was "
                    "sent.",
                    kRestartRepliesAppsHint);
            }
        }
        EXPECT_TRUE(refused) << op << ": no relaunch came before anything was sent";
    }
}

} // namespace
} // namespace zef::e2e
