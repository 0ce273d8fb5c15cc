#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStoreTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerObservationTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"

namespace tovik::bridge {
namespace {

const platform::Deadline kLockDeadlinePassed =
    platform::Deadline::at(platform::ContinuousClock::time_point{});

// Another process of the user holds the watermark lock and stopped as a mutation is to begin its
// barrier. Once the request's deadline has passed the wait ends, and the peer hears its request's
// time-out and that nothing was run: a refusal before dispatch, safe to retry. The handler is
// never called and nothing is left pending.
TEST(TovikBridgeServerLockDeadline, AMutationWaitingForAStoppedHoldersLockIsRefusedByTheRequestsDeadline) {
    platform::testing::TempDir temp;
    const auto watermarks =
        std::make_shared<automation::DesktopMutationWatermarkStore>(temp.path("watermarks"));
    std::atomic<int> requests{0};
    auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
    parameters.desktopMutationWatermarkStore = watermarks;
    parameters.postEventAccessRequester = [&requests] {
        ++requests;
        return true;
    };
    const auto server = fakes::makeServer(std::move(parameters));
    const TovikBridgeRequest request = fakes::sampleRequest("requestPostEventPermission");
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
        request, TovikBridgeRequestPlan::Vocabulary::current);
    ASSERT_TRUE(plan.isMutating());

    (void)platform::fs::createDirectories(watermarks->directoryURL(), 0700);
    automation::StoppedLockHoldingChild holder(watermarks->lockURL());
    ASSERT_TRUE(holder.holds());
    const std::exception_ptr failure = holder.failureOf([&] {
        automation::desktopOperationDeadline().withValue(kLockDeadlinePassed, [&] {
            (void)server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt,
                                                                     automation::PermissionsStatus{});
        });
    });
    const auto* refused = platform::errorAs<TovikBridgeErrorEnvelope>(failure);
    ASSERT_NE(refused, nullptr) << platform::localizedDescriptionOf(failure);
    EXPECT_EQ(refused->errorCode(), TovikBridgeErrorCode::timeout);
    EXPECT_EQ(refused->message(),
              "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock");
    EXPECT_FALSE(refused->operationMayHaveCompleted());
    const auto refusal = refused->desktopActionFailure();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_TRUE(refusal->outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
    EXPECT_EQ(refusal->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::safe);
    EXPECT_EQ(refusal->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::requestCancelled);
    EXPECT_EQ(requests.load(), 0);

    holder.kill();
    EXPECT_EQ(watermarks->effectiveWatermark(), std::nullopt);
    if (platform::fs::itemExists(watermarks->pendingDirectoryURL())) {
        EXPECT_TRUE(
            platform::fs::listDirectory(platform::fs::openDirectory(watermarks->pendingDirectoryURL()).get(),
                                        watermarks->pendingDirectoryURL())
                .empty())
            << "nothing is left pending";
    }
}

// A mutating observation completed its desktop mutation, and another process of the user takes
// the watermark lock and stops just as the observation's snapshot is to be preserved. The
// preservation waits no longer than the request may take: the request is answered with its
// observation, stamped with the completion, and the snapshot is left unpublished, the failure
// logged.
TEST(TovikBridgeServerLockDeadline, APreservationWaitingForAStoppedHoldersLockEndsByTheRequestsDeadline) {
    platform::testing::TempDir temp;
    const auto watermarks =
        std::make_shared<automation::DesktopMutationWatermarkStore>(temp.path("watermarks"));
    const auto store = std::make_shared<automation::testing::ObservedSnapshotStore>(
        std::make_shared<automation::InMemorySnapshotManager>(
            automation::InMemorySnapshotManager::Options(600, 25, false, false), watermarks,
            &SnapshotReference::generate, platform::WallClock::system(), temp.path("artifacts")));
    const auto services = std::make_shared<fakes::ObservationServices>();
    services->store = store;
    services->observation = std::make_shared<fakes::PlainObservation>();
    auto parameters = fakes::serverParameters(services, temp);
    parameters.desktopMutationWatermarkStore = watermarks;
    const auto server = fakes::makeServer(std::move(parameters));

    automation::DesktopObservationRequest observation = fakes::observationOfWindow42();
    observation.capture.focus = automation::CaptureFocus::foreground;
    observation.output.snapshotID = store->createSnapshot(platform::WallClock::system()->now());
    const auto request = TovikBridgeRequest::desktopObservation(observation);
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
        request, TovikBridgeOperationResultSemantics::contextVocabulary());
    ASSERT_TRUE(plan.isMutating());

    automation::StoppedLockHoldingChild holder(watermarks->lockURL(), platform::fs::LockMode::exclusive,
                                               false);
    store->onPublish = [&holder] { holder.hold(); };
    platform::testing::LogCapture log;
    std::optional<TovikBridgeHandledResponse> handled;
    const std::exception_ptr failure = holder.failureOf([&] {
        automation::desktopOperationDeadline().withValue(kLockDeadlinePassed, [&] {
            handled = server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt,
                                                                         automation::PermissionsStatus{});
        });
    });
    ASSERT_EQ(failure, nullptr) << platform::localizedDescriptionOf(failure);
    EXPECT_TRUE(holder.holds()) << "the lock was held as the snapshot was to be preserved";
    ASSERT_TRUE(handled.has_value());
    const auto* answered = handled->response.as<TovikBridgeResponse::DesktopObservation>();
    ASSERT_NE(answered, nullptr);
    EXPECT_TRUE(answered->value.diagnostics.desktopMutationCompletedAt.has_value());
    EXPECT_EQ(answered->value.diagnostics.desktopMutationPreservationAllowed, true);
    const auto messages = log.messages();
    EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                           [](const std::string& message) {
                               return message.starts_with(
                                   "Failed to preserve bridge observation after desktop mutation");
                           }),
              messages.end());
    holder.kill();
    EXPECT_EQ(store->getMostRecentSnapshot(), std::nullopt) << "the reserved snapshot stays unpublished";
}

} // namespace
} // namespace tovik::bridge
