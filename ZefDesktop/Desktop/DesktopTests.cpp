#include "ZefDesktop/Desktop/Desktop.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotScreenshotRequest.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "ZefDesktop/Desktop/LibraryState.hpp"
#include "ZefDesktop/LibraryPlatformAndCallerCopies/LibraryPlatform.hpp"
#include "ZefDesktop/ZefDesktopInterface.h"

namespace zef::desktop {
namespace {

using namespace std::chrono_literals;
using tovik::bridge::TovikBridgeBootstrap;
using tovik::bridge::TovikEmbeddedBridgeRuntime;

// Waits until every block queued on the main queue before this call has run.
void drainMainQueue() {
    platform::Latch done(1);
    platform::MainQueue::shared().async([&done] { done.countDown(); });
    done.wait();
}

bool desktopSocketExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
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

// Serves every body as an application listing. A server made to hold holds its first request in
// the handler until the test lets it go, and notes whether the service graph of the runtime that
// made it was still there when the handler went on.
class HeldRequestServer final : public tovik::bridge::TovikBridgeServing {
public:
    HeldRequestServer(bool holdsFirstRequest, std::weak_ptr<tovik::bridge::TovikBridgeServiceProviding> services)
        : holdsFirstRequest_(holdsFirstRequest), services_(std::move(services)) {}

    tovik::bridge::TovikBridgeRequest decodeRequest(const platform::Bytes&) override {
        return tovik::bridge::TovikBridgeRequest::listApplications();
    }
    platform::Bytes encodeDecodingFailure(std::exception_ptr) override { return platform::bytesOf("undecodable"); }
    platform::Bytes encodeAdmissionRefusal(const tovik::bridge::TovikBridgeRequest&,
                                           const tovik::bridge::TovikBridgePeer&) override {
        return platform::bytesOf("refused");
    }
    platform::Bytes handleDecoded(const tovik::bridge::TovikBridgeRequest&,
                                  const tovik::bridge::TovikBridgePeer&) override {
        if (holdsFirstRequest_ && !held_.exchange(true)) {
            running.countDown();
            mayReturn.wait();
            servicesOutlivedTheHold = !services_.expired();
        }
        return platform::bytesOf("served");
    }
    SupportedVersions supportedVersions() const override { return TovikBridgeBootstrap::supportedVersions(); }
    std::int64_t operationReceiptSessionCapacity() const override { return 8; }
    bool supportsBrowserHandoffMaintenance() const override { return false; }
    void prepareScreenCaptureKitOwnershipForServing() override {}

    platform::Latch running{1};
    platform::Latch mayReturn{1};
    std::atomic<bool> servicesOutlivedTheHold{false};

private:
    const bool holdsFirstRequest_;
    const std::weak_ptr<tovik::bridge::TovikBridgeServiceProviding> services_;
    std::atomic<bool> held_{false};
};

// A host made for a Desktop under test, its server, and the service graph it serves.
struct HeldRequestHost {
    std::shared_ptr<tovik::bridge::TovikBridgeHost> host;
    std::shared_ptr<HeldRequestServer> server;
    std::weak_ptr<tovik::bridge::TovikBridgeServiceProviding> services;
};

// Makes hosts that admit this unsigned test process as the socket's user and count their drain
// time on `clock`; the first one's server holds its first request. Each is added to `made`.
TovikEmbeddedBridgeRuntime::HostMaker heldRequestHostMaker(std::vector<HeldRequestHost>& made,
                                                           std::shared_ptr<const platform::DeadlineClock> clock) {
    return [&made, clock](const std::shared_ptr<tovik::bridge::TovikBridgeServiceProviding>& services,
                          const TovikBridgeBootstrap::HostConfiguration& configuration) {
        auto server = std::make_shared<HeldRequestServer>(made.empty(), services);
        auto admitting = configuration;
        admitting.allowlistedTeams.clear();
        admitting.requestDrainClock = clock;
        auto host = TovikBridgeBootstrap::host(admitting, server);
        made.push_back(HeldRequestHost{host, server, services});
        return TovikEmbeddedBridgeRuntime::MadeHost{host, [] { return std::set<std::string>{}; }};
    };
}

// Sends the request that the first host's server holds, once that server holds it.
platform::fs::UniqueFd sendTheHeldRequest(const std::string& socket, const std::vector<HeldRequestHost>& made) {
    auto fd = tovik::bridge::testing::connectTo(socket);
    tovik::bridge::TovikBridgeSocketIO::writeAll(fd.get(), platform::bytesOf("listApplications"),
                                                 tovik::bridge::testing::guard());
    ::shutdown(fd.get(), SHUT_WR);
    made.at(0).server->running.wait();
    return fd;
}

std::string servedRoundTrip(const std::string& socket) {
    const auto fd = tovik::bridge::testing::connectTo(socket);
    tovik::bridge::TovikBridgeSocketIO::writeAll(fd.get(), platform::bytesOf("listApplications"),
                                                 tovik::bridge::testing::guard());
    ::shutdown(fd.get(), SHUT_WR);
    return platform::stringOf(
        tovik::bridge::TovikBridgeSocketIO::readAll(fd.get(), 1 << 20, tovik::bridge::testing::guard()));
}

std::string fileContents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A start or a stop that cannot be queued, for want of a thread or of memory at any step of its
// queueing, says so in the status, never "starting" or "stopping" for ever, and a later start
// serves. Each allocation of the queueing is refused once in turn, and its thread start fails,
// in a child process of the test's own.
TEST(DesktopTest, AStartOrStopThatCannotBeQueuedSaysSoAndALaterStartServes) {
    using platform::testing::AllocationRefusal;
    using platform::detail::ScopedThreadStartFailure;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    const auto sweep = [&socket] {
        LibraryState state;
        Desktop desktop(
            [](const std::shared_ptr<tovik::bridge::TovikBridgeServiceProviding>& services,
               const TovikBridgeBootstrap::HostConfiguration& configuration) {
                // This unsigned test process is admitted as the socket's user.
                auto admitting = configuration;
                admitting.allowlistedTeams.clear();
                return TovikEmbeddedBridgeRuntime::MadeHost{
                    TovikBridgeBootstrap::host(admitting, std::make_shared<HeldRequestServer>(false, services)),
                    [] { return std::set<std::string>{}; }};
            },
            state);
        std::string complaints;
        // One call whose queueing meets `fail`; `failed` ends the failure and says whether it was met.
        const auto attempt = [&](const std::string& name, bool isStart, const std::function<void()>& fail,
                                 const std::function<bool()>& failed) {
            // As the interface does before it queues.
            state.set(isStart ? "starting" : "stopping");
            std::string path = socket;
            std::string client = "app.client";
            fail();
            try {
                if (isStart)
                    desktop.start(std::move(path), std::move(client));
                else
                    desktop.stop();
            } catch (...) {
                complaints += name + ": threw\n";
            }
            const bool met = failed();
            if (desktop.tail()) desktop.tail()->value();
            const std::string said = state.value().state;
            if (said == "starting" || said == "stopping") complaints += name + ": still says " + said + "\n";
            desktop.start(socket, "app.client");
            desktop.tail()->value();
            if (state.value().state != "ready" || servedRoundTrip(socket) != "served")
                complaints += name + ": the next start did not serve\n";
            desktop.stop();
            desktop.tail()->value();
            if (state.value().state != "stopped") complaints += name + ": the next stop did not end stopped\n";
            return met;
        };
        std::int64_t refused = 0;
        for (const bool isStart : {true, false}) {
            const std::string call = isStart ? "start" : "stop";
            refused += platform::testing::refuseEachAllocationInTurn(
                call, 500, complaints, [&](const std::string& name, const auto& arm, const auto& met) {
                    return attempt(name, isStart, arm, met);
                });
            std::optional<ScopedThreadStartFailure> noThread;
            const bool threadFailed = attempt(
                call + ", no thread", isStart, [&noThread] { noThread.emplace(); },
                [&noThread] {
                    const bool met = noThread->failures() > 0;
                    noThread.reset();
                    return met;
                });
            if (!threadFailed) complaints += call + ": no thread start failed\n";
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every call said how it ended");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every call said how it ended");
}

// The library's stop ends within its host's one-second drain time, counted here on a clock that
// stands still until the test moves it, however long a handler holds on: the status says what it
// left running, that keeps the socket, its lease and the service graph it runs on until it ends,
// and a start meanwhile either serves another socket or is refused at once on the one still held.
TEST(DesktopTest, AStopEndsWithinTheDrainTimeSayingWhatItLeftRunningAndALaterStartIsNeverQueuedBehindIt) {
    const platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    const std::string other = directory.path("other.sock");
    const auto clock = std::make_shared<platform::ManualDeadlineClock>();
    std::vector<HeldRequestHost> made;
    LibraryState state;
    Desktop desktop(heldRequestHostMaker(made, clock), state);
    desktop.start(socket, "app.client");
    desktop.tail()->value();
    ASSERT_EQ(state.value().state, "ready") << state.value().error.value_or("");
    const auto fd = sendTheHeldRequest(socket, made);

    const auto drainEnds = clock->now() + 1s;
    desktop.stop();
    clock->waitForSleeperAt(drainEnds);
    EXPECT_EQ(state.value().state, "stopping");
    clock->advance(1s);
    desktop.tail()->value();
    const std::string leftRunning =
        "Bridge host at " + socket + " stopped with 1 request(s) still running; they keep its socket and lease until they end";
    EXPECT_EQ(state.value().state, "stopped");
    EXPECT_EQ(state.value().error, std::nullopt);
    EXPECT_EQ(state.value().leftRunning, leftRunning);
    platform::testing::expectJsonEquals(
        platform::json::encode(state.value(), platform::json::CoderOptions::plain()),
        R"({"state":"stopped","leftRunning":")" + leftRunning +
            R"(","accessibility":false,"screenRecording":false,"eventSynthesizing":false,
                "clipboardRead":{"policy":"unknown","readAdmitted":false,"policyAvailable":false}})");
    EXPECT_TRUE(desktopSocketExists(socket));

    // The held socket is refused at once, under any spelling, and another one served meanwhile;
    // every stop until the request ends says it still runs.
    for (const std::string& spelling : {socket, directory.path() + "//./bridge.sock"}) {
        SCOPED_TRACE(spelling);
        desktop.start(spelling, "app.client");
        desktop.tail()->value();
        EXPECT_EQ(state.value().state, "error");
        EXPECT_EQ(state.value().error,
                  "Bridge host at " + spelling + " is retaining ownership while 1 request(s) finish");
        EXPECT_EQ(state.value().leftRunning, std::nullopt);
    }
    EXPECT_EQ(made.size(), 1u);
    desktop.start(other, "app.client");
    desktop.tail()->value();
    EXPECT_EQ(state.value().state, "ready") << state.value().error.value_or("");
    EXPECT_EQ(servedRoundTrip(other), "served");
    desktop.stop();
    desktop.tail()->value();
    EXPECT_EQ(state.value().state, "stopped");
    EXPECT_EQ(state.value().leftRunning, leftRunning);
    EXPECT_FALSE(desktopSocketExists(other));

    made.at(0).server->mayReturn.countDown();
    made.at(0).host->waitUntilFullyStopped();
    EXPECT_TRUE(made.at(0).server->servicesOutlivedTheHold);
    EXPECT_FALSE(desktopSocketExists(socket));
    EXPECT_EQ(fileContents(socket + ".lock"), "");
    desktop.start(socket, "app.client");
    desktop.tail()->value();
    EXPECT_EQ(state.value().state, "ready") << state.value().error.value_or("");
    EXPECT_EQ(servedRoundTrip(socket), "served");
    // Once its requests ended, the runtime kept for them is let go, with its service graph.
    EXPECT_TRUE(made.at(0).services.expired());
    desktop.stop();
    desktop.tail()->value();
    EXPECT_EQ(state.value().state, "stopped");
    EXPECT_EQ(state.value().leftRunning, std::nullopt);
}

// The screenshot copies in the user's temporary directory's "tovik-see" (names beginning with
// "host-snapshot-"), and whatever else stands there.
std::vector<std::string> managedEntries(const std::string& temporaryDirectory) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(temporaryDirectory + "/tovik-see", error);
         it != std::filesystem::directory_iterator(); ++it)
        names.push_back(it->path().filename().string());
    return names;
}

// A stopped host's snapshots go with it, screenshot copies and all, once nothing runs in its
// service graph: at its stop, or, when a request outlived the stop, at the first start or stop
// after that request ended.
TEST(DesktopTest, AStoppedHostsScreenshotCopiesGoWithItsStopOrOnceItsLastRequestEnded) {
    const platform::testing::TempDir temporary;
    platform::testing::ScopedEnv environment;
    environment.set("XDG_RUNTIME_DIR", temporary.path());
    const platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    const std::string source = directory.path("shot.png");
    std::ofstream(source) << "pixels";
    const auto clock = std::make_shared<platform::ManualDeadlineClock>();
    std::vector<HeldRequestHost> made;
    LibraryState state;
    Desktop desktop(heldRequestHostMaker(made, clock), state);
    // The test keeps each store, so only the stop can have removed what it holds.
    std::vector<std::shared_ptr<tovik::automation::SnapshotManagerProtocol>> stores;
    const auto copyIntoTheLatestHost = [&] {
        stores.push_back(made.back().services.lock()->snapshots());
        tovik::automation::SnapshotScreenshotRequest request;
        request.snapshotId = stores.back()->createSnapshot();
        request.screenshotPath = source;
        stores.back()->storeScreenshot(request);
    };

    desktop.start(socket, "app.client");
    desktop.tail()->value();
    ASSERT_EQ(state.value().state, "ready") << state.value().error.value_or("");
    copyIntoTheLatestHost();
    const std::vector<std::string> kept = managedEntries(temporary.path());
    ASSERT_EQ(std::count_if(kept.begin(), kept.end(),
                            [](const std::string& name) { return name.starts_with("host-snapshot-"); }),
              1)
        << testing::PrintToString(kept);
    const auto fd = sendTheHeldRequest(socket, made);

    const auto drainEnds = clock->now() + 1s;
    desktop.stop();
    clock->waitForSleeperAt(drainEnds);
    clock->advance(1s);
    desktop.tail()->value();
    ASSERT_TRUE(state.value().leftRunning);
    EXPECT_FALSE(managedEntries(temporary.path()).empty()) << "the request still runs in the graph";

    made.at(0).server->mayReturn.countDown();
    made.at(0).host->waitUntilFullyStopped();
    desktop.start(socket, "app.client");
    desktop.tail()->value();
    ASSERT_EQ(state.value().state, "ready") << state.value().error.value_or("");
    EXPECT_EQ(managedEntries(temporary.path()), std::vector<std::string>{})
        << "gone once the request ended, although this test still holds the store";

    copyIntoTheLatestHost();
    EXPECT_FALSE(managedEntries(temporary.path()).empty());
    desktop.stop();
    desktop.tail()->value();
    EXPECT_EQ(state.value().state, "stopped");
    EXPECT_EQ(managedEntries(temporary.path()), std::vector<std::string>{})
        << "gone with the stop, although this test still holds the store";
}

// An account whose home cannot hold a temporary directory (system accounts have "/nonexistent"),
// when another user holds the shared name: a host on a scene still starts, its lanes, ledger and
// receipt archive in the process's fresh private directory, which a warning names; it takes no
// part in capture coordination and says so, naming the temporary directory.
TEST(DesktopTest, AHostOnASceneStartsForAnAccountWithoutAUsableHomeWhenTheSharedTemporaryDirectoryIsTaken) {
    // The hosts run on the process's installed backends; only the scene they are told of is this
    // test's.
    (void)LibraryPlatform::installed();
    platform::testing::ScopedEnv environment;
    environment.unset("XDG_RUNTIME_DIR");
    const platform::testing::TempDir base;
    const std::string taken = base.path("tovik-" + std::to_string(::geteuid()));
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(taken.c_str(), 0755), 0);
    const platform::testing::TempDir scratch;
    const std::string home = scratch.path("nonexistent");
    std::string homeFailure;
    try {
        (void)platform::fs::userTemporaryDirectory(base.path(), home);
        FAIL() << "the temporary directory served";
    } catch (const platform::PosixError& error) {
        homeFailure = error.localizedDescription();
    }
    const platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    const platform::testing::LogCapture log(platform::log::Level::warning);

    LibraryState state;
    std::optional<TovikBridgeBootstrap::HostConfiguration> seen;
    Desktop desktop(
        [&seen, &base, &home](const std::shared_ptr<tovik::bridge::TovikBridgeServiceProviding>& services,
                              const TovikBridgeBootstrap::HostConfiguration& configuration) {
            seen = configuration;
            // The server registers where this account's temporary directory would be, as it
            // does on such an account, not in the temporary directory of the user running the
            // test, which other processes share.
            TovikBridgeBootstrap::HostConfiguration registering = configuration;
            registering.screenCaptureKitProcessCapabilityRegistrar = [&base, &home] {
                (void)platform::fs::userTemporaryDirectory(base.path(), home);
            };
            return TovikEmbeddedBridgeRuntime::bootstrapHost(services, registering);
        },
        state, LibraryPlatform::make(platform::testing::demoSceneFile()), {base.path(), home});
    desktop.start(socket, "app.client");
    desktop.tail()->value();
    EXPECT_EQ(state.value().state, "ready") << state.value().error.value_or("");
    EXPECT_TRUE(desktopSocketExists(socket));
    const std::string unusable = "The temporary directory " + taken + " cannot be used: " + homeFailure;
    // The server's capture preparation fails with the home's error, naming the directory.
    ASSERT_TRUE(seen);
    try {
        seen->screenCaptureKitOwnershipPreparer();
        ADD_FAILURE() << "capture was prepared";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.localizedDescription(), unusable);
        EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
        EXPECT_EQ(error.code(), ENOENT);
    }

    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(base.path()))
        names.insert(entry.path().string());
    ASSERT_EQ(names.size(), 2u);
    names.erase(taken);
    const std::string fresh = *names.begin();
    EXPECT_TRUE(fresh.starts_with(taken + "-")) << fresh;
    EXPECT_TRUE(std::filesystem::is_directory(fresh + "/TovikOperationReceipts"));
    // The paste lock of the simulated desktop goes there too, never to the machine's shared one.
    EXPECT_EQ(tovik::automation::ClipboardPasteTransactionGate::privateLockDirectory(), fresh);
    EXPECT_EQ(Desktop::coordinationRootURL(*LibraryPlatform::make(platform::testing::demoSceneFile()),
                                           {base.path(), home}),
              std::optional<std::string>(fresh + "/.tovik"));
    std::vector<std::string> warnings;
    for (const auto& record : log.records()) {
        if (record.category == "TemporaryDirectory" || record.category == "Desktop") warnings.push_back(record.message);
    }
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "The temporary directory " + taken + " is not this user's own (" + taken +
                      " may be opened by other users where only its owner may: make it private to you (chmod go-rwx) and try again), nor can one under the home be used (" + homeFailure + "); using " +
                      fresh + " instead",
                  "This host does not take part in ScreenCaptureKit coordination and refuses to capture: " +
                      unusable}));
    EXPECT_FALSE(std::filesystem::exists(home));

    desktop.stop();
    desktop.tail()->value();
    EXPECT_EQ(state.value().state, "stopped");
    EXPECT_FALSE(desktopSocketExists(socket));
}

// When the temporary directory is what a start cannot have, the error says so and names it: the
// failing step alone ("open /x: ENOENT") would not tell what it was for.
TEST(DesktopTest, AStartThatCannotHaveTheTemporaryDirectoryFailsNamingIt) {
    (void)LibraryPlatform::installed();
    platform::testing::ScopedEnv environment;
    environment.unset("XDG_RUNTIME_DIR");
    const platform::testing::TempDir scratch;
    const std::string missingBase = scratch.path("missing");
    std::string failure;
    try {
        (void)platform::fs::userTemporaryDirectory(missingBase, scratch.path("home"));
        FAIL() << "the temporary directory served";
    } catch (const platform::PosixError& error) {
        failure = error.localizedDescription();
    }
    const platform::testing::TempDir directory;
    struct Case {
        const char* name;
        std::optional<std::string> scene;
    };
    for (const Case& c : {Case{"on a scene", platform::testing::demoSceneFile()}, Case{"without one", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        LibraryState state;
        bool made = false;
        Desktop desktop(
            [&made](const std::shared_ptr<tovik::bridge::TovikBridgeServiceProviding>& services,
                    const TovikBridgeBootstrap::HostConfiguration& configuration) {
                made = true;
                return TovikEmbeddedBridgeRuntime::bootstrapHost(services, configuration);
            },
            state, LibraryPlatform::make(c.scene), {missingBase, scratch.path("home")});
        desktop.start(directory.path("bridge.sock"), "app.client");
        desktop.tail()->value();
        EXPECT_EQ(state.value().state, "error");
        EXPECT_EQ(state.value().error, "The temporary directory " + missingBase + "/tovik-" +
                                           std::to_string(::geteuid()) + " cannot be used: " + failure);
        EXPECT_FALSE(made);
        EXPECT_FALSE(desktopSocketExists(directory.path("bridge.sock")));
    }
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

// A start or a stop that cannot be queued (no thread for the main queue or the folder picker, as
// at the process's limit) says error, rather than "starting" or "stopping" for good or what the
// last call left, and the next start serves. In a
// child process of the test's own, whose main queue has not run yet.
TEST(DesktopInterfaceTest, AStartOrStopTheMainQueueCannotTakeSaysErrorAndTheNextStartServes) {
    using platform::detail::ScopedThreadStartFailure;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    const auto run = [&socket] {
        (void)LibraryPlatform::installed();
        std::string complaints;
        for (const bool isStart : {true, false}) {
            const std::string call = isStart ? "start" : "stop";
            // What the last call left, which a lost call would leave standing.
            LibraryState::shared().set(isStart ? "stopped" : "ready");
            {
                const ScopedThreadStartFailure noThread;
                if (isStart)
                    zef_desktop_start(socket.c_str(), "app.client");
                else
                    zef_desktop_stop();
                if (noThread.failures() == 0) complaints += call + ": the main queue started no thread\n";
            }
            const std::string said = LibraryState::shared().value().state;
            if (said != "error") complaints += call + ": says " + said + "\n";
        }
        zef_desktop_start(socket.c_str(), "app.client");
        drainMainQueue();
        Desktop::shared().tail()->value();
        if (LibraryState::shared().value().state != "ready" || !desktopSocketExists(socket))
            complaints += "the next start did not serve\n";
        try {
            (void)tovik::bridge::testing::connectTo(socket);
        } catch (const platform::PosixError&) {
            complaints += "the next start does not listen\n";
        }
        zef_desktop_stop();
        drainMainQueue();
        Desktop::shared().tail()->value();
        if (LibraryState::shared().value().state != "stopped") complaints += "the next stop did not end stopped\n";
        platform::testing::endWithVerdict(complaints, "every call said how it ended\n");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "every call said how it ended");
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
