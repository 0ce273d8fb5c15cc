#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/ObservablePermissionsService.hpp"

namespace tovik::automation {
namespace {

using State = ObservablePermissionsService::PermissionState;
using Type = ObservablePermissionsService::PermissionType;

// Screen recording answered by its flag alone, however it is asked.
class FlaggedScreenRecording final : public ScreenRecordingPermissionEvaluating {
public:
    using ScreenRecordingPermissionEvaluating::hasPermission;
    bool hasPermission(const CategoryLogger&, ScreenRecordingPermissionProbePolicy) override {
        return granted.load();
    }
    std::atomic<bool> granted{false};
};

class ObservablePermissionsServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<PermissionsService> core() {
        return std::make_shared<PermissionsService>(
            PermissionsService::Dependencies{[this] { return screenRecording->granted.load(); },
                                             [this] { return screenRecordingAnswer.load(); }, screenRecording,
                                             [this] { return postEvent.load(); },
                                             [this] { return postEventAnswer.load(); }},
            grants);
    }

    std::vector<State> states(const ObservablePermissionsService& service) {
        return {service.screenRecordingStatus(), service.accessibilityStatus(), service.appleScriptStatus(),
                service.postEventStatus()};
    }

    platform::sim::Desktop desktop;
    const platform::ScopedBackends scoped{desktop.backends()};
    AuthorizationState grants;
    std::shared_ptr<FlaggedScreenRecording> screenRecording = std::make_shared<FlaggedScreenRecording>();
    std::atomic<bool> screenRecordingAnswer{false};
    std::atomic<bool> postEvent{false};
    std::atomic<bool> postEventAnswer{false};
};

TEST_F(ObservablePermissionsServiceTest, ConstructionShowsTheGrantsHeldAndAppleScriptDenied) {
    desktop.setAccessibilityTrusted(false);
    const ObservablePermissionsService missing(core());
    EXPECT_EQ(states(missing), std::vector<State>(4, State::denied));
    EXPECT_FALSE(missing.hasAllPermissions());
    EXPECT_EQ(missing.missingPermissions(), (std::vector<std::string>{"Screen Recording", "Accessibility"}));

    screenRecording->granted = true;
    postEvent = true;
    desktop.setAccessibilityTrusted(true);
    const ObservablePermissionsService granted(core());
    EXPECT_EQ(states(granted),
              (std::vector{State::authorized, State::authorized, State::denied, State::authorized}));
    EXPECT_TRUE(granted.hasAllPermissions());
    EXPECT_TRUE(granted.missingPermissions().empty());
}

TEST_F(ObservablePermissionsServiceTest, EventPostingIsCheckedOnlyWithTheOptionalPermissions) {
    ObservablePermissionsService service(core());
    EXPECT_EQ(service.postEventStatus(), State::denied);
    postEvent = true;
    service.checkPermissions(false, false);
    EXPECT_EQ(service.postEventStatus(), State::denied);
    service.checkPermissions(true, false);
    EXPECT_EQ(service.postEventStatus(), State::authorized);
}

TEST_F(ObservablePermissionsServiceTest, DisplayStatesNotifyOnChangeAndTheStatusOnEveryWrite) {
    desktop.setAccessibilityTrusted(false);
    ObservablePermissionsService service(core());
    std::vector<State> accessibility;
    std::int64_t statusWrites = 0;
    auto accessibilityToken = service.observableAccessibilityStatus().observe(
        [&](const State& state) { accessibility.push_back(state); });
    const auto statusToken = service.observableStatus().observe([&](const PermissionsStatus& status) {
        // Observers run after the write: the service already holds what they are told.
        EXPECT_EQ(service.status(), status);
        ++statusWrites;
    });
    service.checkPermissions(false, false);
    service.checkPermissions(false, false);
    desktop.setAccessibilityTrusted(true);
    service.checkPermissions(false, false);
    EXPECT_EQ(accessibility, std::vector{State::authorized});
    EXPECT_EQ(statusWrites, 3);

    // An ended observation hears nothing more.
    accessibilityToken.reset();
    desktop.setAccessibilityTrusted(false);
    service.checkPermissions(false, false);
    EXPECT_EQ(accessibility, std::vector{State::authorized});
    EXPECT_EQ(service.accessibilityStatus(), State::denied);
}

TEST_F(ObservablePermissionsServiceTest, RequestsWriteTheirAnswerThenCheckAgain) {
    ObservablePermissionsService service(core());
    std::vector<State> screen;
    const auto token = service.observableScreenRecordingStatus().observe(
        [&](const State& state) { screen.push_back(state); });

    // The request's answer is shown, then the forced check finds the grant it leaves behind.
    screenRecordingAnswer = true;
    service.requestScreenRecording();
    EXPECT_EQ(service.screenRecordingStatus(), State::authorized);
    EXPECT_EQ(screen, std::vector{State::authorized});

    postEventAnswer = true;
    service.requestPostEvent();
    EXPECT_EQ(service.postEventStatus(), State::authorized);

    const auto prompts = desktop.trustPromptCount();
    service.requestAppleScript();
    EXPECT_EQ(service.appleScriptStatus(), State::denied);
    EXPECT_FALSE(service.status().appleScript);
    EXPECT_EQ(desktop.trustPromptCount(), prompts);
}

TEST_F(ObservablePermissionsServiceTest, EveryPermissionIsDescribedWithItsSettingsList) {
    struct Row {
        Type type;
        std::string name;
        std::string explanation;
        std::string list;
    };
    const std::vector<Row> rows = {
        {Type::screenRecording, "Screen Recording",
         "Required to capture screenshots and analyze screen content", "Privacy_ScreenCapture"},
        {Type::accessibility, "Accessibility", "Required to interact with UI elements and send input events",
         "Privacy_Accessibility"},
        {Type::appleScript, "AppleScript",
         "Legacy compatibility only; current Tovik operations use native macOS APIs", "Privacy_Automation"},
        {Type::postEvent, "Event Synthesizing", "Required to send background hotkeys to a target process",
         "Privacy_Accessibility"}};
    for (const auto& row : rows) {
        EXPECT_EQ(ObservablePermissionsService::displayName(row.type), row.name);
        EXPECT_EQ(ObservablePermissionsService::explanation(row.type), row.explanation);
        EXPECT_EQ(ObservablePermissionsService::settingsURLString(row.type),
                  "x-apple.systempreferences:com.apple.preference.security?" + row.list);
    }
    EXPECT_EQ(ObservablePermissionsService::displayName(State::notDetermined), "Not Determined");
    EXPECT_EQ(ObservablePermissionsService::displayName(State::denied), "Denied");
    EXPECT_EQ(ObservablePermissionsService::displayName(State::authorized), "Authorized");
    EXPECT_EQ(platform::rawValue(State::notDetermined), "notDetermined");

    desktop.setAccessibilityTrusted(true);
    const ObservablePermissionsService service(core());
    const auto listed = service.allPermissions();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].type, Type::screenRecording);
    EXPECT_EQ(listed[0].status, State::denied);
    EXPECT_EQ(listed[1].type, Type::accessibility);
    EXPECT_EQ(listed[1].status, State::authorized);
    EXPECT_EQ(listed[2].type, Type::postEvent);
    EXPECT_EQ(listed[2].displayName, "Event Synthesizing");
    ASSERT_TRUE(listed[2].settingsURL);
    EXPECT_EQ(listed[2].settingsURL->absoluteString(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
}

} // namespace
} // namespace tovik::automation
