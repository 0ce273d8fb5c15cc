// The real demo host crowded by a local process of the same user that is not allowed: its
// connections never end their requests, or come back as soon as they are closed, and the host
// still serves its signed client; and by one that is allowed and holds every place, when the
// client is told, safe to retry, that the host is busy.

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Files/UniqueFd.hpp"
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

void expectListed(const ProgramRun& run) {
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    if (run.output.empty()) return;
    const auto document = replyDocument(run);
    const auto* data = document.find("data");
    ASSERT_NE(data, nullptr) << run.output;
    EXPECT_EQ(stringMember(*data, "inventory_completeness"), "complete") << run.output;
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
    expectListed(client({"apps"}));
    EXPECT_TRUE(crowd->isRunning());

    crowd->closeStandardInput();
    EXPECT_EQ(crowd->waitUntilExit(endToEndGuard()), Termination::exited(0));
    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

// The crowd of an unsigned copy of the test program: `size` connections, each reopened as soon
// as the host closes it, until its standard input is closed.
std::shared_ptr<platform::process::Child> reopeningCrowd(const std::string& program, const std::string& socket,
                                                         int size) {
    auto crowd = endToEndRunner().launch(
        platform::process::LaunchRequest{program, {"crowd", socket, std::to_string(size)}, true, true, true});
    EXPECT_TRUE(awaitOutputLine(*crowd, "crowded")) << platform::stringOf(crowd->standardError());
    return crowd;
}


// The crowd comes back as soon as each connection is closed, one more than the host has places:
// it never holds one, and every request of the client is served while it runs.
TEST_F(EndToEndTest, AnUnsignedCrowdThatReopensEveryConnectionLeavesEveryRequestOfTheClientServed) {
    DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();
    const std::string crowdProgram = directory.path("crowd");
    platform::testing::copyFile(platform::testing::testProgramPath(), crowdProgram, 0755);
    const auto crowd = reopeningCrowd(crowdProgram, socket(), kCrowdSize + 1);
    for (int request = 0; request < 6; ++request) {
        SCOPED_TRACE(request);
        expectListed(client({"apps"}));
    }
    crowd->closeStandardInput();
    EXPECT_EQ(crowd->waitUntilExit(endToEndGuard()), Termination::exited(0));
    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

// The open-file limit of the host's process, soft and hard alike, while it starts: what a host
// started with `ulimit -n` inherits.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t limit) {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        const rlimit lowered{limit, limit};
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~ScopedDescriptorLimit() { (void)::setrlimit(RLIMIT_NOFILE, &saved_); }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// The same crowd for a host started under `ulimit -n 96`: it holds no more places than its
// descriptors allow, fails no descriptor, and serves the client during the crowd and after it.
TEST_F(EndToEndTest, UnderNinetySixDescriptorsTheHostOutlivesTheCrowdAndServesTheClient) {
    std::optional<DemoHost> host;
    {
        const ScopedDescriptorLimit limit(96);
        host.emplace(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    }
    ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    const std::string crowdProgram = directory.path("crowd");
    platform::testing::copyFile(platform::testing::testProgramPath(), crowdProgram, 0755);
    const auto crowd = reopeningCrowd(crowdProgram, socket(), kCrowdSize + 1);
    for (int request = 0; request < 3; ++request) expectListed(client({"apps"}));
    crowd->closeStandardInput();
    EXPECT_EQ(crowd->waitUntilExit(endToEndGuard()), Termination::exited(0));
    expectListed(client({"apps"}));
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

// A crowd the host allows (the test program, signed like every program of the build) holds every
// place with requests it never ends: the client is refused, safe to retry, by a reply that names
// the busy host, never with the send's broken pipe.
TEST_F(EndToEndTest, WhenAnAllowedCrowdHoldsEveryPlaceTheClientIsToldTheHostIsBusy) {
    DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();
    const auto crowd = reopeningCrowd(platform::testing::testProgramPath(), socket(), kCrowdSize + 1);
    const auto run = client({"apps"});
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    const auto document = replyDocument(run);
    const auto* error = document.find("error");
    ASSERT_NE(error, nullptr) << run.output;
    EXPECT_EQ(stringMember(*error, "code"), "serverBusy") << run.output;
    EXPECT_EQ(stringMember(*error, "message").rfind("Bridge host at " + socket() + " is busy", 0), 0u) << run.output;
    EXPECT_EQ(run.output.find("EPIPE"), std::string::npos) << run.output;
    crowd->closeStandardInput();
    EXPECT_EQ(crowd->waitUntilExit(endToEndGuard()), Termination::exited(0));
    expectListed(client({"apps"}));
    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

// A descriptor of the listening socket that the running process `pid` publishes at `socketPath`,
// taken from it as a debugger may; empty when there is none.
platform::fs::UniqueFd listeningSocketOf(std::int32_t pid, const std::string& socketPath) {
    const platform::fs::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process) return {};
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        const int number = std::atoi(entry.path().filename().c_str());
        platform::fs::UniqueFd taken(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), number, 0)));
        if (!taken) continue;
        int listening = 0;
        socklen_t length = sizeof listening;
        if (::getsockopt(taken.get(), SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening != 1)
            continue;
        sockaddr_un address{};
        socklen_t addressLength = sizeof address;
        if (::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
            address.sun_family != AF_UNIX)
            continue;
        const std::string name(address.sun_path, ::strnlen(address.sun_path, sizeof address.sun_path));
        // Bound at a name of its own beside the socket's, then moved into place.
        if (std::filesystem::path(name).parent_path() == std::filesystem::path(socketPath).parent_path()) return taken;
    }
    return {};
}

// The real demo host whose listening socket is shut down under it (through a descriptor taken
// from the running host): the host can no longer accept anyone, says it failed, names why on
// standard error, stops and ends with its failed status, where it would otherwise spin on a
// socket that stays readable while it says it serves.
TEST_F(EndToEndTest, AHostWhoseListeningSocketIsShutDownUnderItExitsFailedNamingWhy) {
    DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();
    expectListed(client({"apps"}));
    const auto listening = listeningSocketOf(host.processIdentifier(), socket());
    ASSERT_TRUE(listening) << "the host's listening socket was not found";
    ASSERT_EQ(::shutdown(listening.get(), SHUT_RDWR), 0);
    EXPECT_TRUE(host.awaitLine("failed")) << testing::PrintToString(host.lines()) << host.errors();
    EXPECT_EQ(host.awaitExit(), Termination::exited(3)) << host.errors();
    EXPECT_NE(host.errors().find("zef-demo-host: the host failed: The bridge host stopped accepting connections: "
                                 "the listening socket can no longer accept connections\n"),
              std::string::npos)
        << host.errors();
}

} // namespace
} // namespace zef::e2e
