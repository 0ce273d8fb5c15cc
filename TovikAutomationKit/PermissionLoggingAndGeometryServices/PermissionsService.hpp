#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "Platform/Core/Log/Logger.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/AuthorizationState.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CategoryLogger.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PermissionsStatus.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PermissionsStatusProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionEvaluating.hpp"

namespace tovik::automation {

// Checks, requests and requires the grants desktop automation needs: screen recording,
// accessibility and event posting. Grants once seen are remembered for the process in the
// shared authorization state; accessibility is asked of the platform every time. Every
// operation runs in the main domain (callers elsewhere are taken there).
class PermissionsService final : public PermissionsStatusProviding {
public:
    // The platform questions the service asks, replaceable for tests.
    struct Dependencies {
        std::function<bool()> screenRecordingPreflight;
        // Shows the platform's prompt; under a test harness the preflight instead.
        std::function<bool()> screenRecordingRequest;
        std::shared_ptr<ScreenRecordingPermissionEvaluating> screenRecordingEvaluator;
        std::function<bool()> postEventPreflight;
        // Shows the platform's prompt; under a test harness the preflight instead.
        std::function<bool()> postEventRequest;

        // The installed platform's answers; the live probe is the screen-recording checker, which
        // proves a grant the preflight does not show through one owned ScreenCaptureKit query.
        static Dependencies live();
    };

    explicit PermissionsService(Dependencies dependencies = Dependencies::live(),
                                AuthorizationState& authorizationState = AuthorizationState::shared());

    bool checkScreenRecordingPermission();
    // May run the live probe (suspending meanwhile) once probing has been unlocked; `forceProbe`
    // unlocks it and ignores the rate limit.
    bool checkScreenRecordingPermissionLive(bool forceProbe);
    bool checkAccessibilityPermission();
    bool checkPostEventPermission();
    bool checkAppleScriptPermission() const { return false; }

    // Without `interactive`, each request is its check.
    bool requestScreenRecordingPermission(bool interactive);
    bool requestAccessibilityPermission(bool interactive);
    bool requestPostEventPermission(bool interactive);
    bool requestAppleScriptPermission(bool /*interactive*/) const { return false; }

    void requireScreenRecordingPermission();
    void requireAccessibilityPermission();
    [[noreturn]] void requireAppleScriptPermission() const;

    // The argument is accepted and ignored; AppleScript always reads false.
    PermissionsStatus checkAllPermissions(bool allowAppleScriptLaunch);
    PermissionsStatus permissionsStatus() override;

    // Whether this process runs under a test harness, where requests show no prompt:
    // `XCTestConfigurationFilePath` is set, or an argument of this process is "--test-mode".
    static bool isRunningUnderTests();

    const Dependencies& dependencies() const { return dependencies_; }
    const CategoryLogger& permissionLogger() const { return permissionLogger_; }
    std::chrono::nanoseconds screenRecordingProbeMinimumInterval() const {
        return screenRecordingProbeMinimumInterval_;
    }

private:
    platform::log::Logger logger_;
    CategoryLogger permissionLogger_;
    Dependencies dependencies_;
    AuthorizationState* authorizationState_;
    std::chrono::nanoseconds screenRecordingProbeMinimumInterval_ = std::chrono::milliseconds(1500);
};

} // namespace tovik::automation
