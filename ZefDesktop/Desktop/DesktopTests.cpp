#include "ZefDesktop/Desktop/Desktop.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "ZefDesktop/Desktop/LibraryPlatform.hpp"
#include "ZefDesktop/Desktop/LibraryState.hpp"
#include "ZefDesktop/ZefDesktopInterface.h"

namespace zef::desktop {
namespace {

// Waits until every block queued on the main queue before this call has run.
void drainMainQueue() {
    platform::Latch done(1);
    platform::MainQueue::shared().async([&done] { done.countDown(); });
    done.wait();
}

std::string status() {
    char* document = zef_desktop_status();
    EXPECT_NE(document, nullptr);
    std::string text = document == nullptr ? "" : document;
    zef_desktop_free(document);
    return text;
}

TEST(DesktopTest, AFailedHostStartEndsInErrorWithItsMessageAndAStopClearsIt) {
    const platform::testing::TempDir directory;
    const std::string socket = directory.path("x.sock");
    LibraryState state;
    std::optional<tovik::bridge::TovikBridgeBootstrap::HostConfiguration> seen;
    Desktop desktop(
        [&seen](const std::shared_ptr<tovik::bridge::TovikBridgeServiceProviding>&,
                const tovik::bridge::TovikBridgeBootstrap::HostConfiguration& configuration)
            -> tovik::bridge::TovikEmbeddedBridgeRuntime::MadeHost {
            seen = configuration;
            throw platform::ErrorObject("host", 3, {{"NSLocalizedDescription", std::string("no host here")}});
        },
        state);
    desktop.start(socket, "app.client");
    desktop.tail()->value();
    EXPECT_EQ(state.value().state, "error");
    EXPECT_EQ(state.value().error, "no host here");

    // The host was asked for with the library's configuration.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->socketPath, socket);
    EXPECT_EQ(seen->allowlistedBundles, std::set<std::string>{"app.client"});
    EXPECT_EQ(seen->allowlistedTeams.size(), 1u);
    EXPECT_EQ(seen->allowedOperations, Desktop::allowedOperations());
    EXPECT_EQ(seen->hostCapabilities, std::set<std::string>{"backgroundBridgeHost"});
    EXPECT_EQ(seen->maxMessageBytes, 67108864);
    EXPECT_EQ(seen->requestTimeoutSec, 25);
    EXPECT_EQ(seen->requestDrainTimeoutSec, 1);

    desktop.stop();
    desktop.tail()->value();
    EXPECT_EQ(state.value().state, "stopped");
    EXPECT_EQ(state.value().error, std::nullopt);
}

// A host on a simulated scene automates a desktop of its own: its lanes and its mutation ledger
// lie in the process's private runtime directory, never in the user's coordination root.
TEST(DesktopTest, AHostOnASceneCoordinatesInItsPrivateRuntimeDirectoryAndOneWithoutInTheUsers) {
    const platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(Desktop::coordinationRootURL(*LibraryPlatform::make(platform::testing::demoSceneFile())),
              std::optional<std::string>(runtime.path(".tovik")));
    EXPECT_EQ(Desktop::coordinationRootURL(*LibraryPlatform::make(std::nullopt)), std::nullopt);
}

TEST(DesktopTest, TheClientsThirtyOperationsAreAllEmbeddable) {
    EXPECT_EQ(Desktop::allowedOperations().size(), 30u);
    for (const auto operation : Desktop::allowedOperations())
        EXPECT_TRUE(tovik::bridge::embeddedDefaultAllowlist().contains(operation)) << platform::rawValue(operation);
}

TEST(DesktopInterfaceTest, StatusAnswersAtOnceAndStartAndStopShowTheirStateBeforeTheMainQueueRuns) {
    (void)LibraryPlatform::installed();
    zef_desktop_free(nullptr);
    zef_desktop_start(nullptr, "client");
    const platform::testing::TempDir unused;
    zef_desktop_start(unused.path("x.sock").c_str(), nullptr);
    zef_desktop_permission(nullptr);
    zef_desktop_permission("Accessibility");
    zef_desktop_permission("");
    drainMainQueue();

    // The empty desktop grants nothing. An event-synthesizing grant stays for the life of the
    // process, so one that an earlier test of this process recorded still shows (none when this
    // test runs first).
    const std::string stoppedStatus =
        std::string(R"({"state":"stopped","accessibility":false,"screenRecording":false,"eventSynthesizing":)") +
        (LibraryState::shared().value().eventSynthesizing ? "true" : "false") +
        R"(,"clipboardRead":{"policy":"default","readAdmitted":false,"policyAvailable":true}})";
    platform::testing::expectJsonEquals(status(), stoppedStatus);

    // Hold the main queue so the immediate states show.
    platform::Latch held(1), release(1);
    platform::MainQueue::shared().async([&] {
        held.countDown();
        release.wait();
    });
    held.wait();
    const platform::testing::TempDir directory;
    zef_desktop_start((directory.path() + "/\xff.sock").c_str(), "app.client");
    EXPECT_NE(status().find(R"("state":"starting")"), std::string::npos);
    zef_desktop_stop();
    EXPECT_NE(status().find(R"("state":"stopping")"), std::string::npos);
    release.countDown();
    drainMainQueue();
    Desktop::shared().tail()->value();
    platform::testing::expectJsonEquals(status(), stoppedStatus);
}

bool desktopSocketExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(DesktopInterfaceTest, AStartServesTheSocketUntilTheStopRemovesIt) {
    const platform::testing::TempDir directory;
    const std::string socket = directory.path() + "/bridge.sock";
    zef_desktop_start(socket.c_str(), "app.client");
    drainMainQueue();
    Desktop::shared().tail()->value();
    const std::string started = status();
    EXPECT_NE(started.find(R"("state":"ready")"), std::string::npos) << started;
    EXPECT_EQ(started.find(R"("error")"), std::string::npos) << started;
    ASSERT_TRUE(desktopSocketExists(socket));
    EXPECT_NO_THROW(tovik::bridge::testing::connectTo(socket));

    zef_desktop_stop();
    drainMainQueue();
    Desktop::shared().tail()->value();
    const std::string stopped = status();
    EXPECT_NE(stopped.find(R"("state":"stopped")"), std::string::npos) << stopped;
    EXPECT_FALSE(desktopSocketExists(socket));
    EXPECT_THROW(tovik::bridge::testing::connectTo(socket), platform::PosixError);
}

TEST(DesktopInterfaceTest, AStartOnAPathThatCannotBeBoundEndsInErrorAndLeavesNothingBehind) {
    const platform::testing::TempDir directory;
    // The socket's directory is a plain file: no host can bind beneath it.
    const std::string blocker = directory.path() + "/file";
    platform::fs::writeFileAtomically(blocker, platform::bytesOf("x"));
    zef_desktop_start((blocker + "/bridge.sock").c_str(), "app.client");
    drainMainQueue();
    Desktop::shared().tail()->value();
    const std::string failed = status();
    EXPECT_NE(failed.find(R"("state":"error","error":")"), std::string::npos) << failed;

    // A later start on a usable path is not hindered by the failed one.
    const std::string socket = directory.path() + "/bridge.sock";
    zef_desktop_start(socket.c_str(), "app.client");
    drainMainQueue();
    Desktop::shared().tail()->value();
    EXPECT_NE(status().find(R"("state":"ready")"), std::string::npos) << status();
    zef_desktop_stop();
    drainMainQueue();
    Desktop::shared().tail()->value();
    EXPECT_FALSE(desktopSocketExists(socket));
}

TEST(DesktopInterfaceTest, AGrantedEventPermissionStaysGrantedWhileTheLiveCheckSaysNo) {
    auto& desktop = LibraryPlatform::installed()->desktop();
    desktop.setPostEventAllowed(true);
    zef_desktop_permission("eventSynthesizing");
    drainMainQueue();
    desktop.setPostEventAllowed(false);
    EXPECT_NE(status().find(R"("eventSynthesizing":true)"), std::string::npos);
}

} // namespace
} // namespace zef::desktop
