// Clients of the real demo host started for a command that reads its request, whose standard
// input stays open: each waits for its request before it connects, so however many of them wait,
// they hold none of the host's sessions and the allowed client is served beside them.

#include <sys/syscall.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

// Suspends until the main thread of the running `child` waits in a read of its standard input
// (true), or the child ended first.
bool awaitReadingStandardInput(const platform::process::Child& child) {
    const std::string path = "/proc/" + std::to_string(child.processIdentifier()) + "/syscall";
    const std::string reading = std::to_string(SYS_read) + " 0x0 ";
    const auto guard = endToEndGuard();
    while (!guard.hasPassed() && child.isRunning()) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        if (text.str().starts_with(reading)) return true;
        platform::taskSleep(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(EndToEndTest, ClientsWaitingForTheirRequestHoldNoSessionAndTheAllowedClientIsServed) {
    const DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();

    // As many as the host has sessions, each of every command that reads its request.
    const char* const commands[] = {"action", "clipboard", "menus", "management", "launch", "open"};
    std::vector<std::shared_ptr<platform::process::Child>> waiting;
    for (int index = 0; index < 32; ++index)
        waiting.push_back(endToEndRunner().launch(platform::process::LaunchRequest{
            ZEF_DESKTOP_CLIENT, {socket(), commands[index % 6]}, true, true, true}));
    for (const auto& child : waiting) ASSERT_TRUE(awaitReadingStandardInput(*child)) << child->processIdentifier();

    const auto apps = client({"apps"});
    EXPECT_EQ(apps.termination, Termination::exited(0)) << apps.output << apps.errors;
    EXPECT_NE(apps.output.find("\"Notes\""), std::string::npos) << apps.output;

    // Each answers once its input ends: an empty request, told before any connection, fails the
    // run whatever the command.
    for (std::size_t index = 0; index < waiting.size(); ++index) {
        const auto& child = waiting[index];
        child->closeStandardInput();
        const auto termination = child->waitUntilExit(endToEndGuard());
        const std::string command = commands[index % 6];
        EXPECT_EQ(termination, Termination::exited(1)) << command;
        EXPECT_NE(platform::stringOf(child->standardOutput())
                      .find("The " + command + " request read from standard input is empty"),
                  std::string::npos)
            << command << ": " << platform::stringOf(child->standardOutput());
    }
    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

} // namespace
} // namespace zef::e2e
