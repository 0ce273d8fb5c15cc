// The real client against the real demo host, for an application that does not answer: the
// application listing leaves it out and says why, so every change of it or of its windows is
// refused as one of an application that is not answering, never as a generation to look up again,
// which no listing would give; and a read of it is told as its time-out. The host keeps the real
// budgets of its reads, since a read of the hung application ends only by its budget.

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// Notes answers; Viewer hangs in everything it is asked.
constexpr const char* kHungManagementScene = R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                "backingScaleFactor": 2, "builtIn": true}],
  "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
  "apps": [
    {"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes", "frontmost": true,
     "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]]}]},
    {"pid": 4194306, "bundleIdentifier": "com.example.Viewer", "name": "Viewer",
     "faults": {"hung": true},
     "windows": [{"id": 201, "name": "slider", "title": "Slider", "frame": [[900, 160], [480, 300]]}]}
  ]
})";

std::string hungManagementJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

class HungApplicationManagementEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        const std::string scene = directory.path("hung-viewer.json");
        std::ofstream(scene) << kHungManagementScene;
        host.emplace(scene, socket(), ZEF_CLIENT_IDENTIFIER, ZEF_DEMO_HOST, DemoHost::Reads::realClock);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        }
    }

    std::optional<DemoHost> host;
};

TEST_F(HungApplicationManagementEndToEndTest, EveryChangeOfAnApplicationThatDoesNotAnswerIsRefusedAsNotAnswering) {
    // The listing leaves Viewer out and says why.
    const Value apps = answered({"apps"});
    const std::string warning = "Application PID 4194306 metadata was unavailable and was omitted.";
    EXPECT_NE(hungManagementJson(apps).find(warning), std::string::npos) << hungManagementJson(apps);

    // The targets it was listed with before it stopped answering.
    const std::string application = R"({"pid":4194306,"process_start_identity_decimal":"1"})";
    const std::string window = R"({"pid":4194306,"process_start_identity_decimal":"1","window_id":201,)"
                               R"("bounds":{"x":900,"y":160,"width":480,"height":300},"is_minimized":false})";
    struct Change {
        std::string op;
        std::string target;
        std::string extra;
        std::string notDone;
    };
    const std::vector<Change> changes = {
        {"activate", application, "", "so it was not activated"},
        {"quit", application, "", "so it was not asked to quit"},
        {"focus", window, "", "so its window 201 was not focused"},
        {"minimize", window, "", "so its window 201 was not minimized"},
        {"restore", window, "", "so its window 201 was not restored"},
        {"close", window, "", "so its window 201 was not closed"},
        {"move", window, R"(,"position":{"x":200,"y":150})", "so its window 201 was not moved"},
        {"resize", window, R"(,"size":{"width":300,"height":200})", "so its window 201 was not resized"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.op);
        const auto run =
            client({"management"}, R"({"op":")" + change.op + R"(","target":)" + change.target + change.extra + "}");
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        const Value reply = replyDocument(run);
        const Value& data = documentMember(reply, "data");
        EXPECT_EQ(stringMember(data, "outcome"), "refused") << run.output;
        EXPECT_EQ(documentMember(data, "requires_fresh_observation"), Value(false)) << run.output;
        EXPECT_EQ(data.find("native_outcome"), nullptr) << run.output;
        platform::testing::expectJsonEquals(
            hungManagementJson(documentMember(data, "error")),
            R"({"code":"DESKTOP_ACTION_FAILED","message":"Application PID 4194306 is not answering the host, )"
            R"(which left it out of the application listing ()" +
                warning + "), " + change.notDone + R"(. Nothing was sent: try again once it answers."})");
    }
}

// A read of it is told as its time-out, in words: no details name a type of the library.
TEST_F(HungApplicationManagementEndToEndTest, AReadOfAnApplicationThatDoesNotAnswerIsToldInWords) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"windows", "4194306"},
          std::vector<std::string>{"inspect", "4194306", "201", directory.path("viewer.png")}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto run = client(arguments);
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        const Value reply = replyDocument(run);
        const Value& error = documentMember(reply, "error");
        EXPECT_EQ(stringMember(error, "code"), "timeout") << run.output;
        EXPECT_EQ(stringMember(error, "message"),
                  "Operation timed out: Application PID 4194306 did not answer within 0.25s")
            << run.output;
        EXPECT_EQ(error.find("details"), nullptr) << run.output;
        EXPECT_EQ(run.output.find("tovik."), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace zef::e2e
