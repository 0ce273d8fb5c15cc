// The real demo host with one application that never answers, beside which the agent changes a
// healthy application's windows: each change is answered with what happened, and the host still
// stops as asked. The host keeps the real budgets of its reads, since a read of the hung
// application ends only by its budget.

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

// Notes answers; Viewer hangs in everything it is asked, and owns windows of its own that a
// search through every application meets.
constexpr const char* kHungBesideNotesScene = R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                "backingScaleFactor": 2, "builtIn": true}],
  "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
  "apps": [
    {"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes", "frontmost": true,
     "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]]},
                 {"id": 102, "name": "scratch", "title": "Scratch", "frame": [[160, 130], [400, 300]]}]},
    {"pid": 4194306, "bundleIdentifier": "com.example.Viewer", "name": "Viewer",
     "faults": {"hung": true},
     "windows": [{"id": 201, "name": "slider", "title": "Slider", "frame": [[900, 160], [480, 300]]}]}
  ]
})";

std::string hungApplicationJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

class HungApplicationRequestsEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        const std::string scene = directory.path("hung-beside-notes.json");
        std::ofstream(scene) << kHungBesideNotesScene;
        host.emplace(scene, socket(), ZEF_CLIENT_IDENTIFIER, ZEF_DEMO_HOST, DemoHost::Reads::realClock);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }

    // The target of Notes' window `id` as its listing gives it.
    Value notesWindowTarget(std::int64_t id) const {
        const auto run = client({"windows", "4194305"});
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        const Value listing = replyDocument(run);
        for (const auto& window : documentArray(documentMember(listing, "data"), "windows"))
            if (documentInteger(window, "window_id") == id)
                return documentMember(window, "target");
        return Value();
    }

    std::optional<DemoHost> host;
};

// A closed window is gone from the window list, so the reply's readback looks for it in every
// running application: the hung one must not hold that search, and with it the reply, past the
// client's wait.
TEST_F(HungApplicationRequestsEndToEndTest, ClosingAHealthyWindowIsAnsweredAsClosedWhileAnotherApplicationHangs) {
    const Value target = notesWindowTarget(102);
    ASSERT_NE(target.find("window_id"), nullptr) << hungApplicationJson(target);

    const auto closed = client({"management"}, R"({"op":"close","target":)" + hungApplicationJson(target) + "}");
    EXPECT_EQ(closed.termination, Termination::exited(0)) << closed.output << closed.errors;
    const Value reply = replyDocument(closed);
    const Value& data = documentMember(reply, "data");
    EXPECT_EQ(stringMember(data, "outcome"), "completed") << closed.output;
    EXPECT_EQ(stringMember(documentMember(data, "native_outcome"), "state"), "confirmed_change") << closed.output;

    // The other window is still there and still answered.
    EXPECT_NE(notesWindowTarget(101).find("window_id"), nullptr);
    EXPECT_EQ(notesWindowTarget(102), Value());

    const auto stopped = host->stop();
    EXPECT_EQ(stopped, Termination::exited(0)) << host->errors();
    EXPECT_EQ(host->errors().find("still running"), std::string::npos) << host->errors();
}

} // namespace
} // namespace zef::e2e
