#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/ObservablePermissionsService.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"

namespace tovik::automation {

namespace {

using State = ObservablePermissionsService::PermissionState;
using Type = ObservablePermissionsService::PermissionType;

State displayStateOf(bool granted) {
    return granted ? State::authorized : State::denied;
}

} // namespace

std::string ObservablePermissionsService::displayName(PermissionState state) {
    switch (state) {
    case State::notDetermined:
        return "Not Determined";
    case State::denied:
        return "Denied";
    case State::authorized:
        return "Authorized";
    }
    return {};
}

std::string ObservablePermissionsService::displayName(PermissionType type) {
    switch (type) {
    case Type::screenRecording:
        return "Screen Recording";
    case Type::accessibility:
        return "Accessibility";
    case Type::appleScript:
        return "AppleScript";
    case Type::postEvent:
        return "Event Synthesizing";
    }
    return {};
}

std::string ObservablePermissionsService::explanation(PermissionType type) {
    switch (type) {
    case Type::screenRecording:
        return "Required to capture screenshots and analyze screen content";
    case Type::accessibility:
        return "Required to interact with UI elements and send input events";
    case Type::appleScript:
        return "Legacy compatibility only; current Tovik operations use native macOS APIs";
    case Type::postEvent:
        return "Required to send background hotkeys to a target process";
    }
    return {};
}

std::string ObservablePermissionsService::settingsURLString(PermissionType type) {
    const std::string pane = "x-apple.systempreferences:com.apple.preference.security?";
    switch (type) {
    case Type::screenRecording:
        return pane + "Privacy_ScreenCapture";
    // Event posting is granted in the Accessibility list.
    case Type::accessibility:
    case Type::postEvent:
        return pane + "Privacy_Accessibility";
    case Type::appleScript:
        return pane + "Privacy_Automation";
    }
    return {};
}

ObservablePermissionsService::ObservablePermissionsService(std::shared_ptr<PermissionsService> core)
    : core_(std::move(core)) {
    platform::MainActor::run([&] { writeStatus(core_->checkAllPermissions(false)); });
}

bool ObservablePermissionsService::hasAllPermissions() const {
    return platform::MainActor::run(
        [&] { return status_.value().screenRecording && status_.value().accessibility; });
}

void ObservablePermissionsService::updateDisplayStates() {
    const PermissionsStatus& current = status_.value();
    screenRecordingStatus_.set(displayStateOf(current.screenRecording));
    accessibilityStatus_.set(displayStateOf(current.accessibility));
    appleScriptStatus_.set(displayStateOf(current.appleScript));
    postEventStatus_.set(displayStateOf(current.postEvent));
}

void ObservablePermissionsService::writeStatus(PermissionsStatus status) {
    status_.set(std::move(status));
    updateDisplayStates();
}

void ObservablePermissionsService::checkPermissions(bool includeOptionalPermissions,
                                                    bool forceScreenRecordingProbe) {
    platform::MainActor::run([&] {
        logger_.debug("Checking all permissions");
        PermissionsStatus checked = status_.value();
        checked.screenRecording = core_->checkScreenRecordingPermissionLive(forceScreenRecordingProbe);
        checked.accessibility = core_->checkAccessibilityPermission();
        if (includeOptionalPermissions)
            checked.postEvent = core_->checkPostEventPermission();
        writeStatus(std::move(checked));
    });
}

void ObservablePermissionsService::requestScreenRecording() {
    platform::MainActor::run([&] {
        PermissionsStatus answered = status_.value();
        answered.screenRecording = core_->requestScreenRecordingPermission(true);
        writeStatus(std::move(answered));
        checkPermissions(false, true);
    });
}

void ObservablePermissionsService::requestAccessibility() {
    platform::MainActor::run([&] {
        PermissionsStatus answered = status_.value();
        answered.accessibility = core_->requestAccessibilityPermission(true);
        writeStatus(std::move(answered));
        checkPermissions(false, true);
    });
}

void ObservablePermissionsService::requestPostEvent() {
    platform::MainActor::run([&] {
        PermissionsStatus answered = status_.value();
        answered.postEvent = core_->requestPostEventPermission(true);
        writeStatus(std::move(answered));
        checkPermissions(true, true);
    });
}

void ObservablePermissionsService::requestAppleScript() {
    platform::MainActor::run([&] {
        PermissionsStatus answered = status_.value();
        answered.appleScript = false;
        writeStatus(std::move(answered));
    });
}

std::vector<std::string> ObservablePermissionsService::missingPermissions() const {
    return platform::MainActor::run([&] { return status_.value().missingPermissions(); });
}

std::vector<ObservablePermissionsService::PermissionInfo>
ObservablePermissionsService::allPermissions() const {
    return platform::MainActor::run([&] {
        std::vector<PermissionInfo> listed;
        const std::pair<Type, State> shown[] = {{Type::screenRecording, screenRecordingStatus_.value()},
                                                {Type::accessibility, accessibilityStatus_.value()},
                                                {Type::postEvent, postEventStatus_.value()}};
        for (const auto& [type, state] : shown)
            listed.push_back(PermissionInfo{type, state, displayName(type), explanation(type),
                                            platform::Url::make(settingsURLString(type))});
        return listed;
    });
}

} // namespace tovik::automation
