// The real demo host answers some connections before it reads their requests: a peer it does not
// allow, and one it allows when every connection place is held. A peer that had written its whole
// request before the host came to it reads that answer and then a clean end of file, never a
// connection reset behind the answer. The request is written while the host is paused, so it lies
// in the socket whole before the host accepts the connection (once every thread of the host has stopped).

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

// As many connections as the host accepts at once.
constexpr int kPlacesOfTheHost = 40;
// The test program's standard descriptors come first; its connection follows.
constexpr int kConnectionDescriptor = 3;

// The code and message of the error envelope a host wrote by itself.
struct HostAnswer {
    std::string code;
    std::string message;
};

HostAnswer hostAnswerOf(const std::string& answer) {
    const auto document = platform::json::parse(answer);
    const auto* error = document.find("error");
    const auto* envelope = error != nullptr ? error->find("_0") : nullptr;
    if (envelope == nullptr) return {};
    return {stringMember(*envelope, "code"), stringMember(*envelope, "message")};
}

// Whether every thread of process `pid` has stopped. A stop signal is taken up by one thread,
// which then stops the others: until it has run, another thread woken by a connection may
// still accept and answer it.
bool everyThreadStopped(std::int32_t pid) {
    bool any = false;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold spaces: the state follows its closing parenthesis.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') return false;
        any = true;
    }
    return any;
}

// Stops `pid` and suspends until every thread of it has stopped (false when the guard passes first).
bool stopWholly(std::int32_t pid) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    const auto guard = endToEndGuard();
    while (!everyThreadStopped(pid)) {
        if (guard.hasPassed()) return false;
        platform::taskSleep(std::chrono::milliseconds(1));
    }
    return true;
}

// A connection that `program` opens to the paused `host` and keeps open, with a whole request
// written on it (by this process, through a copy of the descriptor) and its sending side ended;
// then the host goes on. What the connection delivers, up to its end.
StreamRead answerToAWholeRequestSentWhilePaused(const DemoHost& host, const std::string& program,
                                                const std::string& socketPath) {
    const platform::ScopeExit resume([&] { (void)::kill(host.processIdentifier(), SIGCONT); });
    EXPECT_TRUE(stopWholly(host.processIdentifier()));
    const auto peer = endToEndRunner().launch(
        platform::process::LaunchRequest{program, {"connect", socketPath, "say", "connected", "wait"}, true, true, true});
    const platform::ScopeExit letGo([&] { peer->closeStandardInput(); });
    EXPECT_TRUE(awaitOutputLine(*peer, "connected")) << platform::stringOf(peer->standardError());
    const auto connection = descriptorOfChild(*peer, kConnectionDescriptor);
    const std::string request = R"({"apps":{}})";
    const ssize_t sent = ::send(connection.get(), request.data(), request.size(), MSG_NOSIGNAL);
    const int sendError = errno;
    EXPECT_EQ(sent, static_cast<ssize_t>(request.size())) << "errno " << sendError;
    EXPECT_EQ(::shutdown(connection.get(), SHUT_WR), 0);
    EXPECT_EQ(::kill(host.processIdentifier(), SIGCONT), 0);
    return readToEnd(connection.get());
}

TEST_F(EndToEndTest, APeerTheHostDoesNotAllowReadsItsRefusalAndACleanEndAfterItsWholeRequest) {
    DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();
    // An unsigned copy of the test program: same user, no signature the host could allow.
    const std::string unsignedProgram = directory.path("unsigned");
    platform::testing::copyFile(platform::testing::testProgramPath(), unsignedProgram, 0755);

    const StreamRead delivered = answerToAWholeRequestSentWhilePaused(host, unsignedProgram, socket());
    const HostAnswer answer = hostAnswerOf(delivered.data);
    EXPECT_EQ(answer.code, "unauthorizedClient") << delivered.data;
    EXPECT_EQ(answer.message, "Bridge client is not authorized") << delivered.data;
    EXPECT_TRUE(delivered.endedCleanly) << delivered.data;
    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

TEST_F(EndToEndTest, APeerFindingEveryPlaceHeldReadsTheBusyAnswerAndACleanEndAfterItsWholeRequest) {
    DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();
    // The test program, signed like every program of the build, which the host allows: one more
    // connection than there are places, each held with a request never ended, and reopened as
    // soon as the host closes it.
    const std::string program = platform::testing::testProgramPath();
    const auto crowd = endToEndRunner().launch(platform::process::LaunchRequest{
        program, {"crowd", socket(), std::to_string(kPlacesOfTheHost + 1)}, true, true, true});
    const platform::ScopeExit letCrowdGo([&] { crowd->closeStandardInput(); });
    ASSERT_TRUE(awaitOutputLine(*crowd, "crowded")) << platform::stringOf(crowd->standardError());
    // Every place is held once the client is told the host is busy; a client served before that
    // came while the crowd still took its places, and left its place to the crowd.
    bool toldBusy = false;
    for (int attempt = 0; attempt < 20 && !toldBusy; ++attempt) {
        const auto run = client({"apps"});
        toldBusy = run.termination == Termination::exited(1) && run.output.find("serverBusy") != std::string::npos;
    }
    ASSERT_TRUE(toldBusy);

    const StreamRead delivered = answerToAWholeRequestSentWhilePaused(host, program, socket());
    const HostAnswer answer = hostAnswerOf(delivered.data);
    EXPECT_EQ(answer.code, "serverBusy") << delivered.data;
    EXPECT_EQ(answer.message, "Bridge connection capacity is temporarily saturated") << delivered.data;
    EXPECT_TRUE(delivered.endedCleanly) << delivered.data;

    crowd->closeStandardInput();
    EXPECT_EQ(crowd->waitUntilExit(endToEndGuard()), Termination::exited(0));
    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

} // namespace
} // namespace zef::e2e
