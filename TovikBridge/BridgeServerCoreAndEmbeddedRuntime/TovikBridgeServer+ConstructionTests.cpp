#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>

#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using fakes::FakeServices;
using Op = TovikBridgeOperation;
using Stage = ScreenCaptureKitOwnershipDiagnostic::Stage;
using State = ScreenCaptureKitReadiness::State;

struct ConstructionTest : ::testing::Test {
    platform::testing::TempDir temp;
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>(std::nullopt);

    TovikBridgeServer::Parameters parameters() { return fakes::serverParameters(services, temp); }
};

TEST_F(ConstructionTest, KeepsItsConfigurationWithoutTheAppleScriptProbe) {
    auto given = parameters();
    given.allowedOperations = {Op::_appleScriptProbe, Op::permissionsStatus, Op::agentExecutionTrace};
    given.allowlistedTeams = {"TEAMAAAAAA"};
    given.servingSocketPath = temp.path("bridge.sock");
    const auto server = fakes::makeServer(given);
    EXPECT_EQ(server->allowedOperations(), (std::set<Op>{Op::permissionsStatus, Op::agentExecutionTrace}));
    EXPECT_EQ(server->allowlistedTeams(), std::set<std::string>{"TEAMAAAAAA"});
    EXPECT_EQ(server->servingSocketPath(), temp.path("bridge.sock"));
    EXPECT_NE(server->agentExecutionRunner(), nullptr);
    EXPECT_TRUE(server->hostCapabilities().contains("agentExecutionTrace"));
    // Without a browser session provider the handoff tag never survives.
    EXPECT_FALSE(server->supportsBrowserHandoffMaintenance());
    EXPECT_FALSE(server->hostCapabilities().contains("browserConnectionHandoff"));
    EXPECT_EQ(server->browserHandoffGrantRegistry().capacity(), 128);
    EXPECT_EQ(server->browserHandoffGrantRegistry().cleanupAttemptTimeoutMilliseconds(), 5000);

    given.servingSocketPath = std::nullopt;
    given.hostCapabilities = {"agentExecutionTrace"};
    const auto withoutSocket = fakes::makeServer(given);
    EXPECT_EQ(withoutSocket->agentExecutionRunner(), nullptr);
    EXPECT_FALSE(withoutSocket->hostCapabilities().contains("agentExecutionTrace"));
}

// The registration decides the first readiness and whether ownership is advertised.
TEST_F(ConstructionTest, RegistrationSeedsTheReadinessAndTheOwnershipTag) {
    struct Case {
        const char* name;
        bool supported;
        bool registrarFails;
        std::optional<State> state;
        bool tagged;
    };
    for (const Case& c : {Case{"no support", false, false, std::nullopt, false},
                          Case{"registered", true, false, State::unavailable, true},
                          Case{"registration failed", true, true, State::unavailable, false}}) {
        SCOPED_TRACE(c.name);
        services->screenCaptureKitOwnership = c.supported;
        auto given = parameters();
        given.allowedOperations = {Op::desktopObservation};
        given.hostCapabilities = {"screenCaptureKitProcessOwnership"};
        std::int64_t registrations = 0;
        given.screenCaptureKitProcessCapabilityRegistrar = [&] {
            ++registrations;
            if (c.registrarFails) throw TovikError::invalidInput("marker directory refused");
        };
        const auto server = fakes::makeServer(given);
        EXPECT_EQ(registrations, c.supported ? 1 : 0);
        const auto& readiness = server->screenCaptureKitReadiness();
        ASSERT_EQ(readiness.has_value(), c.state.has_value());
        if (readiness) {
            EXPECT_EQ(readiness->state, *c.state);
            EXPECT_TRUE(readiness->observedAt.has_value());
            EXPECT_FALSE(readiness->permitsAttempt());
            EXPECT_EQ(readiness->failure.has_value(), c.registrarFails);
            if (readiness->failure) {
                EXPECT_EQ(readiness->failure->stage(), Stage::registration);
            }
        }
        EXPECT_EQ(server->hostCapabilities().contains("screenCaptureKitProcessOwnership"), c.tagged);
    }
}

// A permissions service whose event-posting answer the test chooses.
struct PermissionServices final : FakeServices {
    automation::AuthorizationState state;
    std::shared_ptr<automation::PermissionsService> service;
    explicit PermissionServices(bool postEvent)
        : FakeServices(std::nullopt),
          service(std::make_shared<automation::PermissionsService>(
              automation::PermissionsService::Dependencies{[] { return false; }, [] { return false; }, nullptr,
                                                           [postEvent] { return postEvent; },
                                                           [postEvent] { return postEvent; }},
              state)) {}
    std::shared_ptr<automation::PermissionsService> permissions() const override { return service; }
};

TEST_F(ConstructionTest, PermissionSnapshotTakesEventPostingFromTheAccessEvaluatorWhenGiven) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends scoped(desktop.backends());
    const automation::PermissionsStatus all{true, true, false, true};
    struct Case {
        const char* name;
        bool givenEvaluator;
        std::optional<bool> postEventAccess;
        bool expectedPostEvent;
    };
    for (const Case& c : {Case{"given evaluator alone", true, std::nullopt, true},
                          Case{"given evaluator, access says no", true, false, false},
                          Case{"built in, service says yes", false, std::nullopt, true},
                          Case{"built in, access says no", false, false, false}}) {
        SCOPED_TRACE(c.name);
        auto given = fakes::serverParameters(std::make_shared<PermissionServices>(true), temp);
        std::int64_t evaluations = 0;
        given.permissionStatusEvaluator = nullptr;
        if (c.givenEvaluator) {
            given.permissionStatusEvaluator = [&](bool) {
                ++evaluations;
                return all;
            };
        }
        if (c.postEventAccess) given.postEventAccessEvaluator = [answer = *c.postEventAccess] { return answer; };
        const auto server = fakes::makeServer(given);
        const auto status = server->permissionStatusEvaluator()(false);
        EXPECT_EQ(status.postEvent, c.expectedPostEvent);
        EXPECT_FALSE(status.appleScript);
        if (c.givenEvaluator) {
            EXPECT_EQ(evaluations, 1);
            EXPECT_TRUE(status.screenRecording);
        } else {
            // The service's own answer: no screen recording granted here.
            EXPECT_FALSE(status.screenRecording);
        }
    }
}

TEST(TovikBridgeServerDefaults, PresenceProbeAndHandoffClock) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends scoped(desktop.backends());
    EXPECT_EQ(TovikBridgeServer::defaultProcessPresence(0), std::nullopt);
    EXPECT_EQ(TovikBridgeServer::defaultProcessPresence(-7), std::nullopt);
    EXPECT_EQ(TovikBridgeServer::defaultProcessPresence(static_cast<std::int32_t>(getpid())), true);

    const double before = std::floor(platform::WallClock::system()->now().timeIntervalSince1970() * 1000);
    const std::int64_t clock = TovikBridgeServer::defaultBrowserHandoffClock();
    const double after = std::floor(platform::WallClock::system()->now().timeIntervalSince1970() * 1000);
    EXPECT_GE(static_cast<double>(clock), before);
    EXPECT_LE(static_cast<double>(clock), after);
}

} // namespace
} // namespace tovik::bridge
