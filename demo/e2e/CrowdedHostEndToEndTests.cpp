// The real demo host crowded by a local process of the same user that is not allowed: its
// connections never end their requests, and the host still serves its signed client once it
// has answered and closed each of them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

// As many connections as the host accepts at once.
constexpr int kCrowdSize = 40;
// The test program's standard descriptors come first; its connections follow in order.
constexpr int kFirstCrowdDescriptor = 3;

// The refusal a peer outside the allow-list reads before the host closes its connection.
void expectUnauthorized(const std::string& answer, int connection) {
    const auto document = platform::json::parse(answer);
    const auto* error = document.find("error");
    ASSERT_NE(error, nullptr) << connection << ": " << answer;
    const auto* envelope = error->find("_0");
    ASSERT_NE(envelope, nullptr) << connection << ": " << answer;
    EXPECT_EQ(stringMember(*envelope, "code"), "unauthorizedClient") << connection;
    EXPECT_EQ(stringMember(*envelope, "message"), "Bridge client is not authorized") << connection;
}

TEST_F(EndToEndTest, ConnectionsOfAnUnallowedProcessThatNeverEndTheirRequestsAreClosedAndTheClientIsServed) {
    DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();

    // An unsigned copy of the test program: same user, no signature the host could allow. It
    // opens its connections, sends nothing, never shuts down a side and keeps them all open
    // until it is let go.
    const std::string crowdProgram = directory.path("crowd");
    platform::testing::copyFile(platform::testing::testProgramPath(), crowdProgram, 0755);
    std::vector<std::string> verbs;
    for (int i = 0; i < kCrowdSize; ++i) {
        verbs.push_back("connect");
        verbs.push_back(socket());
    }
    for (const char* verb : {"say", "connected", "wait"}) verbs.emplace_back(verb);
    const auto crowd =
        endToEndRunner().launch(platform::process::LaunchRequest{crowdProgram, std::move(verbs), true, true, true});
    ASSERT_TRUE(awaitOutputLine(*crowd, "connected")) << platform::stringOf(crowd->standardError());

    // Each connection gets its refusal and then its end of file: the host closed it.
    for (int i = 0; i < kCrowdSize; ++i) {
        const auto connection = descriptorOfChild(*crowd, kFirstCrowdDescriptor + i);
        const StreamRead delivered = readToEnd(connection.get());
        EXPECT_TRUE(delivered.endedCleanly) << i;
        expectUnauthorized(delivered.data, i);
    }
    ASSERT_TRUE(crowd->isRunning());

    // The crowd still holds every connection open; the signed client is served all the same.
    const auto run = client({"apps"});
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const auto document = replyDocument(run);
    const auto* data = document.find("data");
    ASSERT_NE(data, nullptr) << run.output;
    EXPECT_EQ(stringMember(*data, "inventory_completeness"), "complete") << run.output;
    EXPECT_TRUE(crowd->isRunning());

    crowd->closeStandardInput();
    EXPECT_EQ(crowd->waitUntilExit(endToEndGuard()), Termination::exited(0));
    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

} // namespace
} // namespace zef::e2e
