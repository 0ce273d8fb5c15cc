// The real client's management command against the real demo host, on a window target listed
// before the window moved or closed: every change is refused before anything is sent, told as a
// stale target that the window listing renews, and the window is left as it is.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

const std::string kStaleWindowViewer = "4194306";
constexpr std::int64_t kStaleWindowScratch = 202;

std::string staleWindowJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

class StaleWindowTargetEndToEndTest : public SceneHostEndToEndTest {
protected:
    void SetUp() override { start(ZEF_DEMO_SCENE); }

    // Scratch as `windows` lists it now; null once it is not listed.
    Value scratch() const {
        const auto listed = run("windows", {kStaleWindowViewer});
        for (const auto& window : documentArray(listed.data(), "windows"))
            if (documentInteger(window, "window_id") == kStaleWindowScratch)
                return window;
        return Value();
    }
    std::string scratchTarget() const {
        const Value window = scratch();
        EXPECT_NE(window.find("target"), nullptr) << staleWindowJson(window);
        return staleWindowJson(documentMember(window, "target"));
    }

    SceneHostAnswer manage(const std::string& op, const std::string& target, const std::string& extra = {}) const {
        return run("management", {}, R"({"op":")" + op + R"(","target":)" + target + extra + "}");
    }

    // Each change of Scratch on `stale` is refused with `message`, nothing sent, and leaves the
    // window as `windows` listed it before.
    void expectEveryChangeRefused(const std::string& stale, const std::string& message) const {
        const Value before = scratch();
        const std::vector<std::pair<std::string, std::string>> changes = {
            {"move", R"(,"position":{"x":300,"y":260})"},
            {"resize", R"(,"size":{"width":300,"height":200})"},
            {"close", ""},
            {"focus", ""},
            {"minimize", ""},
            {"restore", ""},
        };
        for (const auto& [op, extra] : changes) {
            SCOPED_TRACE(op);
            const auto refused = manage(op, stale, extra);
            EXPECT_EQ(refused.word(), "refused") << refused.output;
            EXPECT_EQ(refused.state(), "refused") << refused.output;
            EXPECT_EQ(refused.dispatch(), "none") << refused.output;
            EXPECT_EQ(stringMember(refused.native(), "refusal_reason"), "target_unavailable") << refused.output;
            EXPECT_EQ(stringMember(refused.native(), "retry_safety"), "safe") << refused.output;
            EXPECT_EQ(documentMember(refused.data(), "requires_fresh_observation"), Value(true)) << refused.output;
            platform::testing::expectJsonEquals(staleWindowJson(documentMember(refused.data(), "error")),
                             R"({"code":"DESKTOP_ACTION_FAILED","message":")" + message +
                                 R"(","hint":"List the application's windows again (`windows`) and retry with )"
                                 R"(the target it gives."})");
            EXPECT_EQ(refused.reply.find("target_receipt"), nullptr) << refused.output;
            EXPECT_EQ(scratch(), before) << "the window changed";
        }
    }
};

TEST_F(StaleWindowTargetEndToEndTest, AWindowMovedSinceItsListingIsToldAsMovedForEveryChange) {
    const std::string listed = scratchTarget();
    const auto moved = manage("move", scratchTarget(), R"(,"position":{"x":700,"y":180})");
    ASSERT_EQ(moved.word(), "completed") << moved.output;
    expectEveryChangeRefused(listed, "Window 202 moved or was resized since it was listed; nothing was sent.");

    // The listing's new target is taken as it is.
    const auto resized = manage("resize", scratchTarget(), R"(,"size":{"width":500,"height":380})");
    EXPECT_EQ(resized.word(), "completed") << resized.output;
}

TEST_F(StaleWindowTargetEndToEndTest, AWindowClosedSinceItsListingIsToldAsClosedForEveryChange) {
    const std::string listed = scratchTarget();
    const auto closed = manage("close", listed);
    ASSERT_EQ(closed.word(), "completed") << closed.output;
    ASSERT_TRUE(scratch().isNull());
    expectEveryChangeRefused(listed, "Window 202 closed since it was listed; nothing was sent.");
}

} // namespace
} // namespace zef::e2e
