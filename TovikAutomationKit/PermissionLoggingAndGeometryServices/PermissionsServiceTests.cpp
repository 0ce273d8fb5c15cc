#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventRecorder.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionChecker.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;

// Counts its probes; with `hold` set it stays inside the probe until released.
class ScriptedEvaluator final : public ScreenRecordingPermissionEvaluating {
public:
    using ScreenRecordingPermissionEvaluating::hasPermission;

    bool hasPermission(const CategoryLogger& /*logger*/,
                       ScreenRecordingPermissionProbePolicy policy) override {
        EXPECT_EQ(policy, ScreenRecordingPermissionProbePolicy::allowScreenCaptureKit);
        EXPECT_TRUE(platform::MainActor::isCurrent()) << "the probe runs in the main domain";
        const int probe = ++probes;
        if (hold)
            release.wait();
        return answer.load() || (grantingProbe.load() > 0 && probe >= grantingProbe.load());
    }

    std::atomic<int> probes{0};
    std::atomic<bool> answer{false};
    // From this probe on (when positive), probes see the grant.
    std::atomic<int> grantingProbe{0};
    bool hold = false;
    platform::Event release;
};

struct Harness {
    std::atomic<int64_t> nowNanoseconds{0};
    AuthorizationState state{[this] {
        return platform::ContinuousClock::time_point(std::chrono::nanoseconds(nowNanoseconds.load()));
    }};
    std::shared_ptr<ScriptedEvaluator> evaluator = std::make_shared<ScriptedEvaluator>();
    std::atomic<bool> screenPreflight{false};
    std::atomic<bool> screenRequest{false};
    std::atomic<bool> postPreflight{false};
    std::atomic<bool> postRequest{false};
    std::atomic<int> screenPreflights{0};
    std::function<void()> onScreenPreflight;

    PermissionsService service() {
        return PermissionsService(PermissionsService::Dependencies{[this] {
                                                                       ++screenPreflights;
                                                                       if (onScreenPreflight)
                                                                           onScreenPreflight();
                                                                       return screenPreflight.load();
                                                                   },
                                                                   [this] { return screenRequest.load(); },
                                                                   evaluator,
                                                                   [this] { return postPreflight.load(); },
                                                                   [this] { return postRequest.load(); }},
                                  state);
    }

    void at(std::chrono::milliseconds time) { nowNanoseconds = std::chrono::nanoseconds(time).count(); }
};

PermissionsStatus decodeStatus(std::string_view text) {
    return platform::json::decode<PermissionsStatus>(text, platform::json::CoderOptions::plain());
}

TEST(PermissionsStatusTest, CodesAllFourKeysAndDefaultsTheOptionalPair) {
    const PermissionsStatus decoded = decodeStatus(R"({"screenRecording":true,"accessibility":false,"x":1})");
    EXPECT_EQ(decoded, (PermissionsStatus{true, false, false, false}));
    EXPECT_EQ(
        decodeStatus(R"({"screenRecording":false,"accessibility":true,"appleScript":null,"postEvent":true})"),
        (PermissionsStatus{false, true, false, true}));
    EXPECT_THROW(decodeStatus(R"({"screenRecording":true})"), platform::json::DecodingError);
    EXPECT_THROW(decodeStatus(R"({"screenRecording":true,"accessibility":null})"),
                 platform::json::DecodingError);
    platform::testing::expectJsonEquals(
        platform::json::encode(PermissionsStatus{true, false, false, true},
                               platform::json::CoderOptions::plain()),
        R"({"screenRecording":true,"accessibility":false,"appleScript":false,"postEvent":true})");
}

TEST(PermissionsStatusTest, DerivedValuesCountOnlyScreenRecordingAndAccessibility) {
    const PermissionsStatus none{};
    EXPECT_EQ(none.missingPermissions(), (std::vector<std::string>{"Screen Recording", "Accessibility"}));
    EXPECT_EQ(none.missingOptionalPermissions(), (std::vector<std::string>{"Event Synthesizing"}));
    EXPECT_FALSE(none.allGranted());
    const PermissionsStatus granted = PermissionsStatus{true, true, false, false}.withPostEvent(true);
    EXPECT_EQ(granted, (PermissionsStatus{true, true, false, true}));
    EXPECT_TRUE(granted.allGranted());
    EXPECT_TRUE(granted.missingPermissions().empty());
    EXPECT_TRUE(granted.missingOptionalPermissions().empty());
    EXPECT_EQ((PermissionsStatus{true, false, true, true}.missingPermissions()),
              (std::vector<std::string>{"Accessibility"}));
}

TEST(PermissionsServiceTest, LiveCheckProbesOnlyOnceUnlocked) {
    Harness harness;
    PermissionsService service = harness.service();
    EXPECT_FALSE(service.checkScreenRecordingPermissionLive(false));
    EXPECT_EQ(harness.evaluator->probes.load(), 0);

    EXPECT_FALSE(service.requestScreenRecordingPermission(true));
    harness.evaluator->answer = true;
    EXPECT_TRUE(service.checkScreenRecordingPermissionLive(false));
    EXPECT_EQ(harness.evaluator->probes.load(), 1);

    // Once seen, the grant holds for the process though the preflight still says no.
    EXPECT_TRUE(service.checkScreenRecordingPermission());
    EXPECT_TRUE(harness.service().checkScreenRecordingPermissionLive(true));
    EXPECT_EQ(harness.evaluator->probes.load(), 1);
}

TEST(PermissionsServiceTest, ConcurrentLiveChecksShareOneProbe) {
    Harness harness;
    harness.evaluator->hold = true;
    harness.evaluator->answer = true;
    PermissionsService service = harness.service();
    ASSERT_FALSE(service.requestScreenRecordingPermission(true));

    platform::Event bothAsked;
    harness.onScreenPreflight = [&] {
        if (harness.screenPreflights.load() == 2)
            bothAsked.set();
    };
    auto first =
        platform::Task<bool>::detached([&] { return service.checkScreenRecordingPermissionLive(false); });
    auto second =
        platform::Task<bool>::detached([&] { return service.checkScreenRecordingPermissionLive(false); });
    // A caller checks the preflight and joins or starts the probe without leaving the main
    // domain, and the probe cannot finish before it is released: both are now waiting on it.
    bothAsked.wait();
    harness.evaluator->release.set();
    EXPECT_TRUE(first.value());
    EXPECT_TRUE(second.value());
    EXPECT_EQ(harness.evaluator->probes.load(), 1);
    EXPECT_EQ(platform::MainActor::run([&] { return harness.state.screenRecordingProbeGeneration(); }), 1);
}

TEST(PermissionsServiceTest, ForcedCheckDoesNotSettleForAnEarlierProbeThatSawNoGrant) {
    Harness harness;
    harness.evaluator->hold = true;
    harness.evaluator->grantingProbe = 2;
    PermissionsService service = harness.service();
    ASSERT_FALSE(service.requestScreenRecordingPermission(true));

    platform::Event firstAsked;
    platform::Event bothAsked;
    harness.onScreenPreflight = [&] {
        const int asked = harness.screenPreflights.load();
        if (asked == 1)
            firstAsked.set();
        if (asked == 2)
            bothAsked.set();
    };
    auto unforced =
        platform::Task<bool>::detached([&] { return service.checkScreenRecordingPermissionLive(false); });
    // The first caller starts the probe before it leaves the main domain, so the forced check
    // finds it in flight and joins it.
    firstAsked.wait();
    auto forced =
        platform::Task<bool>::detached([&] { return service.checkScreenRecordingPermissionLive(true); });
    bothAsked.wait();
    harness.evaluator->release.set();
    EXPECT_TRUE(forced.value()) << "the forced check probes again after a probe that saw nothing";
    unforced.value();
    EXPECT_EQ(harness.evaluator->probes.load(), 2);
    EXPECT_TRUE(service.checkScreenRecordingPermission());
}

TEST(PermissionsServiceTest, UnforcedProbesStartAtMostOncePerIntervalFromThePreviousStart) {
    Harness harness;
    PermissionsService service = harness.service();
    harness.at(0ms);
    EXPECT_FALSE(service.checkScreenRecordingPermissionLive(true));
    EXPECT_EQ(harness.evaluator->probes.load(), 1);

    harness.at(1000ms);
    EXPECT_FALSE(service.checkScreenRecordingPermissionLive(false));
    EXPECT_EQ(harness.evaluator->probes.load(), 1) << "rate-limited: false without probing";

    harness.at(1600ms);
    EXPECT_FALSE(service.checkScreenRecordingPermissionLive(false));
    EXPECT_EQ(harness.evaluator->probes.load(), 2);

    harness.at(1700ms);
    EXPECT_FALSE(service.checkScreenRecordingPermissionLive(true));
    EXPECT_EQ(harness.evaluator->probes.load(), 3) << "a forced check ignores the interval";
}

class PermissionsServicePlatformTest : public ::testing::Test {
protected:
    platform::sim::Desktop desktop;
};

TEST_F(PermissionsServicePlatformTest, GrantsOnceSeenStickWhileAccessibilityFollowsThePlatform) {
    const platform::ScopedBackends scoped(desktop.backends());
    Harness harness;
    PermissionsService service = harness.service();
    harness.postRequest = true;
    EXPECT_TRUE(service.requestPostEventPermission(true));
    harness.postRequest = false;
    EXPECT_TRUE(service.checkPostEventPermission());
    EXPECT_TRUE(service.requestPostEventPermission(true));

    harness.screenRequest = true;
    EXPECT_TRUE(service.requestScreenRecordingPermission(true));
    EXPECT_TRUE(harness.service().checkScreenRecordingPermission());

    desktop.setAccessibilityTrusted(true);
    EXPECT_TRUE(service.checkAccessibilityPermission());
    desktop.setAccessibilityTrusted(false);
    EXPECT_FALSE(service.checkAccessibilityPermission());
    EXPECT_FALSE(service.requestAccessibilityPermission(false));
    EXPECT_EQ(desktop.trustPromptCount(), 0);
}

TEST_F(PermissionsServicePlatformTest, CheckAllPermissionsLogsEachCheckInOrder) {
    const platform::ScopedBackends scoped(desktop.backends());
    desktop.setAccessibilityTrusted(true);
    Harness harness;
    harness.screenPreflight = true;
    harness.postPreflight = true;
    PermissionsService service = harness.service();
    platform::testing::LogCapture capture(platform::log::Level::debug);

    const PermissionsStatus status = service.checkAllPermissions(true);
    EXPECT_EQ(status, (PermissionsStatus{true, true, false, true}));
    EXPECT_TRUE(status.allGranted());
    EXPECT_TRUE(status.missingOptionalPermissions().empty());
    EXPECT_EQ(service.permissionsStatus(), status);

    std::vector<std::string> lines;
    for (const auto& record : capture.records()) {
        if (record.category == "PermissionsService" && record.subsystem == "app.tovik.core")
            lines.push_back(record.message);
    }
    lines.resize(7);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Checking all permissions", "Checking screen recording permission",
                         "Screen recording permission: true", "Checking accessibility permission",
                         "Accessibility permission: true", "Checking event-synthesizing permission",
                         "Event-synthesizing permission: true"}));
}

TEST_F(PermissionsServicePlatformTest, RequestsLogTheirAnswerAndNonInteractiveRequestsAreChecks) {
    const platform::ScopedBackends scoped(desktop.backends());
    platform::testing::ScopedEnv env;
    env.set("XCTestConfigurationFilePath", "/tmp/tests.xctestconfiguration");
    desktop.setAccessibilityTrusted(true);
    Harness harness;
    harness.screenRequest = true;
    PermissionsService service = harness.service();
    const auto linesOf = [](const platform::testing::LogCapture& capture) {
        std::vector<std::string> lines;
        for (const auto& record : capture.records()) {
            if (record.category == "PermissionsService")
                lines.push_back(record.message);
        }
        return lines;
    };
    {
        platform::testing::LogCapture capture(platform::log::Level::debug);
        EXPECT_TRUE(service.requestScreenRecordingPermission(true));
        EXPECT_FALSE(service.requestPostEventPermission(true));
        EXPECT_FALSE(service.requestAccessibilityPermission(true)) << "no prompt under a test harness";
        EXPECT_EQ(linesOf(capture),
                  (std::vector<std::string>{"Requesting screen recording permission",
                                            "Screen recording permission request returned: true",
                                            "Requesting event-synthesizing permission",
                                            "Event-synthesizing permission request returned: false",
                                            "Requesting accessibility permission",
                                            "Accessibility permission (after request): false"}));
    }
    platform::testing::LogCapture capture(platform::log::Level::debug);
    EXPECT_TRUE(service.requestAccessibilityPermission(false));
    EXPECT_EQ(linesOf(capture), (std::vector<std::string>{"Requesting accessibility permission",
                                                          "Checking accessibility permission",
                                                          "Accessibility permission: true"}));
    EXPECT_EQ(desktop.trustPromptCount(), 0);
}

TEST_F(PermissionsServicePlatformTest, RequirementsThrowTheirErrors) {
    const platform::ScopedBackends scoped(desktop.backends());
    desktop.setAccessibilityTrusted(false);
    Harness harness;
    PermissionsService service = harness.service();
    platform::testing::LogCapture capture(platform::log::Level::debug);

    try {
        service.requireScreenRecordingPermission();
        ADD_FAILURE() << "expected a refusal";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), "Screen Recording permission is required");
    }
    try {
        service.requireAccessibilityPermission();
        ADD_FAILURE() << "expected a refusal";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), "Accessibility permission is required");
    }
    try {
        service.requireAppleScriptPermission();
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), "AppleScript automation is no longer supported or required");
    }
    std::vector<std::string> errors;
    for (const auto& record : capture.records()) {
        if (record.level == platform::log::Level::error)
            errors.push_back(record.message);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"Screen recording permission denied",
                                                "Accessibility permission denied"}));

    harness.screenPreflight = true;
    desktop.setAccessibilityTrusted(true);
    EXPECT_NO_THROW(service.requireScreenRecordingPermission());
    EXPECT_NO_THROW(service.requireAccessibilityPermission());
    EXPECT_FALSE(service.checkAppleScriptPermission());
    EXPECT_FALSE(service.requestAppleScriptPermission(true));
}

// The system answers of the live dependencies, counting the prompts they would show.
class CountingSystem final : public platform::system::Backend {
public:
    std::optional<platform::Value> copySessionDictionary() override { return std::nullopt; }
    bool preflightScreenCaptureAccess() override {
        ++preflights;
        return false;
    }
    bool requestScreenCaptureAccess() override {
        ++requests;
        return true;
    }
    std::atomic<int> preflights{0};
    std::atomic<int> requests{0};
};

class ArgumentsProcess final : public platform::process::Backend {
public:
    explicit ArgumentsProcess(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
    std::optional<std::uint64_t> startIdentity(std::int32_t) override { return std::nullopt; }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t) override { return std::nullopt; }
    bool isAlive(std::int32_t) override { return false; }
    std::optional<std::string> executablePath(std::int32_t) override { return std::nullopt; }
    std::vector<std::string> currentProcessArguments() override { return arguments_; }

private:
    std::vector<std::string> arguments_;
};

TEST_F(PermissionsServicePlatformTest, UnderATestHarnessLiveRequestsAnswerThePreflightWithoutPrompting) {
    const struct {
        std::vector<std::string> arguments;
        bool configurationVariable;
        bool harness;
    } cases[] = {
        {{"tests", "--test-mode"}, false, true},
        {{"tests"}, true, true},
        {{"tests", "--test-mode=1"}, false, false},
    };
    for (const auto& row : cases) {
        platform::testing::ScopedEnv env;
        if (row.configurationVariable) {
            env.set("XCTestConfigurationFilePath", "");
        } else {
            env.unset("XCTestConfigurationFilePath");
        }
        auto backends = desktop.backends();
        const auto system = std::make_shared<CountingSystem>();
        const auto events = std::make_shared<platform::cg::EventRecorder>();
        events->setPostEventAccess(false);
        backends.system = system;
        backends.events = events;
        backends.process = std::make_shared<ArgumentsProcess>(row.arguments);
        const platform::ScopedBackends scoped(backends);
        desktop.setAccessibilityTrusted(false);

        AuthorizationState state;
        PermissionsService service(PermissionsService::Dependencies::live(), state);
        EXPECT_EQ(PermissionsService::isRunningUnderTests(), row.harness);
        EXPECT_EQ(service.requestScreenRecordingPermission(true), !row.harness);
        EXPECT_EQ(system->requests.load(), row.harness ? 0 : 1);
        EXPECT_EQ(system->preflights.load(), row.harness ? 1 : 0);
        service.requestPostEventPermission(true);
        EXPECT_EQ(events->accessRequests(), row.harness ? 0 : 1);
        EXPECT_FALSE(service.requestAccessibilityPermission(true));
        EXPECT_EQ(desktop.trustPromptCount(), row.harness ? 0 : 1);
        // The live evaluator is the screen-recording checker, which proves a grant the preflight
        // does not show (its probe runs detached, against the process's own lease, so it is
        // exercised with the checker's own tests).
        EXPECT_NE(std::dynamic_pointer_cast<ScreenRecordingPermissionChecker>(
                      service.dependencies().screenRecordingEvaluator),
                  nullptr);
    }
}

} // namespace
} // namespace tovik::automation
