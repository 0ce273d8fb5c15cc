#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/ProcessRoutingBackend.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGateTesting.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikAutomationKit/Clipboard/OwnedClipboardTemporaryWriteTransaction.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrap.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntime.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntimeError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"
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
        return bytesOf(answer);
    }
    SupportedVersions supportedVersions() const override { return TovikBridgeBootstrap::supportedVersions(); }
    std::int64_t operationReceiptSessionCapacity() const override { return 8; }
    void prepareScreenCaptureKitOwnershipForServing() override {
        if (prepare) prepare();
    }

    bool supportsBrowserHandoffMaintenance() const override {
        if (onHandoffQuery) onHandoffQuery();
        return false;
    }
    std::function<void()> prepare;
    std::function<void()> handle;
    // Asked on the thread of whoever asks whether the server keeps hand-off grants: a stop asks it
    // on its own task once it has disconnected every connection.
    std::function<void()> onHandoffQuery;
    // What every request is answered; set only while no request runs.
    std::string answer = "served";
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

// One run of a sweep of thread starts: it arms its failure with `fail` where the run begins, and
// answers whether the run met it, which it asks of `failed` (which also ends the failure).
using ThreadFailedRun = std::function<bool(const std::string& name, const std::function<void()>& fail,
                                           const std::function<bool()>& failed)>;

// Runs `run` with each thread start in turn failing as `failure` (the first one counted where the
// run arms it, then the second, and so on) until a run meets none, `limit` runs were made or
// `complaints` holds one; answers how many failed. Each failure is left in place, as a scope the
// run leaves behind on whatever thread armed it: only its own run, which no later one repeats,
// makes a start fail. Each run is named `label` and the start's ordinal.
std::int64_t failEachThreadStartInTurn(const std::string& label, std::int64_t limit,
                                       platform::detail::ScopedThreadStartFailure::Failure failure,
                                       platform::detail::ScopedThreadStartFailure::Reach reach,
                                       const std::string& complaints, const ThreadFailedRun& run) {
    using platform::detail::ScopedThreadStartFailure;
    static std::atomic<std::int64_t> currentRun{0};
    static std::atomic<bool> threadRefused{false};
    std::int64_t failed = 0;
    for (std::int64_t start = 0; start <= limit && complaints.empty(); ++start) {
        const std::int64_t ordinal = ++currentRun;
        threadRefused = false;
        const bool met = run(
            label + " " + std::to_string(start),
            [ordinal, start, failure, reach] {
                new ScopedThreadStartFailure(
                    [ordinal, start](std::int64_t attempt) {
                        if (currentRun.load() != ordinal || attempt != start) return false;
                        threadRefused = true;
                        return true;
                    },
                    failure, reach);
            },
            [] {
                currentRun = 0;
                return threadRefused.exchange(false);
            });
        if (!met) break;
        ++failed;
    }
    return failed;
}

class TovikEmbeddedBridgeRuntimeTests : public ::testing::Test {
protected:
    TovikEmbeddedBridgeRuntimeTests() {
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
                // The peer is this test program, whose executable each process hashes whole at its
                // first connection: slow under a sanitizer on a loaded machine, never turned away
                // for it.
                TovikBridgeHostTesting::setVettingDeadline(*host, std::chrono::hours(1));
                if (prepareHost) prepareHost(*host);
                madeHosts.push_back(host);
                return TovikEmbeddedBridgeRuntime::MadeHost{
                    std::move(host), [this] { return std::set<std::string>{"backgroundBridgeHost", "afterStart"}; }};
            },
            hooks);
    }

    // Sends a request whose handler runs until `mayReturn` opens, and returns its connection once
    // the handler runs. The requests after it are served at once.
    platform::fs::UniqueFd sendHeldRequest(platform::Latch& mayReturn) {
        const auto running = std::make_shared<platform::Latch>(1);
        const auto first = std::make_shared<std::atomic<bool>>(true);
        server->handle = [running, first, &mayReturn] {
            if (first->exchange(false)) {
                running->countDown();
                mayReturn.wait();
            }
        };
        auto fd = testing::connectTo(path);
        TovikBridgeSocketIO::writeAll(fd.get(), bytesOf("listApplications"), testing::guard());
        ::shutdown(fd.get(), SHUT_WR);
        // A request turned away before its handler (answered busy, say) must fail the test that
        // sent it, never leave it waiting for a handler that will not run.
        if (!running->wait(testing::guard())) throw std::runtime_error("the held request never reached its handler");
        return fd;
    }

    fakes::EmbeddedRuntimeDesktop embedded;
    platform::sim::Desktop& desktop = embedded.desktop;
    platform::testing::TempDir directory;
    std::string path = directory.path("bridge.sock");
    std::shared_ptr<TovikEmbeddedBridgeServices> services;
    std::shared_ptr<ScriptedServer> server = std::make_shared<ScriptedServer>();
    TovikEmbeddedBridgeRuntime::LifecycleHooks hooks;
    // Asked of each host made, before its start.
    std::function<void(TovikBridgeHost&)> prepareHost;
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

// The host's stop never puts the user's clipboard under a paste key that may still be pending: a
// paste reserved on the desktop's general pasteboard and left standing (its receiver never pasted)
// stays through the stop with the user's clipboard kept beside it, and once the receiver has
// ended the user's clipboard is there again in the same desktop, with nothing written first.
TEST_F(TovikEmbeddedBridgeRuntimeTests, AStopLeavesAPastePossiblyPendingToTheNextHostWithTheUsersClipboardKept) {
    const automation::testing::HeldPendingPasteTiming pasteTiming;
    using Gate = automation::ClipboardPasteTransactionGate;
    desktop.setClipboard("the user's text");
    const auto general = desktop.pasteboards()->general();
    const std::int32_t receiver = desktop.launch(platform::sim::Desktop::AppSpec{.name = "Receiver"});
    const automation::ApplicationProcessIdentity receiverIdentity{
        receiver, desktop.backends().process->startIdentity(receiver).value_or(0)};
    const auto clipboard = std::make_shared<automation::ClipboardService>(
        general, 10'485'760, [](const platform::pasteboard::Pasteboard&) {
            return automation::ClipboardReadAccessStatus(automation::ClipboardReadAccessStatus::Policy::alwaysAllow);
        });
    const auto reserveStanding = [&] {
        platform::MainActor::run([&] {
            Gate::withExclusiveTransaction([&] {
                const auto transaction = std::dynamic_pointer_cast<automation::OwnedClipboardTemporaryWriteTransaction>(
                    clipboard->prepareTemporaryWrite());
                ASSERT_TRUE(transaction);
                const automation::ClipboardWriteRequest payload{
                    automation::ClipboardWriteRequest::textRepresentations(bytesOf("the payload")), std::nullopt,
                    false};
                const auto kept = Gate::keepPriorClipboard(receiverIdentity, 1,
                                                           Gate::KeptClipboard{transaction->priorItems(),
                                                                               transaction->originalChangeCount(),
                                                                               payload.representations, std::nullopt});
                const auto declared = Gate::declarePayload(kept);
                const auto written = transaction->writeWithClaim(payload);
                const auto claim = Gate::recordPayloadClaim(declared, written.claim.changeCount());
                Gate::markPasteKeyGoing(Gate::reservePaste(
                    receiverIdentity, 1, [] { return false; },
                    Gate::PayloadTerms{claim, [transaction] { (void)transaction->cleanup(); }}));
            });
        });
    };
    const auto admitted = [] {
        return platform::MainActor::run([] {
            try {
                Gate::withExclusiveTransaction([] {});
                return true;
            } catch (const DesktopActionFailure&) {
                return false;
            }
        });
    };
    makeRuntime(configuration(path));
    runtime->startChecked();
    reserveStanding();
    EXPECT_EQ(general->string(platform::pasteboard::stringType), "the payload");
    EXPECT_FALSE(admitted()) << "the paste may still be pending";

    runtime->stopChecked();
    EXPECT_EQ(general->string(platform::pasteboard::stringType), "the payload") << "its key may be pending";
    EXPECT_FALSE(admitted());
    desktop.quit(receiver);
    EXPECT_TRUE(admitted());
    EXPECT_EQ(general->string(platform::pasteboard::stringType), "the user's text");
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
    platform::Latch mayReturn(1);
    hooks.willStartHost = [&] { ++willStart; };
    auto given = configuration(path, {"TEAM"}, {"app.client"}, 1);
    const auto clock = std::make_shared<platform::ManualDeadlineClock>();
    given.requestDrainClock = clock;
    makeRuntime(std::move(given));
    runtime->startChecked();
    EXPECT_EQ(seen->requestDrainClock, clock);

    const auto fd = sendHeldRequest(mayReturn);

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

// A host whose listening socket is shut down under it (any holder of a descriptor of it can)
// can no longer accept anyone: the runtime says it failed, never ready, and a start stops it and
// serves with a new one.
TEST_F(TovikEmbeddedBridgeRuntimeTests, AHostThatCanNoLongerAcceptIsSaidToHaveFailedAndAStartServesAgain) {
    makeRuntime(configuration(path));
    EXPECT_EQ(runtime->startChecked().state, State::ready);
    EXPECT_EQ(roundTrip(path), "served");
    std::int32_t listening = -1;
    for (std::int32_t fd = 0; fd < 4096 && listening < 0; ++fd) {
        sockaddr_un address{};
        socklen_t length = sizeof(address);
        std::int32_t accepting = 0;
        socklen_t size = sizeof(accepting);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sun_family == AF_UNIX &&
            std::string(address.sun_path).starts_with(directory.path()) &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) == 0 && accepting != 0)
            listening = fd;
    }
    // Bound where it was published from, in the socket's directory: the only socket listening there.
    ASSERT_GE(listening, 0) << "the host's listening socket was not found";
    ASSERT_EQ(::shutdown(listening, SHUT_RDWR), 0);
    EXPECT_TRUE(testing::eventually([this] { return runtime->snapshot().state == State::failed; }));
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::failed, path, {"afterStart", "backgroundBridgeHost"}}));

    EXPECT_EQ(runtime->startChecked().state, State::ready);
    EXPECT_EQ(hostsMade, 2);
    EXPECT_EQ(roundTrip(path), "served");
    EXPECT_TRUE(runtime->stopChecked().is<TovikBridgeHostStopOutcome::Stopped>());
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::stopped, path, {}}));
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

// A request brought to one step of its way through the host, for a stop to come then: its
// connection being vetted, waiting with another for a body-read permit while every permit is
// taken, its body half sent, its handler running, its answer being written to a client that reads
// no more of it.
class TovikEmbeddedBridgeRuntimeStopTests : public TovikEmbeddedBridgeRuntimeTests {
protected:
    // Holds the vetting of the next connection while armed, in the host's own admission check.
    struct VettingHold {
        std::atomic<bool> armed{true};
        platform::Latch vetting{1};
        platform::Latch mayJudge{1};
    };
    // A request at its step: the clients' ends, and what lets it go on.
    struct Reached {
        std::vector<platform::fs::UniqueFd> clients;
        std::function<void()> letGo = [] {};
    };
    struct Step {
        const char* name;
        // Whether the stop finds a request still running.
        bool retains;
        Reached (TovikEmbeddedBridgeRuntimeStopTests::*reach)(const TovikBridgeClientContext&);
    };

    TovikEmbeddedBridgeRuntimeStopTests() {
        prepareHost = [hold = vettingHold](TovikBridgeHost& host) {
            const auto& live = TovikBridgeHostAuthentication::live();
            TovikBridgeHostTesting::setAuthentication(
                host, TovikBridgeHostAuthenticationTesting::make(
                          [&live](std::int32_t fd) { return live.liveIdentity(fd); },
                          [&live](const TovikBridgeLivePeerIdentity& identity, const std::set<std::string>& teams) {
                              return live.coldPeer(identity, teams);
                          },
                          [&live, hold](std::int32_t fd, const std::set<std::string>& teams,
                                        const TovikBridgeOperationReceiptAuthority* authority) {
                              if (const auto held = std::atomic_load(hold.get()); held && held->armed.exchange(false)) {
                                  held->vetting.countDown();
                                  held->mayJudge.wait();
                              }
                              return live.admissible(fd, teams, authority);
                          },
                          [&live](std::int32_t fd) { return live.knowsLiveHash(fd); }));
        };
    }

    platform::fs::UniqueFd sendWhole() {
        auto fd = testing::connectTo(path);
        TovikBridgeSocketIO::writeAll(fd.get(), bytesOf("listApplications"), testing::guard());
        ::shutdown(fd.get(), SHUT_WR);
        return fd;
    }
    Reached vetted(const TovikBridgeClientContext&) {
        const auto hold = std::make_shared<VettingHold>();
        std::atomic_store(vettingHold.get(), hold);
        Reached reached;
        reached.clients.push_back(sendWhole());
        hold->vetting.wait();
        reached.letGo = [hold] { hold->mayJudge.countDown(); };
        return reached;
    }
    Reached waitingForPermits(const TovikBridgeClientContext& shared) {
        auto taken = std::make_shared<std::vector<TovikBridgeCapacityLimiter::Permit>>(
            testing::everyFreePermit(*shared.bodyReadLimiter));
        Reached reached;
        reached.clients.push_back(sendWhole());
        reached.clients.push_back(sendWhole());
        EXPECT_TRUE(testing::eventually([&] { return shared.connectionTracker->count() == 2; }));
        reached.letGo = [taken] { taken->clear(); };
        return reached;
    }
    Reached halfSent(const TovikBridgeClientContext& shared) {
        Reached reached;
        reached.clients.push_back(testing::connectTo(path));
        TovikBridgeSocketIO::writeAll(reached.clients.back().get(), bytesOf("listAppl"), testing::guard());
        EXPECT_TRUE(testing::eventually([&] { return shared.bodyReadLimiter->active() == 1; }));
        return reached;
    }
    Reached handled(const TovikBridgeClientContext&) {
        const auto mayReturn = std::make_shared<platform::Latch>(1);
        Reached reached;
        reached.clients.push_back(sendHeldRequest(*mayReturn));
        reached.letGo = [mayReturn] { mayReturn->countDown(); };
        return reached;
    }
    Reached answered(const TovikBridgeClientContext&) {
        // Far more than a socket's buffers hold: the writer waits for a reader that never comes.
        server->answer = std::string(2 << 20, 'a');
        Reached reached;
        reached.clients.push_back(sendWhole());
        EXPECT_EQ(testing::readExactly(reached.clients.back().get(), 1), "a");
        return reached;
    }

    // Once the request has let go, the host whose stop it met ends, a later stop ends `stopped`,
    // a start on the same socket serves at once, and every limiter, tracker and descriptor of the
    // stopped host is given back; what was not, said in `complaints`.
    void checkAfterTheStop(const std::string& run, Reached& reached, const std::shared_ptr<TovikBridgeHost>& host,
                           const TovikBridgeClientContext& shared, std::int64_t descriptorsBefore,
                           std::string& complaints) {
        const auto complain = [&](const std::string& what) { complaints += run + ": " + what + "\n"; };
        reached.letGo();
        try {
            // A stop that failed before it disconnected anyone leaves that to this one.
            auto stopped = runtime->stopChecked();
            TovikBridgeHostTesting::waitForIdleRequests(*host);
            TovikBridgeHostTesting::waitForIdleConnections(*host);
            host->waitUntilFullyStopped();
            reached.clients.clear();
            server->answer = "served";
            if (!stopped.is<TovikBridgeHostStopOutcome::Stopped>()) stopped = runtime->stopChecked();
            if (!stopped.is<TovikBridgeHostStopOutcome::Stopped>() || runtime->retainedOwnership())
                complain("the later stop did not end stopped");
            if (runtime->startChecked().state != State::ready || roundTrip(path) != "served")
                complain("the start on the same socket did not serve");
            if (!runtime->stopChecked().is<TovikBridgeHostStopOutcome::Stopped>()) complain("the last stop did not end stopped");
        } catch (...) {
            complain("then failed: " + platform::localizedDescriptionOf(std::current_exception()));
        }
        // A vetting let go after the stop ends on its own worker, its connection closed with it.
        if (!testing::eventually([&] {
                return shared.connectionTracker->count() == 0 && shared.requestTracker->pendingRequestCount() == 0 &&
                       shared.bodyReadLimiter->active() == 0 && shared.admissionRefusalLimiter->active() == 0 &&
                       shared.acceptedConnectionLimiter->active() == 0;
            }))
            complain("kept " + std::to_string(shared.connectionTracker->count()) + " connection(s), " +
                     std::to_string(shared.requestTracker->pendingRequestCount()) + " request(s), " +
                     std::to_string(shared.bodyReadLimiter->active()) + " read permit(s), " +
                     std::to_string(shared.admissionRefusalLimiter->active()) + " refusal permit(s) and " +
                     std::to_string(shared.acceptedConnectionLimiter->active()) + " place(s)");
        if (!testing::eventually([&] { return testing::openDescriptorsOfThisProcess() == descriptorsBefore; }))
            complain("kept " + std::to_string(testing::openDescriptorsOfThisProcess() - descriptorsBefore) + " descriptor(s)");
    }

    static std::array<Step, 5> steps() {
        using Self = TovikEmbeddedBridgeRuntimeStopTests;
        return {{
            {"while its connection is vetted", false, &Self::vetted},
            {"while two requests wait for a body-read permit", false, &Self::waitingForPermits},
            {"while its body is half sent", false, &Self::halfSent},
            {"while its handler runs", true, &Self::handled},
            {"while its answer is written", false, &Self::answered},
        }};
    }

    // What the process opens once, for its life, on its first request is opened before counting.
    void serveOnce() {
        ASSERT_EQ(runtime->startChecked().state, State::ready);
        ASSERT_EQ(roundTrip(path), "served");
        ASSERT_TRUE(runtime->stopChecked().is<TovikBridgeHostStopOutcome::Stopped>());
    }

    const std::shared_ptr<std::shared_ptr<VettingHold>> vettingHold = std::make_shared<std::shared_ptr<VettingHold>>();
};

// A stop that comes at any step of a request tells the truth: `stopped` only with no request left
// running and no connection left registered, its socket gone; `ownershipRetained` while a handler
// still runs, until its drain time is over. Then everything comes back.
TEST_F(TovikEmbeddedBridgeRuntimeStopTests, AStopAtAnyStepOfARequestTellsTheTruthAndTheSameSocketServesAgain) {
    auto given = configuration(path, {"TEAM"}, {"app.client"}, 1);
    const auto clock = std::make_shared<platform::ManualDeadlineClock>();
    given.requestDrainClock = clock;
    makeRuntime(std::move(given));
    serveOnce();
    std::string complaints;
    for (const Step& step : steps()) {
        SCOPED_TRACE(step.name);
        const std::int64_t descriptorsBefore = testing::openDescriptorsOfThisProcess();
        ASSERT_EQ(runtime->startChecked().state, State::ready);
        const auto host = madeHosts.back();
        const auto shared = TovikBridgeHostTesting::clientContext(*host);
        Reached reached = (this->*step.reach)(shared);

        const auto drainEnds = clock->now() + 1s;
        const auto stop =
            platform::Task<TovikBridgeHostStopOutcome>::detached([this] { return runtime->stopChecked(); });
        if (step.retains) {
            clock->waitForSleeperAt(drainEnds);
            EXPECT_FALSE(stop.isFinished());
            clock->advance(1s);
        }
        // A stop that waits out its drain where nothing should be left running is a fault of its own.
        if (!stop.waitUntil(testing::guard())) {
            ADD_FAILURE() << "the stop waited for what had let go";
            clock->advance(1s);
        }
        const auto outcome = stop.value();
        if (step.retains) {
            const auto* retained = outcome.as<TovikBridgeHostStopOutcome::OwnershipRetained>();
            ASSERT_NE(retained, nullptr);
            EXPECT_EQ(retained->pendingRequestCount, 1);
            EXPECT_TRUE(exists(path));
        } else {
            ASSERT_TRUE(outcome.is<TovikBridgeHostStopOutcome::Stopped>());
            EXPECT_EQ(shared.requestTracker->pendingRequestCount(), 0);
            EXPECT_EQ(shared.connectionTracker->count(), 0);
            EXPECT_FALSE(exists(path));
        }
        EXPECT_EQ(runtime->snapshot().state, State::stopped);
        checkAfterTheStop(step.name, reached, host, shared, descriptorsBefore, complaints);
    }
    EXPECT_EQ(complaints, "");
}

// The same stop at each step, its own work refused an allocation (each in turn, on the runtime's
// thread and on the host's stop task) or a thread (each start it asks for on any thread, with no
// thread and with no memory for one): it never says `stopped` while a request or a connection of
// the host is left, and whatever it left undone, once the request has let go a later stop ends
// `stopped` and a start on the same socket serves. In a child process of the test's own.
TEST_F(TovikEmbeddedBridgeRuntimeStopTests, AStopRefusedMemoryOrAThreadAtAnyStepOfARequestLeavesTheSocketStartable) {
    using platform::testing::AllocationRefusal;
    using platform::detail::ScopedThreadStartFailure;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Armed on the runtime's thread as its stop begins, or on the host's stop task once it has
    // disconnected every connection.
    static std::function<void()> failInRuntime, failInStopTask;
    hooks.willStopHost = [] {
        if (failInRuntime) failInRuntime();
    };
    server->onHandoffQuery = [] {
        if (failInStopTask) failInStopTask();
    };
    const auto sweep = [this] {
        makeRuntime(configuration(path));
        serveOnce();
        std::string complaints;
        // One stop at `step` whose work meets `fail`; `failed` ends the failure right after the
        // stop and says whether it was met.
        const auto stopAt = [&](const Step& step, const std::string& run, std::function<void()>& where,
                                const std::function<void()>& fail, const std::function<bool()>& failed) {
            const std::int64_t descriptorsBefore = testing::openDescriptorsOfThisProcess();
            std::shared_ptr<TovikBridgeHost> host;
            std::optional<TovikBridgeClientContext> shared;
            Reached reached;
            try {
                if (runtime->startChecked().state != State::ready) complaints += run + ": the start did not serve\n";
                host = madeHosts.back();
                shared = TovikBridgeHostTesting::clientContext(*host);
                reached = (this->*step.reach)(*shared);
            } catch (...) {
                complaints += run + ": not reached: " + platform::localizedDescriptionOf(std::current_exception()) + "\n";
                return false;
            }
            where = fail;
            try {
                const auto outcome = runtime->stopChecked();
                if (outcome.is<TovikBridgeHostStopOutcome::Stopped>() &&
                    (shared->requestTracker->pendingRequestCount() != 0 || shared->connectionTracker->count() != 0))
                    complaints += run + ": said stopped with a request or a connection left\n";
            } catch (...) {
                // Told: what it left is checked below.
            }
            const bool met = failed();
            where = nullptr;
            checkAfterTheStop(run, reached, host, *shared, descriptorsBefore, complaints);
            return met;
        };
        std::int64_t refused = 0;
        std::int64_t threadStartsFailed = 0;
        for (const Step& step : steps()) {
            for (auto* where : {&failInRuntime, &failInStopTask}) {
                const std::string at = std::string(step.name) + (where == &failInRuntime ? ", runtime" : ", stop task");
                refused += platform::testing::refuseEachAllocationInTurn(
                    at, 2000, complaints, [&](const std::string& name, const auto& arm, const auto& met) {
                        return stopAt(step, name, *where, arm, met);
                    });
            }
            for (const auto failure :
                 {ScopedThreadStartFailure::Failure::noThread, ScopedThreadStartFailure::Failure::noMemory})
                threadStartsFailed += failEachThreadStartInTurn(
                    std::string(step.name) + ", thread start", 100, failure,
                    ScopedThreadStartFailure::Reach::everyThread, complaints,
                    [&](const std::string& name, const auto& fail, const auto& failed) {
                        return stopAt(step, name, failInRuntime, fail, failed);
                    });
        }
        if (threadStartsFailed == 0) complaints += "no thread start failed\n";
        platform::testing::endSweepWithVerdict(complaints, refused, "every failed stop at every step left the socket startable");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every failed stop at every step left the socket startable");
}

// A runtime whose start or stop finds no memory at one of its steps, or no thread for one of
// them, never ends the process and never says what is not so: when it says ready its host
// serves, when it says stopped nothing listens at its path. Whatever the failure left, a stop
// then ends and a start serves. Each allocation of the start's and the stop's own work is
// refused once in turn, and each thread they start fails in turn, a stop with a request still
// running, in a child process of the test's own; the runtime lives through the whole sweep.
TEST_F(TovikEmbeddedBridgeRuntimeTests, AStartOrStopWithoutMemoryOrAThreadLeavesItTruthfulStoppableAndStartable) {
    using platform::testing::AllocationRefusal;
    using platform::detail::ScopedThreadStartFailure;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Which failure the next lifecycle work meets: set before the call, read by the hook on the
    // work's own thread.
    static std::function<void()> failInStart, failInStop;
    hooks.willStartHost = [] {
        if (failInStart) failInStart();
    };
    hooks.willStopHost = [] {
        if (failInStop) failInStop();
    };
    const auto sweep = [this] {
        // The registrar's own reads are its tests' to sweep; here it is the runtime's steps.
        auto given = configuration(path);
        given.screenCaptureKitProcessCapabilityRegistrar = [] {};
        makeRuntime(std::move(given));
        std::string complaints;
        const auto complain = [&complaints](const std::string& run, const std::string& what) {
            complaints += run + ": " + what + "\n";
        };
        const auto listening = [this] {
            try {
                (void)testing::connectTo(path);
                return true;
            } catch (const platform::PosixError&) {
                return false;
            }
        };
        // A client is answered before its connection has ended, and a connection still open when
        // a stop's short drain is over keeps the socket: the next stop or start waits for its end.
        const auto serves = [&] {
            const bool served = roundTrip(path) == "served";
            TovikBridgeHostTesting::waitForIdleConnections(*madeHosts.back());
            return served;
        };
        // What the snapshot says is so, and a stop then a start both work; after a stop, a start
        // first.
        const auto checkAfter = [&](const std::string& run, bool startFirst) {
            try {
                const Snapshot now = runtime->snapshot();
                if (now.state == State::ready && !serves()) complain(run, "ready, and nothing served");
                if (now.state == State::stopped && listening()) complain(run, "stopped, and still listening");
                if (startFirst && (runtime->startChecked().state != State::ready || !serves()))
                    complain(run, "the start after it did not serve");
                auto stopped = runtime->stopChecked();
                if (stopped.is<TovikBridgeHostStopOutcome::OwnershipRetained>()) {
                    madeHosts.back()->waitUntilFullyStopped();
                    stopped = runtime->stopChecked();
                }
                if (!stopped.is<TovikBridgeHostStopOutcome::Stopped>() || runtime->snapshot().state != State::stopped)
                    complain(run, "the next stop did not end stopped");
                if (runtime->startChecked().state != State::ready || !serves())
                    complain(run, "the next start did not serve");
                if (!runtime->stopChecked().is<TovikBridgeHostStopOutcome::Stopped>())
                    complain(run, "the last stop did not end stopped");
            } catch (...) {
                complain(run, "then failed: " + platform::localizedDescriptionOf(std::current_exception()));
            }
        };
        // One start, or one stop of a host with a request running, whose work meets `fail`.
        // Kept to the end: a held handler may still be leaving its wait when its run is over.
        std::vector<std::unique_ptr<platform::Latch>> requestLatches;
        // `failed` ends the failure right after the call, before anything else can meet it, and
        // says whether it was met.
        const auto live = [&](const std::string& run, bool inStop, const std::function<void()>& fail,
                              const std::function<bool()>& failed) {
            platform::Latch& mayReturn = *requestLatches.emplace_back(std::make_unique<platform::Latch>(1));
            std::optional<platform::fs::UniqueFd> request;
            std::shared_ptr<TovikBridgeHost> serving;
            try {
                if (inStop) {
                    runtime->startChecked();
                    request = sendHeldRequest(mayReturn);
                    serving = madeHosts.back();
                    failInStop = fail;
                    (void)runtime->stopChecked();
                } else {
                    failInStart = fail;
                    (void)runtime->startChecked();
                }
            } catch (...) {
                // Told: what it says now is checked below.
            }
            const bool met = failed();
            failInStart = nullptr;
            failInStop = nullptr;
            mayReturn.countDown();
            // Its end, which a stop left running, is waited for, its connection's after it, and so
            // is the release of what it kept: a start finds the way free.
            if (serving) {
                TovikBridgeHostTesting::waitForIdleRequests(*serving);
                TovikBridgeHostTesting::waitForIdleConnections(*serving);
                try {
                    serving->waitUntilFullyStopped();
                } catch (...) {
                    complain(run, "what the stop left running released nothing: " +
                                      platform::localizedDescriptionOf(std::current_exception()));
                }
            }
            checkAfter(run, inStop);
            return met;
        };
        std::int64_t refused = 0;
        std::int64_t threadStartsFailed = 0;
        for (const bool inStop : {false, true}) {
            const std::string phase = inStop ? "stop" : "start";
            refused += platform::testing::refuseEachAllocationInTurn(
                phase, 5000, complaints, [&](const std::string& name, const auto& arm, const auto& met) {
                    return live(name, inStop, arm, met);
                });
            // Each scope stays on the thread of the work that made it: only its run may fail.
            for (const auto failure :
                 {ScopedThreadStartFailure::Failure::noThread, ScopedThreadStartFailure::Failure::noMemory})
                threadStartsFailed += failEachThreadStartInTurn(
                    phase + ", thread start", 200, failure, ScopedThreadStartFailure::Reach::installingThread,
                    complaints, [&](const std::string& name, const auto& fail, const auto& failed) {
                        return live(name, inStop, fail, failed);
                    });
        }
        if (threadStartsFailed == 0) complaints += "no thread start failed\n";
        platform::testing::endSweepWithVerdict(complaints, refused, "every failed start and stop left the runtime sound");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every failed start and stop left the runtime sound");
}

// A board window on the simulated desktop. Holds in it are begun through the service graph's
// own held pointer, as a client's request would begin them, with the longest expiry, so that
// nothing but what a test does ends them.
class TovikEmbeddedBridgeRuntimeHoldTests : public TovikEmbeddedBridgeRuntimeTests {
protected:
    using HeldPointers = automation::ExactWindowHeldPointerLifecycleServiceProtocol;
    struct Held {
        automation::ExactWindowHeldPointerOwner owner;
        automation::ExactWindowHeldPointerReceipt receipt;
    };

    TovikEmbeddedBridgeRuntimeHoldTests() {
        platform::sim::Desktop::AppSpec board;
        board.name = "Board";
        board.bundleIdentifier = "com.example.board";
        board.windows.push_back(
            platform::sim::Desktop::WindowSpec{.name = "board", .title = "Board", .frame = kBoardBounds});
        pid = desktop.launch(board);
        windowID = desktop.windowID(pid, "board").value_or(0);
    }
    // A release held back is let go before the runtime's last stop, whatever the test did.
    ~TovikEmbeddedBridgeRuntimeHoldTests() override {
        for (const auto& mayEnd : heldBackReleases)
            if (mayEnd->remaining() > 0)
                mayEnd->countDown();
    }

    // Holds the next release back: right after the next event (a hold's mouse-up) has reached the
    // window, on the hold's thread, `atTheUp` runs, `posted` opens and the thread waits until the
    // test opens `mayEnd`.
    struct HeldBackRelease {
        std::shared_ptr<platform::Latch> posted = std::make_shared<platform::Latch>(1);
        std::shared_ptr<platform::Latch> mayEnd = std::make_shared<platform::Latch>(1);
    };
    HeldBackRelease holdBackTheNextRelease(std::function<void()> atTheUp = [] {}) {
        const HeldBackRelease release;
        heldBackReleases.push_back(release.mayEnd);
        desktop.setInputHook(1, [release, atTheUp = std::move(atTheUp)] {
            atTheUp();
            release.posted->countDown();
            release.mayEnd->wait();
        });
        return release;
    }

    std::shared_ptr<HeldPointers> heldPointers() const {
        return std::dynamic_pointer_cast<HeldPointers>(services->automation());
    }

    // A left button held down in the board window for a client.
    Held hold() {
        const auto pointers = heldPointers();
        const auto identity = automation::SystemIdentityResolver::windowMutationIdentity(windowID);
        EXPECT_TRUE(identity);
        const auto owner = pointers->createExactWindowHeldPointerOwner(std::nullopt);
        const automation::ExactWindowHeldPointerRequest request{
            {150, 160},
            identity.value_or(automation::WindowMutationIdentity{}),
            kBoardBounds,
            automation::ExactWindowHeldPointerButton::left,
            30};
        Held held{owner, pointers->beginExactWindowPointerHold(owner, request).payload};
        EXPECT_EQ(desktop.heldButtons(pid), std::set<std::uint32_t>{0});
        return held;
    }

    // What the board window received, from the `from`-th event on.
    std::vector<platform::cg::EventType> boardEvents(std::size_t from = 0) const {
        std::vector<platform::cg::EventType> types;
        const auto log = desktop.windowEventLog(windowID);
        for (std::size_t index = from; index < log.size(); ++index)
            types.push_back(log[index].type);
        return types;
    }

    static inline const platform::Rect kBoardBounds{100, 100, 400, 300};
    static inline const std::vector<platform::cg::EventType> kPressAndRelease{
        platform::cg::EventType::mouseMoved, platform::cg::EventType::leftMouseDown,
        platform::cg::EventType::leftMouseUp};
    std::int32_t pid = 0;
    std::uint32_t windowID = 0;
    std::vector<std::shared_ptr<platform::Latch>> heldBackReleases;
};

// No client could release a button it held once its host has gone: however the host stops
// (drained, restarted, or with a request still running past the drain time), the button comes up
// with it, before the stop returns, and the next host serves with it up. With a request still
// running, the button comes up while the request drains.
TEST_F(TovikEmbeddedBridgeRuntimeHoldTests, EveryStopReleasesAButtonAClientHeldAndTheNextHostServesWithItUp) {
    enum class Stop { drained, restarted, leavingARequestRunning };
    const auto clock = std::make_shared<platform::ManualDeadlineClock>();
    auto given = configuration(path, {"TEAM"}, {"app.client"}, 1);
    given.requestDrainClock = clock;
    makeRuntime(std::move(given));
    for (const auto& [name, stop] :
         {std::pair{"drained", Stop::drained}, std::pair{"restarted", Stop::restarted},
          std::pair{"leaving a request running", Stop::leavingARequestRunning}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runtime->startChecked().state, State::ready);
        const std::size_t logged = boardEvents().size();
        const Held held = hold();
        switch (stop) {
        case Stop::drained:
            EXPECT_TRUE(runtime->stopChecked().is<TovikBridgeHostStopOutcome::Stopped>());
            break;
        case Stop::restarted:
            EXPECT_EQ(runtime->restartChecked().state, State::ready);
            break;
        case Stop::leavingARequestRunning: {
            platform::Latch mayReturn(1);
            const auto fd = sendHeldRequest(mayReturn);
            const auto upPosted = std::make_shared<platform::Latch>(1);
            desktop.setInputHook(1, [upPosted] { upPosted->countDown(); });
            const auto drainEnds = clock->now() + 1s;
            const auto stopping = platform::Task<TovikBridgeHostStopOutcome>::detached(
                [this] { return runtime->stopChecked(); });
            clock->waitForSleeperAt(drainEnds);
            ASSERT_TRUE(upPosted->wait(testing::guard()))
                << "the button is still down while the request drains";
            EXPECT_TRUE(desktop.heldButtons(pid).empty());
            EXPECT_FALSE(stopping.isFinished());
            clock->advance(1s);
            const auto outcome = stopping.value();
            ASSERT_TRUE(outcome.is<TovikBridgeHostStopOutcome::OwnershipRetained>());
            EXPECT_EQ(outcome.as<TovikBridgeHostStopOutcome::OwnershipRetained>()->pendingRequestCount, 1);
            mayReturn.countDown();
            madeHosts.back()->waitUntilFullyStopped();
            server->handle = nullptr;
            break;
        }
        }
        EXPECT_TRUE(desktop.heldButtons(pid).empty());
        EXPECT_EQ(boardEvents(logged), kPressAndRelease);
        // A stop that ended at its drain time has not waited for the rest of the hold's end past
        // its button's release: it is over soon after, and never said still ending for good.
        EXPECT_TRUE(testing::eventually([this] { return !runtime->holdsStillEnding(); }));
        // The hold has ended: its release only tells how.
        EXPECT_EQ(heldPointers()->releaseExactWindowPointerHold(held.owner, held.receipt).payload.receipt,
                  held.receipt);

        EXPECT_EQ(runtime->startChecked().state, State::ready);
        EXPECT_EQ(roundTrip(path), "served");
        EXPECT_TRUE(desktop.heldButtons(pid).empty());
        EXPECT_EQ(boardEvents(logged), kPressAndRelease);
        // Nothing of the ended hold is left in the lanes: the next one presses and releases.
        const Held next = hold();
        (void)heldPointers()->releaseExactWindowPointerHold(next.owner, next.receipt);
        EXPECT_TRUE(desktop.heldButtons(pid).empty());
        EXPECT_TRUE(runtime->stopChecked().is<TovikBridgeHostStopOutcome::Stopped>());
    }
}

// A hold whose release is held back never keeps the stop past its drain time, counted here on a
// clock that stands still until the test moves it: the stop returns stopped at that time and
// says the hold is still ending, a start meanwhile serves, and a later stop asks the hold again
// and waits for its end in its own drain time.
TEST_F(TovikEmbeddedBridgeRuntimeHoldTests, AHoldWhoseReleaseIsHeldBackNeverKeepsTheStopPastItsDrainTime) {
    const auto clock = std::make_shared<platform::ManualDeadlineClock>();
    auto given = configuration(path, {"TEAM"}, {"app.client"}, 1);
    given.requestDrainClock = clock;
    makeRuntime(std::move(given));
    runtime->startChecked();
    const Held held = hold();
    const HeldBackRelease release = holdBackTheNextRelease();

    const auto drainEnds = clock->now() + 1s;
    const auto stopping =
        platform::Task<TovikBridgeHostStopOutcome>::detached([this] { return runtime->stopChecked(); });
    ASSERT_TRUE(release.posted->wait(testing::guard())) << "the stop did not end the hold";
    ASSERT_FALSE(stopping.isFinished()) << "the stop did not wait for the hold's end";
    clock->waitForSleeperAt(drainEnds);
    clock->advance(1s);
    EXPECT_TRUE(stopping.value().is<TovikBridgeHostStopOutcome::Stopped>());
    EXPECT_EQ(runtime->snapshot(), (Snapshot{State::stopped, path, {}}));
    EXPECT_TRUE(runtime->holdsStillEnding());
    EXPECT_FALSE(exists(path));

    EXPECT_EQ(runtime->startChecked().state, State::ready);
    EXPECT_EQ(roundTrip(path), "served");
    EXPECT_TRUE(runtime->holdsStillEnding());

    release.mayEnd->countDown();
    EXPECT_TRUE(runtime->stopChecked().is<TovikBridgeHostStopOutcome::Stopped>());
    EXPECT_FALSE(runtime->holdsStillEnding());
    EXPECT_TRUE(desktop.heldButtons(pid).empty());
    EXPECT_EQ(boardEvents(), kPressAndRelease);
    EXPECT_EQ(heldPointers()->releaseExactWindowPointerHold(held.owner, held.receipt).payload.receipt,
              held.receipt);
}

// The lanes a hold runs in go with the service graph, so a graph destroyed while a hold runs
// (its runtime dropped, say) releases the button first and goes only once the hold has ended.
TEST_F(TovikEmbeddedBridgeRuntimeHoldTests,
       AServiceGraphDestroyedWhileAHoldRunsReleasesTheButtonBeforeItsLanesGo) {
    (void)hold();
    const std::weak_ptr<automation::DesktopOperationLaneCoordinator> lanes =
        services->operationLaneCoordinator();
    const auto lanesLiveAtTheUp = std::make_shared<std::atomic<bool>>(false);
    const HeldBackRelease release =
        holdBackTheNextRelease([lanes, lanesLiveAtTheUp] { *lanesLiveAtTheUp = !lanes.expired(); });
    const auto destroyed = platform::Task<void>::detached(
        [graph = std::exchange(services, nullptr)]() mutable { graph.reset(); });
    ASSERT_TRUE(release.posted->wait(testing::guard())) << "the graph went without ending its hold";
    EXPECT_FALSE(destroyed.isFinished()) << "the graph went before its hold had ended";
    release.mayEnd->countDown();
    destroyed.value();
    EXPECT_TRUE(*lanesLiveAtTheUp);
    EXPECT_TRUE(lanes.expired());
    EXPECT_TRUE(desktop.heldButtons(pid).empty());
    EXPECT_EQ(boardEvents(), kPressAndRelease);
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
    EXPECT_EQ(parameters.supportedVersions.upperBound, (TovikBridgeProtocolVersion{1, 44}));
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
