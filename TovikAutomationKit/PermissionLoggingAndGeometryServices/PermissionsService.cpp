#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/LoggingService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionChecker.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/AXPermissionHelpers.hpp"

namespace tovik::automation {

namespace {

bool platformScreenRecordingPreflight() {
    return platform::system::backend()->preflightScreenCaptureAccess();
}
bool platformPostEventPreflight() {
    return platform::system::backend()->preflightPostEventAccess();
}

} // namespace

PermissionsService::Dependencies PermissionsService::Dependencies::live() {
    return Dependencies{
        platformScreenRecordingPreflight,
        [] {
            if (isRunningUnderTests())
                return platformScreenRecordingPreflight();
            return platform::system::backend()->requestScreenCaptureAccess();
        },
        std::make_shared<ScreenRecordingPermissionChecker>(),
        platformPostEventPreflight,
        [] {
            if (isRunningUnderTests())
                return platformPostEventPreflight();
            return platform::system::backend()->requestPostEventAccess();
        },
    };
}

PermissionsService::PermissionsService(Dependencies dependencies, AuthorizationState& authorizationState)
    : logger_("app.tovik.core", "PermissionsService"),
      permissionLogger_(std::make_shared<LoggingService>("app.tovik.core")->logger("Permissions")),
      dependencies_(std::move(dependencies)), authorizationState_(&authorizationState) {}

bool PermissionsService::isRunningUnderTests() {
    if (platform::env::get("XCTestConfigurationFilePath"))
        return true;
    std::vector<std::string> arguments;
    try {
        arguments = platform::process::backend()->currentProcessArguments();
    } catch (const platform::Error&) {
        return false;
    }
    return std::find(arguments.begin(), arguments.end(), "--test-mode") != arguments.end();
}

bool PermissionsService::checkScreenRecordingPermission() {
    return platform::MainActor::run([&] {
        logger_.debug("Checking screen recording permission");
        const bool answer =
            authorizationState_->recordScreenRecordingAuthorization(dependencies_.screenRecordingPreflight());
        logger_.info("Screen recording permission: {}", answer);
        return answer;
    });
}

bool PermissionsService::checkScreenRecordingPermissionLive(bool forceProbe) {
    return platform::MainActor::run([&] {
        logger_.debug("Checking live screen recording permission");
        if (forceProbe)
            authorizationState_->unlockScreenRecordingProbe();
        if (checkScreenRecordingPermission())
            return true;
        if (!authorizationState_->screenRecordingProbeUnlocked())
            return false;
        return authorizationState_->evaluateScreenRecordingAuthorization(
            dependencies_.screenRecordingEvaluator, permissionLogger_, screenRecordingProbeMinimumInterval_,
            forceProbe);
    });
}

bool PermissionsService::checkAccessibilityPermission() {
    return platform::MainActor::run([&] {
        logger_.debug("Checking accessibility permission");
        const bool answer = ulmark::AXPermissionHelpers::hasAccessibilityPermissions();
        logger_.info("Accessibility permission: {}", answer);
        return answer;
    });
}

bool PermissionsService::checkPostEventPermission() {
    return platform::MainActor::run([&] {
        logger_.debug("Checking event-synthesizing permission");
        const bool answer =
            authorizationState_->recordPostEventAuthorization(dependencies_.postEventPreflight());
        logger_.info("Event-synthesizing permission: {}", answer);
        return answer;
    });
}

bool PermissionsService::requestScreenRecordingPermission(bool interactive) {
    return platform::MainActor::run([&] {
        logger_.debug("Requesting screen recording permission");
        if (!interactive)
            return checkScreenRecordingPermission();
        authorizationState_->unlockScreenRecordingProbe();
        const bool result = dependencies_.screenRecordingRequest();
        logger_.info("Screen recording permission request returned: {}", result);
        return authorizationState_->recordScreenRecordingAuthorization(result);
    });
}

bool PermissionsService::requestAccessibilityPermission(bool interactive) {
    return platform::MainActor::run([&] {
        logger_.debug("Requesting accessibility permission");
        if (!interactive)
            return checkAccessibilityPermission();
        // Under a test harness the platform is not asked, so no prompt can appear.
        const bool answer =
            !isRunningUnderTests() && ulmark::AXPermissionHelpers::askForAccessibilityIfNeeded();
        logger_.info("Accessibility permission (after request): {}", answer);
        return answer;
    });
}

bool PermissionsService::requestPostEventPermission(bool interactive) {
    return platform::MainActor::run([&] {
        logger_.debug("Requesting event-synthesizing permission");
        if (!interactive)
            return checkPostEventPermission();
        const bool result = dependencies_.postEventRequest();
        logger_.info("Event-synthesizing permission request returned: {}", result);
        return authorizationState_->recordPostEventAuthorization(result);
    });
}

void PermissionsService::requireScreenRecordingPermission() {
    platform::MainActor::run([&] {
        logger_.debug("Requiring screen recording permission");
        if (checkScreenRecordingPermission())
            return;
        logger_.error("Screen recording permission denied");
        throw TovikError::permissionDeniedScreenRecording();
    });
}

void PermissionsService::requireAccessibilityPermission() {
    platform::MainActor::run([&] {
        logger_.debug("Requiring accessibility permission");
        if (checkAccessibilityPermission())
            return;
        logger_.error("Accessibility permission denied");
        throw TovikError::permissionDeniedAccessibility();
    });
}

void PermissionsService::requireAppleScriptPermission() const {
    throw TovikError::operationError("AppleScript automation is no longer supported or required");
}

PermissionsStatus PermissionsService::checkAllPermissions(bool /*allowAppleScriptLaunch*/) {
    return platform::MainActor::run([&] {
        logger_.debug("Checking all permissions");
        PermissionsStatus status;
        status.screenRecording = checkScreenRecordingPermission();
        status.accessibility = checkAccessibilityPermission();
        status.postEvent = checkPostEventPermission();
        status.appleScript = false;
        return status;
    });
}

PermissionsStatus PermissionsService::permissionsStatus() {
    return checkAllPermissions(false);
}

} // namespace tovik::automation
