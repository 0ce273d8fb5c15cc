/*
 * Runs one scenario against both ways of starting a host and checks that giving up the returned
 * pointer ends the service. A host is started on a socket in a temporary directory, polled until
 * it accepts a connection, and then dropped while a weak pointer watches it. The socket and the
 * path are looked at after that pointer has expired, because the stop may still be under way
 * before then.
 */
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrap.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"

namespace tovik::bridge {
namespace {

using StartedHost = std::function<std::shared_ptr<TovikBridgeHost>(const std::string& socketPath)>;

// Whether something answers a connection at `path`.
bool heldHostAnswersAt(const std::string& path) {
    try {
        (void)testing::connectTo(path);
        return true;
    } catch (const platform::PosixError&) {
        return false;
    }
}

bool heldHostSocketExists(const std::string& path) {
    // lstat does not follow links, so a dangling symbolic link left at the path would still count
    // as existing.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A caller that drops the host it was given, started either way, does not leave an accept loop
// serving on a socket whose lease is given up: the host is stopped, and kept until the stop is
// over; then its socket is gone and nothing answers at the path.
TEST(TovikBridgeBootstrapHold, DroppingAHostStartedEitherWayStopsItsAcceptLoopAndRemovesItsSocket) {
    platform::sim::Desktop desktop;
    auto backends = desktop.backends();
    backends.process = std::make_shared<platform::linux_::ProcessBackend>();
    backends.codeSigning =
        std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{});
    const platform::ScopedBackends installed(std::move(backends));
    platform::testing::TempDir directory;

    struct Way {
        const char* name;
        StartedHost start;
    };
    const auto services = [] { return std::make_shared<fakes::FakeServices>(std::nullopt); };
    const Way ways[] = {
        {"startHost",
         [&](const std::string& socketPath) {
             return TovikBridgeBootstrap::startHost(
                 services(), TovikBridgeHostKind::gui, socketPath, {"TEAM"}, {"app.client"}, nullptr, {},
                 {TovikBridgeOperation::listApplications}, std::nullopt, {}, 1 << 20, 25);
         }},
        {"startHostChecked",
         [&](const std::string& socketPath) {
             return TovikBridgeBootstrap::startHostChecked(
                 services(), TovikBridgeHostKind::gui, socketPath, {"TEAM"}, {"app.client"}, nullptr, {},
                 {TovikBridgeOperation::listApplications}, std::nullopt, {}, 1 << 20, 25);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way gets a socket of its own, such as startHost.sock, so nothing left by the first
        // round can answer for the second.
        const std::string socket = directory.path(std::string(way.name) + ".sock");
        auto host = way.start(socket);
        ASSERT_TRUE(host);
        // Polling is needed for startHost, whose start is deferred: a single attempt could come
        // before the socket is bound.
        ASSERT_TRUE(testing::eventually([&] { return heldHostAnswersAt(socket); })) << "the host listens";

        // This watches the ownership the host itself knows through shared_from_this, so it expires
        // when the last such owner lets go, which can be later than the reset of `host` below.
        const std::weak_ptr<TovikBridgeHost> served = host->shared_from_this();
        host.reset();
        ASSERT_TRUE(testing::eventually([&] { return served.expired(); })) << "the stop lets the host go";
        EXPECT_FALSE(heldHostSocketExists(socket));
        EXPECT_FALSE(heldHostAnswersAt(socket));
    }
}

} // namespace
} // namespace tovik::bridge
