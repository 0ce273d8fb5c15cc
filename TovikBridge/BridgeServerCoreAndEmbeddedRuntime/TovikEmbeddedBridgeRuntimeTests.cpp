#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrap.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntime.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntimeError.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostError.hpp"

namespace tovik::bridge {
namespace {

using State = TovikEmbeddedBridgeRuntimeState;
using Snapshot = TovikEmbeddedBridgeRuntimeSnapshot;
using platform::bytesOf;
using platform::stringOf;
using namespace std::chrono_literals;

// Serves every body as one application listing; the test scripts its preparation and its
// handling.
class ScriptedServer : public TovikBridgeServing {
public:
    TovikBridgeRequest decodeRequest(const platform::Bytes&) override { return TovikBridgeRequest::listApplications(); }
    platform::Bytes encodeDecodingFailure(std::exception_ptr) override { return bytesOf("undecodable"); }
    platform::Bytes encodeAdmissionRefusal(const TovikBridgeRequest&, const TovikBridgePeer&) override {
        return bytesOf("refused");
    }
    platform::Bytes handleDecoded(const TovikBridgeRequest&, const TovikBridgePeer&) override {
        if (handle) handle();
        return bytesOf("served");
    }
    SupportedVersions supportedVersions() const override { return TovikBridgeBootstrap::supportedVersions(); }
    std::int64_t operationReceiptSessionCapacity() const override { return 8; }
    bool supportsBrowserHandoffMaintenance() const override { return false; }
    void prepareScreenCaptureKitOwnershipForServing() override {
        if (prepare) prepare();
    }

    std::function<void()> prepare;
    std::function<void()> handle;
};

std::string roundTrip(const std::string& path) {
    const auto fd = testing::connectTo(path);
    TovikBridgeSocketIO::writeAll(fd.get(), bytesOf("listApplications"), testing::guard());
    ::shutdown(fd.get(), SHUT_WR);
    return stringOf(TovikBridgeSocketIO::readAll(fd.get(), 1 << 20, testing::guard()));
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TovikEmbeddedBridgeRuntime::Configuration configuration(const std::string& socketPath, std::set<std::string> teams = {"TEAM"},
                                                        std::set<std::string> bundles = {"app.client"},
                                                        double drainSeconds = 0) {
    return TovikEmbeddedBridgeRuntime::Configuration(socketPath, std::move(teams), std::move(bundles),
                                                     {TovikBridgeOperation::listApplications}, TovikBridgeHostKind::gui,
                                                     {"custom"}, 1 << 20, 25, drainSeconds);
}

class TovikEmbeddedBridgeRuntimeTests : public ::testing::Test {
protected:
    TovikEmbeddedBridgeRuntimeTests() {
        // Starting registers this process's ScreenCaptureKit capability marker, which lives in
        // the user's private temporary directory: here, one of the test's own.
        environment.set("XDG_RUNTIME_DIR", runtimeDirectory.path());
        auto backends = desktop.backends();
        backends.process = std::make_shared<platform::linux_::ProcessBackend>();
        backends.children = std::make_shared<platform::linux_::ChildRunner>();
        backends.codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{});
        installed.emplace(std::move(backends));
        services = std::make_shared<TovikEmbeddedBridgeServices>(
            std::make_shared<automation::DesktopMutationWatermarkStore>(directory.path("watermarks")),
            automation::InMemorySnapshotManager::Options(600, 25, false, true),
            TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
            std::make_shared<automation::NoopAutomationFeedbackClient>(),
            std::make_shared<automation::DesktopOperationLaneCoordinator>(directory.path(".tovik")));
    }
    ~TovikEmbeddedBridgeRuntimeTests() override {
        if (runtime) runtime->stopChecked();
    }

    // Hosts are served by `server`, admitting this process's user (the test is unsigned).
    void makeRuntime(TovikEmbeddedBridgeRuntime::Configuration given) {
        runtime = std::make_shared<TovikEmbeddedBridgeRuntime>(
            std::move(given), services,
            [this](const std::shared_ptr<TovikBridgeServiceProviding>& provider,
                   const TovikBridgeBootstrap::HostConfiguration& hostConfiguration) {
                EXPECT_TRUE(platform::MainActor::isCurrent());
                EXPECT_EQ(provider, services);
                seen = hostConfiguration;
                ++hostsMade;
                auto admittingUser = hostConfiguration;
                admittingUser.allowlistedTeams.clear();
                auto host = TovikBridgeBootstrap::host(admittingUser, server);
                madeHosts.push_back(host);
                return TovikEmbeddedBridgeRuntime::MadeHost{
                    std::move(host), [this] { return std::set<std::string>{"backgroundBridgeHost", "afterStart"}; }};
            },
            hooks);
    }

    platform::testing::TempDir runtimeDirectory;
    platform::testing::ScopedEnv environment;
    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> installed;
    platform::testing::TempDir directory;
    std::string path = directory.path("bridge.sock");
    std::shared_ptr<TovikEmbeddedBridgeServices> services;
    std::shared_ptr<ScriptedServer> server = std::make_shared<ScriptedServer>();
    TovikEmbeddedBridgeRuntime::LifecycleHooks hooks;
    std::shared_ptr<TovikEmbeddedBridgeRuntime> runtime;
    std::optional<TovikBridgeBootstrap::HostConfiguration> seen;
    std::atomic<int> hostsMade{0};
    // Every host made, in the main domain, in order.
    std::vector<std::shared_ptr<TovikBridgeHost>> madeHosts;
    // What the lifecycle hooks count. Members, not locals of a test: the runtime keeps its hooks
    // and the fixture's final stop still calls them after a test's body has ended.
    std::atomic<int> enqueuedStarts{0}, enqueuedStops{0}, enqueuedRestarts{0}, willStart{0}, willStop{0};
};

TEST(TovikEmbeddedBridgeRuntimeConfigurationTest, KeepsOnlyEmbeddableOperationsAndAlwaysAdvertisesTheBackgroundHost) {
    const TovikEmbeddedBridgeRuntime::Configuration built(
        "/tmp/x.sock", {"T"}, {"B"},
        {TovikBridgeOperation::listApplications, TovikBridgeOperation::unhideApplication,
         TovikBridgeOperation::daemonStatus},
        TovikBridgeHostKind::gui, {"agentExecutionTrace"}, 64, 25, 1);
    EXPECT_EQ(built.allowedOperations(), std::set<TovikBridgeOperation>{TovikBridgeOperation::listApplications});
    EXPECT_EQ(built.hostCapabilities(), std::set<std::string>{"backgroundBridgeHost"});
    EXPECT_EQ(built.socketPath(), "/tmp/x.sock");
    EXPECT_EQ(built.maxMessageBytes(), 64);
}

TEST(TovikEmbeddedBridgeRuntimeConfigurationTest, RefusesEmptyAllowlistsTeamsFirstWithTheirExactMessages) {
    struct Case {
        std::set<std::string> teams, bundles;
        std::optional<TovikEmbeddedBridgeRuntimeError> expected;
        std::string message;
    };
    const std::string teamText = "An embedded Bridge host requires at least one explicitly allowlisted Team ID";
    const std::string bundleText =
        "An embedded Bridge host requires at least one explicitly allowlisted bundle identifier";
    for (const auto& c : {Case{{}, {}, TovikEmbeddedBridgeRuntimeError::emptyTeamAllowlist(), teamText},
                          Case{{}, {"B"}, TovikEmbeddedBridgeRuntimeError::emptyTeamAllowlist(), teamText},
                          Case{{"T"}, {}, TovikEmbeddedBridgeRuntimeError::emptyBundleAllowlist(), bundleText},
                          Case{{"T"}, {"B"}, std::nullopt, ""}}) {
        try {
            configuration("/tmp/x.sock", c.teams, c.bundles).validate();
            EXPECT_FALSE(c.expected) << c.message;
        } catch (const TovikEmbeddedBridgeRuntimeError& error) {
            ASSERT_TRUE(c.expected);
            EXPECT_EQ(error, *c.expected);
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
    }
}

TEST_F(TovikEmbeddedBridgeRuntimeTests, AnEmptyAllowlistFailsTheStartBeforeAnythingChanges) {
    hooks.willStartHost = [&] { ++willStart; };
    makeRuntime(configuration(path, {}, {}));
    EXPECT_THROW(runtime->startChecked(), TovikEmbeddedBridgeRuntimeError);
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::stopped, path, {}}));
    EXPECT_EQ(willStart, 0);
    EXPECT_EQ(hostsMade, 0);
}

TEST_F(TovikEmbeddedBridgeRuntimeTests, ASecondStartReturnsTheRunningHostsSnapshotAndAStopReleasesThePath) {
    hooks.didEnqueueStart = [&] { ++enqueuedStarts; };
    hooks.willStartHost = [&] { ++willStart; };
    hooks.willStopHost = [&] { ++willStop; };
    auto given = configuration(path);
    given.operationReceiptTemporaryDirectory = directory.path();
    makeRuntime(std::move(given));

    const Snapshot ready{State::ready, path, {"afterStart", "backgroundBridgeHost"}};
    EXPECT_EQ(runtime->startChecked(), ready);
    EXPECT_EQ(runtime->startChecked(), ready);
    EXPECT_EQ(enqueuedStarts, 2);
    EXPECT_EQ(willStart, 1);
    EXPECT_EQ(hostsMade, 1);
    EXPECT_EQ(roundTrip(path), "served");

    // The host was built from the configuration, with its teams and the shared service graph.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->socketPath, path);
    EXPECT_EQ(seen->allowlistedTeams, std::set<std::string>{"TEAM"});
    EXPECT_EQ(seen->allowlistedBundles, std::set<std::string>{"app.client"});
    EXPECT_EQ(seen->hostCapabilities, (std::set<std::string>{"backgroundBridgeHost", "custom"}));
    EXPECT_EQ(seen->desktopMutationWatermarkStore, services->desktopMutationWatermarkStore());
    EXPECT_EQ(seen->desktopOperationLaneCoordinator, services->operationLaneCoordinator());
    EXPECT_TRUE(seen->hostIdentity);
    EXPECT_FALSE(seen->daemonControl);
    EXPECT_FALSE(seen->automationActivityObserver);
    EXPECT_EQ(seen->operationReceiptTemporaryDirectory, directory.path());

    runtime->stopChecked();
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::stopped, path, {}}));
    EXPECT_EQ(willStop, 1);
    EXPECT_FALSE(exists(path));
}

TEST_F(TovikEmbeddedBridgeRuntimeTests, StoppingANeverStartedRuntimeTouchesNoHost) {
    hooks.didEnqueueStop = [&] { ++enqueuedStops; };
    hooks.willStopHost = [&] { ++willStop; };
    makeRuntime(configuration(path));
    runtime->stopChecked();
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::stopped, path, {}}));
    EXPECT_EQ(enqueuedStops, 1);
    EXPECT_EQ(willStop, 0);
}

TEST_F(TovikEmbeddedBridgeRuntimeTests, AFailedStartReleasesItsHostAndALaterStartTriesAgainFromTheBeginning) {
    hooks.willStartHost = [&] { ++willStart; };
    std::atomic<bool> failPreparation{true};
    server->prepare = [&] {
        if (failPreparation) throw platform::ErrorObject("prep", 7, {});
    };
    makeRuntime(configuration(path));
    try {
        runtime->startChecked();
        ADD_FAILURE() << "started";
    } catch (const platform::ErrorObject& error) {
        EXPECT_EQ(error.domain(), "prep");
        EXPECT_EQ(error.code(), 7);
    }
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::stopped, path, {}}));
    EXPECT_FALSE(exists(path));

    failPreparation = false;
    EXPECT_EQ(runtime->startChecked().state, State::ready);
    EXPECT_EQ(willStart, 2);
    EXPECT_EQ(hostsMade, 2);
    EXPECT_EQ(roundTrip(path), "served");
}

TEST_F(TovikEmbeddedBridgeRuntimeTests, ARegistrarFailureMakesNoHost) {
    auto failing = configuration(path);
    failing.screenCaptureKitProcessCapabilityRegistrar = [] { throw platform::ErrorObject("registrar", 1, {}); };
    makeRuntime(failing);
    EXPECT_THROW(runtime->startChecked(), platform::ErrorObject);
    EXPECT_EQ(hostsMade, 0);
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::stopped, path, {}}));
}

TEST_F(TovikEmbeddedBridgeRuntimeTests, SnapshotsShowStartingAndStoppingWhileTheirHooksWait) {
    platform::Latch inStart(1), releaseStart(1), inStop(1), releaseStop(1);
    hooks.willStartHost = [&] {
        inStart.countDown();
        releaseStart.wait();
    };
    hooks.willStopHost = [&] {
        inStop.countDown();
        releaseStop.wait();
    };
    makeRuntime(configuration(path));
    const auto start = platform::Task<Snapshot>::detached([this] { return runtime->startChecked(); });
    inStart.wait();
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::starting, path, {}}));
    releaseStart.countDown();
    EXPECT_EQ(start.value().state, State::ready);

    const auto stop = platform::Task<void>::detached([this] { runtime->stopChecked(); });
    inStop.wait();
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::stopping, path, {"afterStart", "backgroundBridgeHost"}}));
    releaseStop.countDown();
    stop.value();
    EXPECT_EQ(runtime->snapshot().state, State::stopped);
}

// A stop ends at its drain time, counted here on a clock that stands still until the test moves
// it, whatever its handler still does. It says what it left running, the runtime keeps that host
// until the request has ended, and a start or restart on the path it still holds is refused at
// once, never queued until then.
TEST_F(TovikEmbeddedBridgeRuntimeTests, AStopEndsAtItsDrainTimeAndAStartIsRefusedUntilWhatItLeftRunningHasEnded) {
    platform::Latch running(1), mayReturn(1);
    std::atomic<bool> first{true};
    server->handle = [&] {
        if (first.exchange(false)) {
            running.countDown();
            mayReturn.wait();
        }
    };
    hooks.willStartHost = [&] { ++willStart; };
    auto given = configuration(path, {"TEAM"}, {"app.client"}, 1);
    const auto clock = std::make_shared<platform::ManualDeadlineClock>();
    given.requestDrainClock = clock;
    makeRuntime(std::move(given));
    runtime->startChecked();
    EXPECT_EQ(seen->requestDrainClock, clock);

    const auto fd = testing::connectTo(path);
    TovikBridgeSocketIO::writeAll(fd.get(), bytesOf("listApplications"), testing::guard());
    ::shutdown(fd.get(), SHUT_WR);
    running.wait();

    const auto drainEnds = clock->now() + 1s;
    const auto stop = platform::Task<TovikBridgeHostStopOutcome>::detached([this] { return runtime->stopChecked(); });
    clock->waitForSleeperAt(drainEnds);
    EXPECT_EQ(runtime->snapshot().state, State::stopping);
    EXPECT_FALSE(stop.isFinished());
    clock->advance(1s);
    const auto outcome = stop.value();
    const auto* retained = outcome.as<TovikBridgeHostStopOutcome::OwnershipRetained>();
    ASSERT_NE(retained, nullptr);
    EXPECT_EQ(retained->pendingRequestCount, 1);
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::stopped, path, {}}));
    ASSERT_TRUE(runtime->retainedOwnership());
    EXPECT_EQ(runtime->retainedOwnership()->pendingRequestCount, 1);
    EXPECT_TRUE(exists(path));

    const std::vector<std::pair<const char*, std::function<void()>>> starts = {
        {"start", [this] { runtime->startChecked(); }}, {"restart", [this] { runtime->restartChecked(); }}};
    for (const auto& [name, startAgain] : starts) {
        SCOPED_TRACE(name);
        try {
            startAgain();
            ADD_FAILURE() << "started on a retained path";
        } catch (const TovikBridgeHostError& error) {
            EXPECT_EQ(error, TovikBridgeHostError::requestsStillDraining(path, 1));
            EXPECT_EQ(error.localizedDescription(),
                      "Bridge host at " + path + " is retaining ownership while 1 request(s) finish");
        }
        EXPECT_EQ(runtime->snapshot(), (Snapshot{State::stopped, path, {}}));
    }
    EXPECT_EQ(willStart, 1);
    EXPECT_EQ(hostsMade, 1);
    // A stop meanwhile says the same.
    const auto again = runtime->stopChecked();
    ASSERT_TRUE(again.is<TovikBridgeHostStopOutcome::OwnershipRetained>());
    EXPECT_EQ(again.as<TovikBridgeHostStopOutcome::OwnershipRetained>()->pendingRequestCount, 1);

    mayReturn.countDown();
    madeHosts.front()->waitUntilFullyStopped();
    EXPECT_EQ(runtime->retainedOwnership(), std::nullopt);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(runtime->startChecked().state, State::ready);
    EXPECT_EQ(hostsMade, 2);
    EXPECT_EQ(roundTrip(path), "served");
    EXPECT_TRUE(runtime->stopChecked().is<TovikBridgeHostStopOutcome::Stopped>());
}

TEST_F(TovikEmbeddedBridgeRuntimeTests, ARestartOfAStoppedRuntimeStartsItUnderItsOwnHook) {
    hooks.didEnqueueStart = [&] { ++enqueuedStarts; };
    hooks.didEnqueueRestart = [&] { ++enqueuedRestarts; };
    hooks.willStopHost = [&] { ++willStop; };
    makeRuntime(configuration(path));
    EXPECT_EQ(runtime->restartChecked().state, State::ready);
    EXPECT_EQ(enqueuedRestarts, 1);
    EXPECT_EQ(enqueuedStarts, 0);
    EXPECT_EQ(willStop, 0);
    // From ready: the old host is stopped and a new one made.
    EXPECT_EQ(runtime->restartChecked().state, State::ready);
    EXPECT_EQ(willStop, 1);
    EXPECT_EQ(hostsMade, 2);
    EXPECT_EQ(roundTrip(path), "served");
}

TEST(TovikBridgeBootstrapTest, ServersAndHostsGetTheSharedSettingsWhateverTheConfigurationSays) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends installed(desktop.backends());
    const platform::testing::TempDir directory;
    TovikBridgeBootstrap::HostConfiguration given;
    given.socketPath = directory.path("unused.sock");
    given.allowlistedTeams = {"T"};
    given.allowlistedBundles = {"B"};
    given.hostCapabilities = {"cap"};
    given.maxMessageBytes = 64;
    given.requestDrainTimeoutSec = 0;
    const auto graph = std::make_shared<TovikEmbeddedBridgeServices>(
        std::make_shared<automation::DesktopMutationWatermarkStore>(directory.path("unused-watermarks")),
        automation::InMemorySnapshotManager::Options(600, 25, false, true),
        TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<automation::NoopAutomationFeedbackClient>());
    const auto parameters = TovikBridgeBootstrap::serverParameters(graph, given);
    EXPECT_EQ(parameters.supportedVersions.lowerBound, (TovikBridgeProtocolVersion{1, 0}));
    EXPECT_EQ(parameters.supportedVersions.upperBound, (TovikBridgeProtocolVersion{1, 43}));
    EXPECT_EQ(parameters.operationReceiptSessionCapacity, 16384);
    EXPECT_EQ(parameters.screenCaptureKitOwnershipPreparationTimeoutSeconds, 9.0);
    EXPECT_EQ(parameters.browserHandoffGrantCapacity, 128);
    EXPECT_EQ(parameters.browserHandoffGrantLifetimeMilliseconds, 60000);
    EXPECT_EQ(parameters.browserSessionBootstrapProvider, nullptr);
    EXPECT_EQ(parameters.servingSocketPath, std::optional<std::string>(directory.path("unused.sock")));
    // Without a coordinator of its own, the configuration's server takes the process-wide one.
    EXPECT_EQ(parameters.desktopOperationLaneCoordinator.get(), &automation::DesktopOperationLaneCoordinator::shared());
    EXPECT_FALSE(parameters.postEventAccessEvaluator);
    EXPECT_FALSE(parameters.processPresenceProvider);

    const auto host = TovikBridgeBootstrap::host(given, std::make_shared<ScriptedServer>());
    EXPECT_EQ(host->bodyReadCapacity(), 32);
    EXPECT_EQ(host->admissionRefusalCapacity(), 4);
    EXPECT_EQ(host->acceptedConnectionCapacity(), 40);
    EXPECT_EQ(host->requestDrainTimeoutSec(), 0.01);
    EXPECT_EQ(host->socketPath(), directory.path("unused.sock"));

    // A configuration's coordinator is the server's.
    given.desktopOperationLaneCoordinator =
        std::make_shared<automation::DesktopOperationLaneCoordinator>(directory.path(".tovik"));
    EXPECT_EQ(TovikBridgeBootstrap::serverParameters(graph, given).desktopOperationLaneCoordinator,
              given.desktopOperationLaneCoordinator);
}

} // namespace
} // namespace tovik::bridge
