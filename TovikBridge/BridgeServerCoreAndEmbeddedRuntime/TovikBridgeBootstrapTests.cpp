/*
 * Exercises building, starting, stopping and dropping bridge hosts through the bootstrap. The
 * fixture installs simulated desktop backends with Linux process and code-signing ones, and gives
 * each test its own directories for sockets, receipts and the user's temporary files. Tests of the
 * deferred start put its work in a scripted queue and run the pieces by hand, so that the order of
 * start and stop is chosen, not raced. The others go through startHost and startHostChecked, and
 * judge the result by the socket file, a connection attempt, the log or the error thrown.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrap.hpp"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Log/Record.hpp"
#include "Platform/Core/Log/RecordReceiver.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrapTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntimeError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"

namespace tovik::bridge {
namespace {

// Counts how often the bootstrap reads its browser-session provider, the first thing a host
// build does, and hands out the one it was given.
class CountingBootstrapServices final : public fakes::FakeServices {
public:
    // The base gets nullopt, and the provider may be null, as it is in the tests that only need a
    // host.
    explicit CountingBootstrapServices(std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> provider)
        : fakes::FakeServices(std::nullopt), provider_(std::move(provider)) {}

    std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> browserSessionBootstrapProvider() const override {
        // The counter is mutable because the overridden method is const, and atomic so that a read
        // from another thread is counted properly.
        ++reads;
        return provider_;
    }

    mutable std::atomic<int> reads{0};

private:
    std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> provider_;
};

// Opens its latch on the first record of a failed host start, from whichever thread logs it.
class BootstrapStartFailureWatch final : public platform::log::RecordReceiver {
public:
    // The receiver is registered by reference for the object's whole life. Copying is deleted
    // because a copy would not be installed, yet its destructor would still remove a receiver.
    BootstrapStartFailureWatch() { platform::log::installReceiver(*this); }
    ~BootstrapStartFailureWatch() override { platform::log::removeReceiver(*this); }
    BootstrapStartFailureWatch(const BootstrapStartFailureWatch&) = delete;
    BootstrapStartFailureWatch& operator=(const BootstrapStartFailureWatch&) = delete;

    void receive(const platform::log::Record& record) override {
        // The exchange lets only the first matching record reach the latch, which has a single
        // count; later failures are ignored here and counted through the log capture instead.
        if (record.message.starts_with("Failed to start bridge host at ") && !seen_.exchange(true))
            logged.countDown();
    }

    platform::Latch logged{1};

private:
    std::atomic<bool> seen_{false};
};

// Looks at the directory entry itself through lstat, so it tells whether the path is taken, not
// whether a host listens there. The tests check the latter with connectTo.
bool bootstrapSocketExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Member order matters, since members are destroyed in reverse: the environment goes before the
// directory it points to, and the installed backends go before the desktop they came from.
class TovikBridgeBootstrapTests : public ::testing::Test {
protected:
    TovikBridgeBootstrapTests() {
        auto backends = desktop.backends();
        backends.process = std::make_shared<platform::linux_::ProcessBackend>();
        backends.codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{});
        // The optional lets the backends be altered first and installed afterwards, inside the
        // constructor body; as a plain member the installation would have to happen in the
        // initialiser list.
        installed.emplace(std::move(backends));
        // A standalone host keeps its receipt archive in the user's temporary directory: here
        // the test's own.
        environment.set("XDG_RUNTIME_DIR", userTemporary.path());
    }

    // The settings for hosts made directly with makeHost. Tests that need another socket change
    // socketPath on the returned copy, which leaves the other values alike.
    TovikBridgeBootstrap::HostConfiguration hostConfiguration() const {
        TovikBridgeBootstrap::HostConfiguration configuration;
        configuration.socketPath = directory.path("bridge.sock");
        configuration.allowlistedTeams = {"TEAM"};
        configuration.allowlistedBundles = {"app.client"};
        configuration.allowedOperations = {TovikBridgeOperation::listApplications};
        configuration.hostCapabilities = {"custom"};
        configuration.desktopMutationWatermarkStore =
            std::make_shared<automation::DesktopMutationWatermarkStore>(directory.path("watermarks"));
        configuration.maxMessageBytes = 1 << 20;
        configuration.requestTimeoutSec = 25;
        // A zero here does not reach the host unchanged:
        // MakeHostFixesTheSharedSettingsWhateverTheConfigurationSays expects 0.01 on the host that
        // is made from it.
        configuration.requestDrainTimeoutSec = 0;
        // An empty preparer returns at once, so a host made from this configuration does no
        // capture preparation of its own.
        configuration.screenCaptureKitOwnershipPreparer = [] {};
        // With this set, the receipt archive goes to `receipts` instead of the user's temporary
        // directory, and the two can be told apart in
        // DroppingAStartedHostStopsItsAcceptLoopAndRemovesItsSocket.
        configuration.operationReceiptTemporaryDirectory = receipts.path();
        return configuration;
    }

    // Goes through the public checked entry, which is given neither a drain time nor a receipt
    // directory. Hosts started here therefore have a drain time of 1.0 and keep their archive
    // under userTemporary, unlike those made from hostConfiguration.
    std::shared_ptr<TovikBridgeHost> startChecked(std::shared_ptr<TovikBridgeServiceProviding> services,
                                                  std::string socketPath, std::set<std::string> teams,
                                                  std::set<std::string> bundles) {
        return TovikBridgeBootstrap::startHostChecked(std::move(services), TovikBridgeHostKind::gui,
                                                      std::move(socketPath), std::move(teams), std::move(bundles),
                                                      nullptr, {}, {TovikBridgeOperation::listApplications},
                                                      std::nullopt, {"custom"}, 1 << 20, 25);
    }

    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> installed;
    platform::testing::TempDir directory;
    platform::testing::TempDir receipts;
    platform::testing::TempDir userTemporary;
    platform::testing::ScopedEnv environment;
};

TEST_F(TovikBridgeBootstrapTests, MakeHostFixesTheSharedSettingsWhateverTheConfigurationSays) {
    const auto provider = std::make_shared<fakes::FakeBootstrapProvider>(false);
    const auto services = std::make_shared<CountingBootstrapServices>(provider);
    const auto made = TovikBridgeBootstrap::makeHost(services, hostConfiguration());

    ASSERT_TRUE(made.host && made.server);
    // One build reads the provider exactly once, and the server must then hold that same object.
    // The counter at zero is what the refusal test below relies on to show that no build was
    // begun.
    EXPECT_EQ(services->reads.load(), 1);
    EXPECT_EQ(made.server->browserSessionBootstrapProvider(), provider);
    EXPECT_EQ(made.server->supportedVersions().lowerBound, (TovikBridgeProtocolVersion{1, 0}));
    EXPECT_EQ(made.server->supportedVersions().upperBound, (TovikBridgeProtocolVersion{1, 44}));
    // The receipt session capacity, the version range, the preparation time-out and the connection
    // capacity are not set in hostConfiguration; the values expected here come from the bootstrap.
    EXPECT_EQ(made.server->operationReceiptSessionCapacity(), 16384);
    EXPECT_EQ(made.server->screenCaptureKitOwnershipPreparationTimeoutSeconds(), 9.0);
    EXPECT_EQ(made.server->servingSocketPath(), directory.path("bridge.sock"));
    EXPECT_EQ(made.server->allowlistedBundles(), std::set<std::string>{"app.client"});
    // The capabilities returned beside the host must be the server's own set, and the configured
    // "custom" entry must have been kept in it.
    EXPECT_EQ(made.capabilities, made.server->hostCapabilities());
    EXPECT_TRUE(made.capabilities.contains("custom"));

    EXPECT_EQ(made.host->socketPath(), directory.path("bridge.sock"));
    EXPECT_EQ(made.host->acceptedConnectionCapacity(), 40);
    // A drain time of 0 would give running requests no chance at all.
    EXPECT_EQ(made.host->requestDrainTimeoutSec(), 0.01);
    // Built only: nothing listens yet.
    EXPECT_FALSE(bootstrapSocketExists(directory.path("bridge.sock")));
}

TEST_F(TovikBridgeBootstrapTests, StartHostReturnsItsHostAtOnceAndOnlyLogsAStartThatFails) {
    // The socket's directory is a plain file, so nothing can be bound beneath it.
    const std::string blocker = directory.path("file");
    platform::fs::writeFileAtomically(blocker, platform::bytesOf("x"));
    const std::string unusable = blocker + "/bridge.sock";

    const platform::testing::LogCapture capture;
    BootstrapStartFailureWatch watch;
    std::shared_ptr<TovikBridgeHost> host;
    // Running the call inside the main domain keeps that domain busy, so the deferred start cannot
    // slip in between startHost's return and the check on the latch. Outside of it the check would
    // be a race.
    platform::MainActor::run([&] {
        host = TovikBridgeBootstrap::startHost(std::make_shared<CountingBootstrapServices>(nullptr),
                                               TovikBridgeHostKind::gui, unusable, {"TEAM"}, {"app.client"},
                                               nullptr, {}, {TovikBridgeOperation::listApplications},
                                               std::nullopt, {"custom"}, 1 << 20, 25);
        // The start waits for the main domain, which this test holds: it has not been tried yet.
        EXPECT_EQ(watch.logged.remaining(), 1);
    });
    // The host is returned although its start is bound to fail: the caller of startHost learns of
    // the failure from the log alone.
    ASSERT_TRUE(host);
    EXPECT_EQ(host->socketPath(), unusable);
    EXPECT_EQ(host->requestDrainTimeoutSec(), 1.0);

    // The start can run once the lambda above has returned. The log must not be read before this
    // latch opens, and the 60 seconds only bound a start that never comes.
    ASSERT_TRUE(watch.logged.wait(platform::Deadline::after(std::chrono::seconds(60))))
        << "the host never tried to start";
    std::vector<platform::log::Record> failures;
    for (const auto& record : capture.records())
        if (record.message.starts_with("Failed to start bridge host at "))
            failures.push_back(record);
    // The path and the error text appear as <private> in the captured record, so the comparison
    // holds for whatever temporary directory is used. Comparing the whole list also demands that
    // the failure was logged exactly once.
    EXPECT_EQ(failures, (std::vector<platform::log::Record>{{platform::log::Level::error, "app.tovik.bridge",
                                                              "host",
                                                              "Failed to start bridge host at <private>: <private>"}}));
    EXPECT_FALSE(bootstrapSocketExists(unusable));
    host->stop();
}

// A start that fails answers as failed, in its log, and never by an exception, whatever memory is
// left to describe the failure: its caller is deferred work or a destructor that nothing may
// leave by one. Each allocation of a failing start is refused once in turn, in a child process of
// the test's own, where the host's log has not been written to before.
TEST_F(TovikBridgeBootstrapTests, AStartThatFailsWithoutMemoryAtAnyStepIsLoggedAndNeverThrown) {
    using platform::testing::AllocationRefusal;
    // In this style the child runs the test binary afresh up to the death statement, instead of
    // carrying on from a fork of a process that may already have threads and an initialised log.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [this] {
        const std::string blocker = directory.path("file");
        platform::fs::writeFileAtomically(blocker, platform::bytesOf("x"));
        std::string complaints;
        std::int64_t refused = 0;
        // Ordinal n refuses the n-th allocation of a start. If a failing start made 37
        // allocations, ordinals 1 to 37 would each be refused once, 38 would go unmet, and the
        // loop would end with `refused` at 37. The first complaint also ends it, and 20000 bounds
        // a start whose count never runs out.
        for (std::int64_t ordinal = 1; ordinal <= 20000 && complaints.empty(); ++ordinal) {
            // A new host is built for each ordinal, before the refusal is armed, so the
            // allocations of the build are not counted and each start begins from the same state.
            auto configuration = hostConfiguration();
            configuration.socketPath = blocker + "/bridge.sock"; // nothing can be bound beneath a file
            const auto host =
                TovikBridgeBootstrap::makeHost(std::make_shared<CountingBootstrapServices>(nullptr), configuration)
                    .host;
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            try {
                host->start();
            } catch (...) {
                // The refusal is lifted before anything else in the handler, because composing the
                // complaint allocates and must not be refused itself.
                AllocationRefusal::lift();
                complaints += "allocation " + std::to_string(ordinal) + ": the failed start threw: " +
                              platform::localizedDescriptionOf(std::current_exception()) + "\n";
            }
            // True means the start finished before reaching the armed allocation, so every earlier
            // one has had its turn and the sweep is complete.
            const bool unmet = AllocationRefusal::lift();
            host->stop();
            if (unmet)
                break;
            ++refused;
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every failed start was only logged");
    };
    // The child has to exit with code 0 and print the verdict on its standard error. A start that
    // lets an exception out leaves a complaint instead, and the parent's check then fails.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every failed start was only logged");
}

// startHost's deferred start, with work the test runs itself. A stop issued before the start has
// run wins: the start binds nothing. Without such a stop the same start listens.
TEST_F(TovikBridgeBootstrapTests, AStopIssuedBeforeTheDeferredStartRunsWinsOverIt) {
    // The second round is the control: with the same steps and no early stop the socket must
    // appear, which shows that its absence in the first round is due to the stop.
    for (const bool stoppedFirst : {true, false}) {
        SCOPED_TRACE(stoppedFirst ? "stopped before the start ran" : "not stopped");
        auto configuration = hostConfiguration();
        configuration.socketPath = directory.path(stoppedFirst ? "stopped.sock" : "started.sock");
        const std::string socket = configuration.socketPath;
        const auto work = std::make_shared<TovikBridgeBootstrapTesting::ScriptedWork>();
        // The made host is passed on as a temporary, so the test's only handle on it is the
        // pointer returned by startDeferred, the one whose release hands over a stop.
        auto host = TovikBridgeBootstrapTesting::startDeferred(
            TovikBridgeBootstrap::makeHost(std::make_shared<CountingBootstrapServices>(nullptr),
                                           configuration)
                .host,
            work);
        ASSERT_EQ(work->pending(), 1) << "the start waits for its turn";
        EXPECT_FALSE(bootstrapSocketExists(socket));
        if (stoppedFirst)
            (void)host->stop();
        // The start is still in the queue after an early stop and is run all the same; it has to
        // notice the stop and leave the path alone.
        ASSERT_TRUE(work->runOldest());
        EXPECT_EQ(bootstrapSocketExists(socket), !stoppedFirst);
        if (stoppedFirst)
            EXPECT_THROW(testing::connectTo(socket), platform::PosixError);
        else
            EXPECT_NO_THROW(testing::connectTo(socket));

        (void)host->stop();
        // Waiting here makes the host finish while the test still holds it, so the work handed
        // over by the reset below meets a host that has already stopped. In the first round the
        // stop just above is already the second one.
        host->waitUntilFullyStopped();
        host.reset();
        // The end of the hold stops the host once more, which finds nothing left to do.
        ASSERT_EQ(work->pending(), 1);
        ASSERT_TRUE(work->runOldest());
        EXPECT_FALSE(bootstrapSocketExists(socket));
    }
}

// A caller that drops the host startHost gave it does not leave an accept loop serving on a
// socket whose lease is given up: the end of its hold hands over a stop that keeps the host
// until it is over, and then nothing answers at the path and the next host can take it.
TEST_F(TovikBridgeBootstrapTests, DroppingAStartedHostStopsItsAcceptLoopAndRemovesItsSocket) {
    const std::string socket = directory.path("bridge.sock");
    const auto work = std::make_shared<TovikBridgeBootstrapTesting::ScriptedWork>();
    auto host = TovikBridgeBootstrapTesting::startDeferred(
        TovikBridgeBootstrap::makeHost(std::make_shared<CountingBootstrapServices>(nullptr),
                                       hostConfiguration())
            .host,
        work);
    // Runs the start on this thread, so the socket is bound when the call returns and the
    // connection below needs no polling.
    ASSERT_TRUE(work->runOldest());
    ASSERT_NO_THROW(testing::connectTo(socket));
    // The configured directory holds the receipt archive; the user's temporary directory is
    // left alone.
    EXPECT_EQ(testing::namesIn(receipts.path()), std::set<std::string>{"TovikOperationReceipts"});
    EXPECT_TRUE(testing::namesIn(userTemporary.path()).empty());

    // The weak pointer comes from shared_from_this, so it follows the host itself and not merely
    // the returned handle: it is still alive after the reset, held by the queued stop.
    const std::weak_ptr<TovikBridgeHost> served = host->shared_from_this();
    host.reset();
    ASSERT_EQ(work->pending(), 1) << "the stop is handed over";
    EXPECT_FALSE(served.expired()) << "the stop's work keeps the host";
    // Dropping the handle does not stop the host on the spot. The socket stays until the queued
    // piece is run, and a caller must not take the path as free before that.
    EXPECT_TRUE(bootstrapSocketExists(socket));
    ASSERT_TRUE(work->runOldest());
    EXPECT_FALSE(bootstrapSocketExists(socket));
    EXPECT_THROW(testing::connectTo(socket), platform::PosixError);

    // Starting a second host on the same path shows that the first gave up its lease as well as
    // its socket file, since startHostChecked would throw otherwise.
    const auto next =
        startChecked(std::make_shared<CountingBootstrapServices>(nullptr), socket, {"TEAM"}, {"app.client"});
    EXPECT_NO_THROW(testing::connectTo(socket));
    // This host was given no receipt directory, so its archive appears in the user's temporary
    // directory, which was still empty when checked above.
    EXPECT_EQ(testing::namesIn(userTemporary.path()), std::set<std::string>{"TovikOperationReceipts"});
    (void)next->stop();
    next->waitUntilFullyStopped();
}

// A host dropped before its start has run ends stopped whichever of the two runs first: the
// start binds and the stop removes, or the stop wins and the start binds nothing.
TEST_F(TovikBridgeBootstrapTests, AHostDroppedBeforeItsDeferredStartEndsStoppedInEitherOrder) {
    for (const bool startRunsFirst : {true, false}) {
        SCOPED_TRACE(startRunsFirst ? "the start runs first" : "the stop runs first");
        auto configuration = hostConfiguration();
        configuration.socketPath = directory.path(startRunsFirst ? "first.sock" : "second.sock");
        const std::string socket = configuration.socketPath;
        const auto work = std::make_shared<TovikBridgeBootstrapTesting::ScriptedWork>();
        (void)TovikBridgeBootstrapTesting::startDeferred(
            TovikBridgeBootstrap::makeHost(std::make_shared<CountingBootstrapServices>(nullptr),
                                           configuration)
                .host,
            work);
        // The returned pointer is discarded and dies at the end of that statement, so the queue
        // now holds the start first and the stop behind it, with neither of them run.
        ASSERT_EQ(work->pending(), 2);
        if (startRunsFirst) {
            ASSERT_TRUE(work->runOldest());
            EXPECT_TRUE(bootstrapSocketExists(socket));
            ASSERT_TRUE(work->runOldest());
        } else {
            // Taking the newest piece first runs the stop, and the second call then runs the
            // start, which is the only piece left.
            ASSERT_TRUE(work->runNewest());
            ASSERT_TRUE(work->runNewest());
        }
        // Neither piece may hand over further work: anything queued here would be a start or stop
        // still to come after the host was meant to be finished.
        EXPECT_EQ(work->pending(), 0);
        EXPECT_FALSE(bootstrapSocketExists(socket));
        EXPECT_THROW(testing::connectTo(socket), platform::PosixError);
    }
}

TEST_F(TovikBridgeBootstrapTests, StartHostCheckedRefusesEmptyAllowlistsBeforeBuildingAnything) {
    const std::string teamText = "An embedded Bridge host requires at least one explicitly allowlisted Team ID";
    const std::string bundleText =
        "An embedded Bridge host requires at least one explicitly allowlisted bundle identifier";
    struct Case {
        std::set<std::string> teams;
        std::set<std::string> bundles;
        TovikEmbeddedBridgeRuntimeError expected;
        std::string message;
    };
    // With both lists empty the team error is expected, so teams are checked before bundles. The
    // bundle error needs a team list that is not empty, as in the row with "T".
    for (const auto& c : {Case{{}, {}, TovikEmbeddedBridgeRuntimeError::emptyTeamAllowlist(), teamText},
                          Case{{}, {"B"}, TovikEmbeddedBridgeRuntimeError::emptyTeamAllowlist(), teamText},
                          Case{{"T"}, {}, TovikEmbeddedBridgeRuntimeError::emptyBundleAllowlist(), bundleText}}) {
        const auto services = std::make_shared<CountingBootstrapServices>(nullptr);
        const std::string socket = directory.path("refused.sock");
        try {
            startChecked(services, socket, c.teams, c.bundles);
            ADD_FAILURE() << "an empty allow-list was accepted";
        } catch (const TovikEmbeddedBridgeRuntimeError& error) {
            EXPECT_EQ(error, c.expected);
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
        // A count of zero shows that the lists were refused before the provider was read, and so
        // before a host was built. The refused call leaves no socket behind either.
        EXPECT_EQ(services->reads.load(), 0);
        EXPECT_FALSE(bootstrapSocketExists(socket));
    }
}

TEST_F(TovikBridgeBootstrapTests, StartHostCheckedReturnsAListeningHostAndAStopReleasesThePath) {
    const std::string socket = directory.path("bridge.sock");
    const auto host = startChecked(std::make_shared<CountingBootstrapServices>(nullptr), socket, {"TEAM"},
                                   {"app.client"});
    ASSERT_TRUE(host);
    EXPECT_EQ(host->requestDrainTimeoutSec(), 1.0);
    // One attempt without polling is enough: unlike startHost, the checked start has bound its
    // socket by the time it returns.
    EXPECT_NO_THROW(testing::connectTo(socket));
    host->stop();
    // stop alone is not taken as the end. The path is examined after the wait, when the socket
    // must be gone.
    host->waitUntilFullyStopped();
    EXPECT_FALSE(bootstrapSocketExists(socket));
    EXPECT_THROW(testing::connectTo(socket), platform::PosixError);
}

TEST_F(TovikBridgeBootstrapTests, StartHostCheckedThrowsTheHostsOwnErrorAndLeavesTheWayFreeForTheNextHost) {
    // The socket's directory is a plain file, so nothing can be bound beneath it.
    const std::string blocker = directory.path("file");
    platform::fs::writeFileAtomically(blocker, platform::bytesOf("x"));
    const std::string unusable = blocker + "/bridge.sock";

    std::string hostError;
    // First obtains the error straight from a host's own startChecked on the bad path, as the
    // reference for the text that the bootstrap has to pass on.
    try {
        const auto made = TovikBridgeBootstrap::makeHost(std::make_shared<CountingBootstrapServices>(nullptr),
                                                         [&] {
                                                             auto configuration = hostConfiguration();
                                                             configuration.socketPath = unusable;
                                                             return configuration;
                                                         }());
        made.host->startChecked();
    } catch (...) {
        hostError = platform::localizedDescriptionOf(std::current_exception());
    }
    // An empty text would mean that the host started or failed without a description, and the
    // comparison below would then prove nothing.
    ASSERT_FALSE(hostError.empty());

    try {
        startChecked(std::make_shared<CountingBootstrapServices>(nullptr), unusable, {"TEAM"}, {"app.client"});
        ADD_FAILURE() << "a host started on an unusable path";
    } catch (const TovikEmbeddedBridgeRuntimeError&) {
        // This handler stands before the general one so that an allow-list error is reported as
        // such and not merely as a text that differs.
        ADD_FAILURE() << "the allow-lists were not empty";
    } catch (...) {
        // Equal descriptions show that the bootstrap lets the host's error through without
        // wrapping or rewording it.
        EXPECT_EQ(platform::localizedDescriptionOf(std::current_exception()), hostError);
    }

    // A usable path is tried in the same process after two failed starts, to show that neither has
    // kept hold of something the next host needs.
    const std::string socket = directory.path("bridge.sock");
    const auto host = startChecked(std::make_shared<CountingBootstrapServices>(nullptr), socket, {"TEAM"},
                                   {"app.client"});
    EXPECT_NO_THROW(testing::connectTo(socket));
    host->stop();
    host->waitUntilFullyStopped();
}

} // namespace
} // namespace tovik::bridge
