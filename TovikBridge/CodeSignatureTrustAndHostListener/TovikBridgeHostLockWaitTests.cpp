// A request whose handler waits for a lock that another process of the user holds and stopped,
// from end to end: a real host listener over a server whose snapshot store orders itself by a
// watermark store of the test's own, and a client of it at the newest protocol.

#include <unistd.h>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStoreTesting.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerObservationTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"

namespace tovik::bridge {
namespace {

const std::string kLockWaitTeam = "TEAMLOCKS1";
const std::string kWatermarkLockTimeout =
    "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock";

class HostLockWaitTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (host)
            (void)host->stop();
    }

    // Serves with requests that may take `requestTimeoutSec` and a stop that waits up to 30 s for
    // the requests it cancels to end, and shakes hands as the desktop client.
    void serve(double requestTimeoutSec) {
        auto parameters = fakes::serverParameters(services, directory);
        bridge::testing::probeTheDesktopInPlace(parameters);
        parameters.desktopMutationWatermarkStore = watermarks;
        parameters.allowedOperations = {TovikBridgeOperation::invalidateImplicitLatestSnapshot};
        host = std::make_shared<TovikBridgeHost>(socket, fakes::makeServer(std::move(parameters)), 1 << 20,
                                                 std::set<std::string>{}, requestTimeoutSec, 30, 32);
        host->startChecked();
        client = bridge::testing::clientOfHostInThisProcess(socket, kLockWaitTeam);
        const auto response = client->handshake(
            TovikBridgeClientIdentity{"app.tovik.cli", kLockWaitTeam, ::getpid(), std::nullopt}, std::nullopt,
            TovikBridgeConstants::protocolVersion, 30);
        ASSERT_TRUE(response.operationSessionAttestation.has_value());
    }

    // Another process of the user that took the watermark lock and stopped.
    std::unique_ptr<automation::StoppedLockHoldingChild> stoppedHolder() {
        (void)platform::fs::createDirectories(watermarks->directoryURL(), 0700);
        return std::make_unique<automation::StoppedLockHoldingChild>(watermarks->lockURL());
    }

    void invalidate() {
        (void)client->invalidateImplicitLatestSnapshot(platform::WallClock::system()->now(), std::nullopt,
                                                       std::nullopt);
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    const std::shared_ptr<automation::DesktopMutationWatermarkStore> watermarks =
        std::make_shared<automation::DesktopMutationWatermarkStore>(directory.path("watermarks"));
    const std::shared_ptr<automation::testing::ObservedSnapshotStore> store =
        std::make_shared<automation::testing::ObservedSnapshotStore>(
            std::make_shared<automation::InMemorySnapshotManager>(
                automation::InMemorySnapshotManager::Options(600, 25, false, false), watermarks,
                &SnapshotReference::generate, platform::WallClock::system(), directory.path("artifacts")));
    const std::shared_ptr<fakes::ObservationServices> services = [this] {
        auto made = std::make_shared<fakes::ObservationServices>();
        made->store = store;
        return made;
    }();
    std::shared_ptr<TovikBridgeHost> host;
    std::unique_ptr<TovikBridgeClient> client;
};

// The invalidation waits for the watermark lock no longer than its request may take: the client
// is answered with the lock's time-out, a refusal safe to retry that changed nothing, and the
// host then stops with everything released.
TEST_F(HostLockWaitTest, ARequestWaitingForAStoppedHoldersLockIsAnsweredByItsDeadline) {
    serve(1);
    const auto holder = stoppedHolder();
    ASSERT_TRUE(holder->holds());
    const std::exception_ptr failure = holder->failureOf([&] { invalidate(); });
    const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(failure);
    ASSERT_NE(envelope, nullptr) << platform::localizedDescriptionOf(failure);
    EXPECT_EQ(envelope->errorCode(), TovikBridgeErrorCode::timeout);
    EXPECT_EQ(envelope->message(), kWatermarkLockTimeout);
    EXPECT_FALSE(envelope->operationMayHaveCompleted());
    const auto refusal = envelope->desktopActionFailure();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_TRUE(refusal->outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
    EXPECT_EQ(refusal->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::safe);

    EXPECT_TRUE(host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
    holder->kill();
    EXPECT_EQ(watermarks->effectiveWatermark(), std::nullopt) << "nothing was advanced";
}

// A stop while a handler waits for the lock, long before its request's deadline, ends that
// handler: the stop releases everything instead of keeping the socket and the lease for it.
TEST_F(HostLockWaitTest, AStopEndsAHandlerWaitingForAStoppedHoldersLock) {
    serve(3600);
    const auto holder = stoppedHolder();
    ASSERT_TRUE(holder->holds());
    const auto waiting = platform::OneShot<bool>::make();
    store->onPublish = [waiting] { waiting->deliverIfFirst(true); };
    const std::exception_ptr failure = holder->failureOf([&] {
        const auto request = platform::Task<void>::start([&] {
            // A request answered before it reached the lock ends the wait too, and fails the test.
            const platform::ScopeExit ended([&]() noexcept { waiting->deliverIfFirst(false); });
            invalidate();
        });
        EXPECT_TRUE(waiting->wait()) << "the handler reached the lock";
        EXPECT_TRUE(host->stop().is<TovikBridgeHostStopOutcome::Stopped>());
        request.value();
    });
    EXPECT_NE(failure, nullptr) << "the stopped host answered nothing";
}

} // namespace
} // namespace tovik::bridge
