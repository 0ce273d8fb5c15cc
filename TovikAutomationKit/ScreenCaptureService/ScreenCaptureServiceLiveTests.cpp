/*
 * Checks what the live factory puts together, working on a simulated desktop instead of the real
 * one. The test first builds the dependencies directly and casts each collaborator to its concrete
 * type, then calls the makers and probes to see how the products are connected. It ends by
 * building a whole service from the process environment and changing that environment afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionChecker.hpp"
#include "TovikAutomationKit/ScreenCaptureService/SingleShotFrameSource.hpp"
#include "TovikAutomationKit/ScreenCaptureService/TovikApplicationResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using API = ScreenCaptureAPI;

TEST(ScreenCaptureServiceLiveTest, TheLiveCollaboratorsAreTheRealOnesAndTheBaseOrderIsReadOnce) {
    platform::sim::Desktop desktop;
    // The simulated backends stay installed for the scope of this object, so it has to exist
    // before any live collaborator is built or called.
    const platform::ScopedBackends backends(desktop.backends());
    const auto logging = std::make_shared<MockLoggingService>();
    const CategoryLogger logger = logging->logger("ScreenCapture");

    // The environment is passed as a map, so this part does not depend on the variables of the
    // process running the test.
    ScreenCaptureService::Dependencies live =
        ScreenCaptureService::Dependencies::live({{"TOVIK_CAPTURE_ENGINE", "modern"}});
    EXPECT_NE(std::dynamic_pointer_cast<NoopAutomationFeedbackClient>(live.feedbackClient), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ScreenRecordingPermissionChecker>(live.permissionEvaluator), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<TovikApplicationResolver>(live.applicationResolver), nullptr);
    // Naming one engine gives a list of one, with no second engine to fall back to.
    EXPECT_EQ(live.fallbackRunner.apis(), std::vector<API>{API::modern});
    EXPECT_NE(std::dynamic_pointer_cast<LegacyScreenCaptureOperator>(live.makeLegacyOperator(logger)), nullptr);
    // The ScreenCaptureKit engine with a single-shot frame source of its own, sharing its logger.
    const auto modern = std::dynamic_pointer_cast<ScreenCaptureKitOperator>(
        live.makeModernOperator(logger, live.feedbackClient));
    ASSERT_NE(modern, nullptr);
    EXPECT_EQ(modern->feedbackClient(), live.feedbackClient);
    const auto engineSource = std::dynamic_pointer_cast<SingleShotFrameSource>(modern->frameSource());
    ASSERT_NE(engineSource, nullptr);
    EXPECT_EQ(engineSource->logger().category, "ScreenCapture");
    EXPECT_EQ(modern->nextExactWindowPlanGeneration(), 1U);
    EXPECT_EQ(modern->exactWindowPlanCache()->timeToLive(), std::chrono::seconds(2));
    EXPECT_EQ(modern->exactWindowPlanCache()->capacity(), 32);
    // A frame source of its own for every caller; a frame before `start` is refused.
    const auto source = live.makeFrameSource(logger);
    ASSERT_NE(std::dynamic_pointer_cast<SingleShotFrameSource>(source), nullptr);
    // The maker builds a new source per call, so a request started on one cannot replace the
    // request held by the engine's own.
    EXPECT_NE(source, engineSource);
    try {
        source->nextFrame();
        FAIL() << "a frame";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  TovikError::captureFailed("Single-shot capture request missing").localizedDescription());
    }
    // The lock probe reads the session.
    desktop.setScreenLocked(true);
    // The probe returns an optional; comparing with true requires a definite answer here, while
    // the unlocked check below accepts either false or no answer.
    EXPECT_EQ(live.screenLockProbe(), true);
    desktop.setScreenLocked(false);
    EXPECT_NE(live.screenLockProbe(), true);
    // A given resolver and feedback client are kept.
    const auto resolver = std::make_shared<TovikApplicationResolver>();
    const auto feedback = std::make_shared<NoopAutomationFeedbackClient>();
    const auto given = ScreenCaptureService::Dependencies::live({}, resolver, feedback);
    EXPECT_EQ(given.applicationResolver, resolver);
    EXPECT_EQ(given.feedbackClient, feedback);
    // With no engine variable the order is legacy first, then modern.
    EXPECT_EQ(given.fallbackRunner.apis(), (std::vector<API>{API::legacy, API::modern}));

    // The live service reads the process environment when it is built, and never again.
    platform::testing::ScopedEnv environment;
    environment.set("TOVIK_CAPTURE_ENGINE", "legacy");
    const ScreenCaptureService service(logging, feedback);
    // Changed only after construction: a service that read the variable again would now report
    // modern instead of legacy.
    environment.set("TOVIK_CAPTURE_ENGINE", "modern");
    EXPECT_EQ(service.fallbackRunner().apis(), std::vector<API>{API::legacy});
    EXPECT_NE(std::dynamic_pointer_cast<LegacyScreenCaptureOperator>(service.legacyOperator()), nullptr);
}

} // namespace
} // namespace tovik::automation
