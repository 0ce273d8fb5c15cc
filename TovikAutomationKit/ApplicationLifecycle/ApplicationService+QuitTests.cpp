#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"

namespace tovik::automation {
namespace {

using Sim = platform::sim::Desktop;
using Quit = Sim::QuitBehaviour;
using State = DesktopActionOutcome::State;
using Evidence = DesktopActionOutcome::Evidence;

class ApplicationQuitTests : public ::testing::Test {
protected:
    ApplicationQuitTests() {
        ApplicationService::Configuration configuration;
        configuration.operationLaneCoordinator = &coordinator;
        configuration.applicationInventoryNowProvider = [this] { return at; };
        configuration.applicationQuitSleepHandler = [this](std::chrono::nanoseconds duration) {
            at += duration;
        };
        service = std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                       std::make_shared<NoopAutomationFeedbackClient>(),
                                                       std::move(configuration));
    }
    std::int32_t launch(Quit behaviour, bool terminateAnswers = true) {
        Sim::AppSpec spec;
        spec.name = "Mixer";
        spec.bundleIdentifier = "app.tovik.mixer";
        spec.quitBehaviour = behaviour;
        spec.terminateAnswers = terminateAnswers;
        spec.windows = {{.name = "mixer", .title = "Mixer", .frame = platform::Rect(0, 0, 400, 300)}};
        return desktop.launch(spec);
    }
    bool running(std::int32_t pid) const {
        const auto application = platform::workspace::backend()->runningApplication(pid);
        return application && !application->isTerminated();
    }

    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    platform::ContinuousClock::time_point at{};
    std::shared_ptr<ApplicationService> service;
};

TEST_F(ApplicationQuitTests, EachQuitEndsInTheOutcomeItsTerminationWaitProves) {
    struct Case {
        const char* name;
        Quit behaviour;
        bool force;
        bool payload;
        State state;
        Evidence evidence;
        std::chrono::nanoseconds waited;
    };
    const std::vector<Case> cases = {
        {"exits at once", Quit::quits, false, true, State::confirmedChange, Evidence::verifiedChange,
         std::chrono::nanoseconds(0)},
        {"stays alive behind a sheet", Quit::saveSheet, false, false, State::dispatchedUnverified,
         Evidence::operationStillRunning, std::chrono::milliseconds(3000)},
        {"forced but alive", Quit::ignoresForceTerminate, true, false, State::suspectedNoop,
         Evidence::observedNoChange, std::chrono::milliseconds(3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t pid = launch(c.behaviour);
        const auto start = at;
        const auto result = service->quitApplicationActionResult({"Mixer", c.force, std::nullopt});
        EXPECT_EQ(result.payload, c.payload);
        EXPECT_EQ(result.outcome->state(), c.state);
        EXPECT_EQ(result.outcome->evidence(), c.evidence);
        EXPECT_EQ(at - start, c.waited);
        EXPECT_EQ(running(pid), !c.payload);
        if (running(pid))
            desktop.quit(pid);
    }
}

TEST_F(ApplicationQuitTests, TheBooleanFormsReadATerminationAsTrueAndARefusedRequestAsFalse) {
    launch(Quit::quits);
    EXPECT_TRUE(service->quitApplication("Mixer", false));
    const std::int32_t stubborn = launch(Quit::quits, false);
    try {
        (void)service->quitApplicationActionResult({"Mixer", false, std::nullopt});
        ADD_FAILURE() << "quit";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), State::refused);
        EXPECT_EQ(failure.message(), "The quit request was not accepted for Mixer.");
        EXPECT_EQ(failure.targetReceipt()->processIdentifier, stubborn);
    }
    EXPECT_FALSE(service->quitApplication(ApplicationQuitRequest{"Mixer", true, std::nullopt}));
    EXPECT_TRUE(running(stubborn));
}

TEST_F(ApplicationQuitTests, AnEarlierGenerationIsRefusedBeforeAnyLaneOrDispatch) {
    const std::int32_t pid = launch(Quit::quits);
    const auto start = *SystemIdentityResolver::processStartIdentity(pid);
    const ApplicationQuitRequest stale{"Mixer", false, ApplicationProcessIdentity{pid, start + 1}};
    EXPECT_EQ(testing::thrownDescription([&] { (void)service->quitApplicationActionResult(stale); }),
              "Command failed: Application PID " + std::to_string(pid) +
                  " disappeared or changed process generation");
    EXPECT_TRUE(running(pid));
}

} // namespace
} // namespace tovik::automation
