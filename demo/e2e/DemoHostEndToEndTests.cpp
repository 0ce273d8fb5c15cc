// The real demo host, loading the real library, and the real client program, over a real
// socket in a private directory of each case.

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

// Whether `lines` is `expected` with some of the passing states left out: the host prints a
// state only when its poll sees it, so one that lasted less than a poll may be missing.
bool isStateSequence(const std::vector<std::string>& lines, const std::vector<std::string>& expected,
                     const std::vector<std::string>& required) {
    auto next = expected.begin();
    for (const auto& line : lines) {
        next = std::find(next, expected.end(), line);
        if (next == expected.end()) return false;
        ++next;
    }
    return std::all_of(required.begin(), required.end(), [&](const std::string& state) {
        return std::find(lines.begin(), lines.end(), state) != lines.end();
    });
}

TEST_F(EndToEndTest, TheDemoHostServesTheSocketUntilTerminatedAndLeavesNothingBehind) {
    DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();
    EXPECT_TRUE(pathExists(socket()));
    EXPECT_TRUE(socketAcceptsConnections(socket()));

    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
    EXPECT_TRUE(isStateSequence(host.lines(), {"starting", "ready", "stopping", "stopped"}, {"ready", "stopped"}))
        << testing::PrintToString(host.lines());
    EXPECT_FALSE(pathExists(socket()));
    EXPECT_FALSE(socketAcceptsConnections(socket()));
}

TEST_F(EndToEndTest, TheDemoHostStopsOnInterruptAsOnTermination) {
    DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();
    ASSERT_EQ(::kill(host.processIdentifier(), SIGINT), 0);
    EXPECT_EQ(host.awaitExit(), Termination::exited(0)) << host.errors();
    EXPECT_EQ(host.lines().back(), "stopped");
    EXPECT_FALSE(pathExists(socket()));
}

TEST_F(EndToEndTest, ADemoHostWhoseSceneCannotBeReadReportsTheErrorAndEndsWithStatusOne) {
    DemoHost host(directory.path("missing.json"), socket(), ZEF_CLIENT_IDENTIFIER);
    EXPECT_EQ(host.awaitExit(), Termination::exited(1)) << host.errors();
    const auto lines = host.lines();
    const auto error = std::find(lines.begin(), lines.end(), "error");
    ASSERT_NE(error, lines.end()) << testing::PrintToString(lines);
    // The loader's message follows on a line of its own, and nothing was ever bound.
    ASSERT_NE(error + 1, lines.end());
    EXPECT_FALSE((error + 1)->empty());
    EXPECT_FALSE(pathExists(socket()));
}

// A case whose host keeps the real budgets of its detached reads (every other host but the next
// case's second holds them): an application that never answers makes the listing fail with the inventory's time-out
// once its second has passed, and the host still stops as asked.
TEST_F(EndToEndTest, OnTheRealClockAHungApplicationIsLeftOutOfTheListing) {
    const std::string scene = directory.path("hung.json");
    std::ofstream(scene)
        << R"({"permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
        "apps": [{"pid": 4194305, "name": "Frozen", "bundleIdentifier": "com.example.Frozen", "frontmost": true,
                  "faults": {"hung": true}},
                 {"pid": 4194306, "name": "Prompt", "bundleIdentifier": "com.example.Prompt"}]})";
    DemoHost host(scene, socket(), ZEF_CLIENT_IDENTIFIER, ZEF_DEMO_HOST, DemoHost::Reads::realClock);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();

    // The application that never answers is never waited for: the others are listed, and the
    // listing says which one it left out.
    const auto run = client({"apps"});
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const auto document = replyDocument(run);
    const auto& data = documentMember(document, "data");
    std::vector<std::string> names;
    for (const auto& application : documentArray(data, "apps"))
        names.push_back(stringMember(application, "name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Prompt"})) << run.output;
    EXPECT_EQ(stringMember(data, "inventory_completeness"), "partial") << run.output;
    EXPECT_NE(run.output.find("Application PID 4194305 metadata was unavailable and was omitted."), std::string::npos)
        << run.output;
    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

// An application whose name takes far longer than the budget of its metadata read to answer, in
// real time: a host that holds its reads waits for it and lists it; a host on the real clock
// never does, whether it leaves the application out of the listing or times the whole listing out
// on the inventory's budget. Whatever the machine's speed, only the held host lists it.
TEST_F(EndToEndTest, AnApplicationSlowerThanItsReadBudgetIsListedOnlyByAHostThatHoldsItsReads) {
    const std::string scene = directory.path("slow-name.json");
    std::ofstream(scene)
        << R"({"permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
        "apps": [{"pid": 4194305, "name": "Prompt", "bundleIdentifier": "com.example.Prompt", "frontmost": true},
                 {"pid": 4194306, "name": "Laggard", "bundleIdentifier": "com.example.Laggard",
                  "faults": {"nameLatencyMs": 3000}}]})";
    const auto listedNames = [](const platform::json::Value& document) {
        std::vector<std::string> names;
        for (const auto& application : documentArray(documentMember(document, "data"), "apps"))
            names.push_back(stringMember(application, "name"));
        std::sort(names.begin(), names.end());
        return names;
    };

    {
        DemoHost held(scene, socket(), ZEF_CLIENT_IDENTIFIER, ZEF_DEMO_HOST, DemoHost::Reads::held);
        ASSERT_TRUE(held.awaitLine("ready")) << testing::PrintToString(held.lines()) << held.errors();
        const auto run = client({"apps"});
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        const auto document = replyDocument(run);
        EXPECT_EQ(listedNames(document), (std::vector<std::string>{"Laggard", "Prompt"})) << run.output;
        EXPECT_EQ(stringMember(documentMember(document, "data"), "inventory_completeness"), "complete")
            << run.output;
        EXPECT_EQ(held.stop(), Termination::exited(0)) << held.errors();
    }

    DemoHost realClock(scene, socket(), ZEF_CLIENT_IDENTIFIER, ZEF_DEMO_HOST, DemoHost::Reads::realClock);
    ASSERT_TRUE(realClock.awaitLine("ready")) << testing::PrintToString(realClock.lines()) << realClock.errors();
    const auto run = client({"apps"});
    const auto document = replyDocument(run);
    const auto names = listedNames(document);
    EXPECT_EQ(std::find(names.begin(), names.end(), "Laggard"), names.end()) << run.output;
    if (const auto* error = document.find("error")) {
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        EXPECT_EQ(stringMember(*error, "message"),
                  "Operation timed out: Application inventory did not complete within its 1.00s observation "
                  "budget; native inventory work may still be in progress")
            << run.output;
    } else {
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        EXPECT_NE(run.output.find("Application PID 4194306 metadata was unavailable and was omitted."),
                  std::string::npos)
            << run.output;
    }
    EXPECT_EQ(realClock.stop(), Termination::exited(0)) << realClock.errors();
}

TEST_F(EndToEndTest, WithNoHostListeningAppsEndsWithStatusOneAndOneFailureDocument) {
    const auto run = client({"apps"});
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.errors;
    const auto document = replyDocument(run);
    ASSERT_NE(document.find("success"), nullptr);
    ASSERT_NE(document.find("success")->asBool(), nullptr);
    EXPECT_FALSE(*document.find("success")->asBool());
    const auto* error = document.find("error");
    ASSERT_NE(error, nullptr) << run.output;
    EXPECT_FALSE(stringMember(*error, "code").empty()) << run.output;
    EXPECT_FALSE(stringMember(*error, "message").empty()) << run.output;
}

TEST_F(EndToEndTest, AMalformedCommandLineIsAUsageErrorBeforeAnyConnection) {
    const std::string usage = "Usage: zef-desktop-client <socket> apps | windows <pid> | menus < JSON | inspect <pid> "
                              "<window> <absolute-output-path> [accessibility|pixels] | action < JSON";
    const std::string unknown = "The command \"unknown\" is not one of the client's: give apps, windows, inspect, "
                                "action, clipboard, menus, management, launch or open, written exactly so.";
    // Nothing listens: only the command line's checks can have answered.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"apps", "extra"}, usage}, {{"windows"}, usage}, {{"unknown"}, unknown}};
    for (const auto& [arguments, message] : cases) {
        const auto run = client(arguments);
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.errors;
        const auto document = replyDocument(run);
        const auto* error = document.find("error");
        ASSERT_NE(error, nullptr) << run.output;
        EXPECT_EQ(stringMember(*error, "code"), "DESKTOP_ERROR");
        EXPECT_EQ(stringMember(*error, "message"), message);
    }
}

} // namespace
} // namespace zef::e2e
