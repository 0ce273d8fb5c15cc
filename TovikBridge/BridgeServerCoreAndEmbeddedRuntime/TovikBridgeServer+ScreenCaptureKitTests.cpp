#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCapabilityPreparation.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitUncoordinatedHostRegistry.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using fakes::FakeServices;
using Kind = ScreenCaptureKitOwnershipDiagnostic::Kind;
using Op = TovikBridgeOperation;
using Stage = ScreenCaptureKitOwnershipDiagnostic::Stage;
using State = ScreenCaptureKitReadiness::State;

constexpr const char* kTag = "screenCaptureKitProcessOwnership";

TovikBridgeRequest captureScreen() { return TovikBridgeRequest::captureScreen(TovikBridgeCaptureScreenRequest{}); }

TovikBridgeRequest observation(automation::CaptureEnginePreference engine) {
    auto request = *fakes::sampleRequest("desktopObservation").payload<TovikBridgeRequest::DesktopObservation>();
    request.capture.engine = engine;
    return TovikBridgeRequest::desktopObservation(request);
}

// The diagnostic a request is refused with, or nothing when it passes the gate.
std::optional<ScreenCaptureKitOwnershipDiagnostic> refusal(const TovikBridgeServer& server,
                                                           const TovikBridgeRequest& request) {
    try {
        server.validateScreenCaptureKitReadiness(request);
        return std::nullopt;
    } catch (const ScreenCaptureKitOwnershipDiagnostic& diagnostic) {
        return diagnostic;
    }
}

// What a preparer and a time-out wait for; shared with their threads, which may outlive a test's
// fixture by a moment after being let go.
struct Controls {
    platform::Latch preparerRelease{1};
    platform::Latch timerRelease{1};
    std::atomic<std::int64_t> preparations{0};
    std::atomic<bool> preparerFails{false};
    std::atomic<bool> timerCancelled{false};

    void releaseAll() {
        if (preparerRelease.remaining() > 0) preparerRelease.countDown();
        if (timerRelease.remaining() > 0) timerRelease.countDown();
    }
};

// A preparer and a time-out that finish only when the test lets them; both are let go at the
// end so no test leaves a thread behind.
struct PreparationTest : ::testing::Test {
    platform::testing::TempDir temp;
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>(std::nullopt);
    std::shared_ptr<Controls> controls;
    std::shared_ptr<TovikBridgeServer> server;

    PreparationTest() { services->screenCaptureKitOwnership = true; }
    ~PreparationTest() override { finish(); }

    // Lets the current preparation end and waits for it.
    void finish() {
        if (controls) controls->releaseAll();
        if (server && server->screenCaptureKitOwnershipPreparationTask())
            server->screenCaptureKitOwnershipPreparationTask()->value();
    }

    void build(double timeoutSeconds = 9.0, bool allowObservation = true) {
        finish();
        controls = std::make_shared<Controls>();
        auto parameters = fakes::serverParameters(services, temp);
        if (allowObservation) parameters.allowedOperations = {Op::desktopObservation, Op::captureScreen};
        parameters.screenCaptureKitOwnershipPreparationTimeoutSeconds = timeoutSeconds;
        parameters.screenCaptureKitOwnershipPreparer = [c = controls] {
            ++c->preparations;
            c->preparerRelease.wait();
            if (c->preparerFails) throw TovikError::invalidInput("capability marker refused");
        };
        parameters.screenCaptureKitOwnershipPreparationTimer = [c = controls](double) {
            c->timerRelease.wait();
            if (c->timerCancelled) throw platform::CancellationError();
        };
        server = fakes::makeServer(parameters);
    }
};

TEST_F(PreparationTest, WithoutTheOwnershipTagNothingIsPrepared) {
    build(9.0, false);
    ASSERT_FALSE(server->hostCapabilities().contains(kTag));
    server->prepareScreenCaptureKitOwnershipForServing();
    EXPECT_EQ(controls->preparations, 0);
    EXPECT_FALSE(server->screenCaptureKitOwnershipPreparationTask().has_value());
    EXPECT_EQ(server->screenCaptureKitReadiness()->state, State::unavailable);
}

TEST_F(PreparationTest, RightAfterConstructionCapturesWaitForPreparation) {
    build();
    const auto refused = refusal(*server, captureScreen());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), Kind::unavailable);
    EXPECT_EQ(refused->stage(), Stage::admission);
    EXPECT_EQ(refused->message(), "ScreenCaptureKit preparation readiness is unavailable.");
}

TEST_F(PreparationTest, AFinishedPreparationMakesTheHostReady) {
    build();
    controls->timerCancelled = true;
    controls->preparerRelease.countDown();
    server->prepareScreenCaptureKitOwnershipForServing();
    const auto readiness = server->screenCaptureKitReadiness();
    ASSERT_TRUE(readiness.has_value());
    EXPECT_EQ(readiness->state, State::ready);
    EXPECT_TRUE(readiness->permitsAttempt());
    EXPECT_TRUE(server->hostCapabilities().contains(kTag));
    EXPECT_EQ(refusal(*server, captureScreen()), std::nullopt);

    // A second start waits on the same run and republishes its result.
    server->prepareScreenCaptureKitOwnershipForServing();
    EXPECT_EQ(controls->preparations, 1);
    EXPECT_EQ(server->screenCaptureKitReadiness(), readiness);
}

TEST_F(PreparationTest, ATimeOutServesWithoutOwnershipUntilThePreparationCatchesUp) {
    build();
    platform::testing::LogCapture log;
    controls->timerRelease.countDown();
    server->prepareScreenCaptureKitOwnershipForServing();

    const auto timedOut = server->screenCaptureKitReadiness();
    ASSERT_TRUE(timedOut && timedOut->failure);
    EXPECT_EQ(timedOut->state, State::unavailable);
    EXPECT_EQ(timedOut->failure->kind(), Kind::timedOut);
    EXPECT_EQ(timedOut->failure->stage(), Stage::preparation);
    EXPECT_EQ(timedOut->failure->timeoutSeconds(), 9.0);
    EXPECT_FALSE(server->hostCapabilities().contains(kTag));
    EXPECT_EQ(refusal(*server, captureScreen()), timedOut->failure);
    const std::string logged = "ScreenCaptureKit ownership preparation failed; preserving implementation support: " +
                               timedOut->failure->userMessage();
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), logged), 1);

    controls->preparerRelease.countDown();
    server->screenCaptureKitOwnershipPreparationTask()->value();
    EXPECT_EQ(server->screenCaptureKitReadiness()->state, State::ready);
    EXPECT_TRUE(server->hostCapabilities().contains(kTag));
}

TEST_F(PreparationTest, AFailedPreparationIsPublishedAndNotRetried) {
    build();
    controls->preparerFails = true;
    controls->timerCancelled = true;
    controls->preparerRelease.countDown();
    server->prepareScreenCaptureKitOwnershipForServing();
    const auto failed = server->screenCaptureKitReadiness();
    ASSERT_TRUE(failed && failed->failure);
    EXPECT_EQ(failed->failure->stage(), Stage::preparation);
    EXPECT_EQ(failed->failure->kind(), Kind::unknown);
    EXPECT_FALSE(server->hostCapabilities().contains(kTag));

    server->prepareScreenCaptureKitOwnershipForServing();
    EXPECT_EQ(controls->preparations, 1);
}

// A failed preparation publishes its own result when it ends, and the start that waited for it
// publishes that same readiness again: the second publication changes nothing and logs nothing.
TEST_F(PreparationTest, PublishingAnEqualReadinessLogsNothing) {
    build();
    platform::testing::LogCapture log;
    controls->preparerFails = true;
    controls->timerCancelled = true;
    controls->preparerRelease.countDown();
    server->prepareScreenCaptureKitOwnershipForServing();
    const auto failed = server->screenCaptureKitReadiness();
    ASSERT_TRUE(failed && failed->failure);
    EXPECT_EQ(failed->failure->stage(), Stage::preparation);
    EXPECT_FALSE(server->hostCapabilities().contains(kTag));
    const std::string logged = "ScreenCaptureKit ownership preparation failed; preserving implementation support: " +
                               failed->failure->userMessage();
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), logged), 1);

    // The preparation's own value is the one both published.
    ASSERT_TRUE(server->screenCaptureKitOwnershipPreparationTask().has_value());
    EXPECT_EQ(server->screenCaptureKitOwnershipPreparationTask()->value(), *failed);
}

TEST_F(PreparationTest, UnusableTimeOutsFailTheWaitAtOnce) {
    struct Case {
        double timeout;
        double reported;
    };
    for (const Case& c : {Case{0, 0}, Case{-1, 0}, Case{std::numeric_limits<double>::infinity(),
                                                       std::numeric_limits<double>::infinity()}}) {
        SCOPED_TRACE(c.timeout);
        build(c.timeout);
        server->prepareScreenCaptureKitOwnershipForServing();
        const auto readiness = server->screenCaptureKitReadiness();
        ASSERT_TRUE(readiness && readiness->failure);
        EXPECT_EQ(readiness->failure->kind(), Kind::timedOut);
        EXPECT_EQ(readiness->failure->timeoutSeconds(), c.reported);
        // The preparation itself goes on and is published when it ends.
        finish();
        EXPECT_EQ(server->screenCaptureKitReadiness()->state, State::ready);
    }

    build(std::nan(""));
    server->prepareScreenCaptureKitOwnershipForServing();
    const auto readiness = server->screenCaptureKitReadiness();
    ASSERT_TRUE(readiness && readiness->failure && readiness->failure->timeoutSeconds());
    EXPECT_TRUE(std::isnan(*readiness->failure->timeoutSeconds()));
}

TEST_F(PreparationTest, ACancelledStartPublishesNothing) {
    build();
    platform::Latch started(1);
    const auto before = server->screenCaptureKitReadiness();
    auto start = platform::Task<void>::detached([&] {
        started.countDown();
        server->prepareScreenCaptureKitOwnershipForServing();
    });
    started.wait();
    start.cancel();
    EXPECT_THROW(start.value(), platform::CancellationError);
    EXPECT_EQ(server->screenCaptureKitReadiness(), before);
}

TEST_F(PreparationTest, TheGateJudgesOnlyScreenCaptureKitCapableRequests) {
    build();
    EXPECT_TRUE(refusal(*server, observation(automation::CaptureEnginePreference::auto_)).has_value());
    EXPECT_TRUE(refusal(*server, observation(automation::CaptureEnginePreference::modern)).has_value());
    EXPECT_EQ(refusal(*server, observation(automation::CaptureEnginePreference::legacy)), std::nullopt);
    EXPECT_EQ(refusal(*server, TovikBridgeRequest::permissionsStatus()), std::nullopt);

    services->screenCaptureKitOwnership = false;
    EXPECT_EQ(refusal(*server, captureScreen()), std::nullopt);
}

// The server over the real capability preparation, in places of the test's own and with the
// census limited to the test's children.
struct CoordinatedPreparationTest : ::testing::Test {
    std::shared_ptr<TovikBridgeServer> serve(std::vector<std::int32_t> children) {
        preparation = std::make_shared<automation::ScreenCaptureKitCapabilityPreparation>(
            automation::ScreenCaptureKitCapabilityPreparation::Places{
                temp.path("app.tovik.sckit-aware"), temp.path("app.tovik.sckit-owner.lock"),
                [children] { return children; }, std::make_shared<automation::ScreenCaptureKitUncoordinatedHostRegistry>()});
        auto parameters = fakes::serverParameters(services, temp);
        parameters.allowedOperations = {Op::desktopObservation, Op::captureScreen};
        parameters.screenCaptureKitProcessCapabilityRegistrar = [p = preparation] { p->registerCurrentProcessCapability(); };
        parameters.screenCaptureKitOwnershipPreparer = [p = preparation] { p->awaitCurrentProcessCapabilityPreparation(); };
        auto server = fakes::makeServer(parameters);
        server->prepareScreenCaptureKitOwnershipForServing();
        return server;
    }

    platform::ScopedBackends backends{platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}),
    }};
    platform::testing::TempDir temp;
    std::shared_ptr<FakeServices> services = [] {
        auto made = std::make_shared<FakeServices>(std::nullopt);
        made->screenCaptureKitOwnership = true;
        return made;
    }();
    std::shared_ptr<automation::ScreenCaptureKitCapabilityPreparation> preparation;
};

TEST_F(CoordinatedPreparationTest, AProvenPreparationMakesTheHostReady) {
    const auto server = serve({});
    ASSERT_TRUE(server->screenCaptureKitReadiness().has_value());
    EXPECT_EQ(server->screenCaptureKitReadiness()->state, State::ready);
    EXPECT_TRUE(server->hostCapabilities().contains(kTag));
    EXPECT_EQ(refusal(*server, observation(automation::CaptureEnginePreference::auto_)), std::nullopt);
}

TEST_F(CoordinatedPreparationTest, AnUncoordinatedPotentialHostBlocksCaptureButNotClassicObservation) {
    platform::testing::copyFile(platform::testing::testProgramPath(), temp.path("tovik"), 0755);
    const auto child = platform::linux_::ChildRunner().launch({temp.path("tovik"), {"wait"}, true});
    const auto server = serve({child->processIdentifier()});
    const auto readiness = server->screenCaptureKitReadiness();
    ASSERT_TRUE(readiness && readiness->failure);
    EXPECT_EQ(readiness->state, State::blocked);
    EXPECT_EQ(readiness->failure->kind(), Kind::uncoordinatedProcesses);
    EXPECT_EQ(readiness->failure->stage(), Stage::preparation);
    ASSERT_EQ(readiness->failure->blockers().size(), 1u);
    EXPECT_EQ(readiness->failure->blockers()[0].processIdentifier, child->processIdentifier());
    EXPECT_EQ(readiness->failure->blockers()[0].executablePath, temp.path("tovik"));
    EXPECT_FALSE(server->hostCapabilities().contains(kTag));
    EXPECT_EQ(refusal(*server, observation(automation::CaptureEnginePreference::auto_)), readiness->failure);
    EXPECT_EQ(refusal(*server, observation(automation::CaptureEnginePreference::legacy)), std::nullopt);
    child->closeStandardInput();
    (void)child->waitUntilExit(platform::Deadline::afterSeconds(60));
}

} // namespace
} // namespace tovik::bridge
