// The scripted host the client tests answer through, when the client's call ends before it made
// every connection the script expected.

#include "TovikBridge/BridgeClientConnection/ScriptedBridgeHost.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Testing/ScriptedSocketHost.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace tovik::bridge {
namespace scripted_bridge_host_tests {

// A connection to the host at `path` that sends `request` and closes its sending side; the
// kernel completes it before the host accepts it.
platform::fs::UniqueFd connectedClient(const std::string& path, const std::string& request) {
    platform::fs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << errno;
    TovikBridgeSocketIO::writeAll(fd.get(), platform::bytesOf(request), platform::Deadline::afterSeconds(60));
    ::shutdown(fd.get(), SHUT_WR);
    return fd;
}

TEST(ScriptedHostAbandonment, ACallThatThrowsBeforeConnectingEndsTheHostsWaitAsACancelledAccept) {
    // Without abandonment the host would wait out its accept deadline and report a time-out.
    EXPECT_NONFATAL_FAILURE(
        {
            const platform::testing::TempDir temp;
            try {
                testing::ScriptedBridgeHost host(
                    temp.path("bridge.sock"),
                    [](const std::string&, std::int64_t) { return std::string("{}"); });
                throw std::runtime_error("the client refused before it connected");
            } catch (const std::runtime_error&) {
            }
        },
        "ECANCELED");
}

TEST(ScriptedHostAbandonment, AConnectionMadeBeforeTheHostIsAbandonedIsStillServed) {
    const platform::testing::TempDir temp;
    const std::string path = temp.path("bridge.sock");
    std::string received;
    platform::testing::ScriptedSocketHost host(
        path,
        [&](std::int32_t fd) {
            const auto bytes =
                TovikBridgeSocketIO::readAll(fd, 1 << 10, platform::Deadline::afterSeconds(60));
            received.assign(bytes.begin(), bytes.end());
        },
        2);
    const auto client = connectedClient(path, "first");
    const auto failure = host.abandon();
    EXPECT_EQ(received, "first");
    // Only the second, never made, is missing.
    ASSERT_TRUE(failure);
    EXPECT_NE(platform::localizedDescriptionOf(failure).find("ECANCELED"), std::string::npos)
        << platform::localizedDescriptionOf(failure);
}

} // namespace scripted_bridge_host_tests
} // namespace tovik::bridge
