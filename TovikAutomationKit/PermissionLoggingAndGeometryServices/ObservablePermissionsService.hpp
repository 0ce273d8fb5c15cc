#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/ObservableProperty.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ObservablePermissionsServiceProtocol.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"

namespace tovik::automation {

// The permissions as a settings or onboarding screen shows them: the last status and one
// display state per permission, each observable, refreshed only when asked. Every member runs
// in the main domain (callers elsewhere are taken there), where observers are notified.
class ObservablePermissionsService final : public ObservablePermissionsServiceProtocol {
public:
    struct PermissionInfo {
#define TOVIK_OBSERVABLE_PERMISSION_TYPES(X)                                                                 \
    X(screenRecording, "screenRecording")                                                                    \
    X(accessibility, "accessibility") X(appleScript, "appleScript") X(postEvent, "postEvent")
        PLATFORM_NESTED_ENUM(PermissionType, TOVIK_OBSERVABLE_PERMISSION_TYPES)
#undef TOVIK_OBSERVABLE_PERMISSION_TYPES

        PermissionType type;
        PermissionState status;
        std::string displayName;
        std::string explanation;
        std::optional<platform::Url> settingsURL;

        friend bool operator==(const PermissionInfo&, const PermissionInfo&) = default;
    };
    using PermissionType = PermissionInfo::PermissionType;

    static std::string displayName(PermissionState state);
    static std::string displayName(PermissionType type);
    static std::string explanation(PermissionType type);
    // The privacy settings list of the type, as a system-settings link.
    static std::string settingsURLString(PermissionType type);

    // Reads the status once, without the live screen-recording probe.
    explicit ObservablePermissionsService(std::shared_ptr<PermissionsService> core);

    PermissionState screenRecordingStatus() const override {
        return screenRecordingStatus_.value();
    }
    PermissionState accessibilityStatus() const override {
        return accessibilityStatus_.value();
    }
    PermissionState appleScriptStatus() const override {
        return appleScriptStatus_.value();
    }
    PermissionState postEventStatus() const override {
        return postEventStatus_.value();
    }
    // Screen recording and accessibility.
    bool hasAllPermissions() const override;
    void checkPermissions(bool includeOptionalPermissions, bool forceScreenRecordingProbe) override;
    // Each request writes its answer, then checks again with a forced screen-recording probe.
    void requestScreenRecording() override;
    void requestAccessibility() override;
    // Asks nothing: AppleScript is never granted.
    void requestAppleScript() override;
    void requestPostEvent() override;

    const PermissionsStatus& status() const {
        return status_.value();
    }
    std::vector<std::string> missingPermissions() const;
    // Screen recording, accessibility and event posting; AppleScript is not listed.
    std::vector<PermissionInfo> allPermissions() const;

    // The observable forms: `status` notifies on every write, the display states on a change.
    platform::ObservableProperty<PermissionsStatus>& observableStatus() {
        return status_;
    }
    platform::ObservableProperty<PermissionState>& observableScreenRecordingStatus() {
        return screenRecordingStatus_;
    }
    platform::ObservableProperty<PermissionState>& observableAccessibilityStatus() {
        return accessibilityStatus_;
    }
    platform::ObservableProperty<PermissionState>& observableAppleScriptStatus() {
        return appleScriptStatus_;
    }
    platform::ObservableProperty<PermissionState>& observablePostEventStatus() {
        return postEventStatus_;
    }

    const std::shared_ptr<PermissionsService>& core() const {
        return core_;
    }

private:
    void updateDisplayStates();
    void writeStatus(PermissionsStatus status);

    using StateProperty = platform::ObservableProperty<PermissionState>;
    std::shared_ptr<PermissionsService> core_;
    platform::ObservableProperty<PermissionsStatus> status_{
        PermissionsStatus{}, platform::ObservableProperty<PermissionsStatus>::Notification::onEveryWrite};
    StateProperty screenRecordingStatus_{PermissionState::notDetermined,
                                         StateProperty::Notification::onChange};
    StateProperty accessibilityStatus_{PermissionState::notDetermined, StateProperty::Notification::onChange};
    StateProperty appleScriptStatus_{PermissionState::notDetermined, StateProperty::Notification::onChange};
    StateProperty postEventStatus_{PermissionState::notDetermined, StateProperty::Notification::onChange};
    platform::log::Logger logger_{"app.tovik.core", "ObservablePermissions"};
};

} // namespace tovik::automation
