#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// What a settings or onboarding screen reads of the permissions: one display state per
// permission, and the checks and requests that refresh them. Main-bound.
class ObservablePermissionsServiceProtocol {
public:
#define TOVIK_OBSERVABLE_PERMISSION_STATES(X)                                                                \
    X(notDetermined, "notDetermined") X(denied, "denied") X(authorized, "authorized")
    PLATFORM_NESTED_ENUM(PermissionState, TOVIK_OBSERVABLE_PERMISSION_STATES)
#undef TOVIK_OBSERVABLE_PERMISSION_STATES

    virtual ~ObservablePermissionsServiceProtocol() = default;

    virtual PermissionState screenRecordingStatus() const = 0;
    virtual PermissionState accessibilityStatus() const = 0;
    virtual PermissionState appleScriptStatus() const = 0;
    virtual PermissionState postEventStatus() const = 0;
    virtual bool hasAllPermissions() const = 0;
    virtual void checkPermissions(bool includeOptionalPermissions, bool forceScreenRecordingProbe) = 0;
    virtual void requestScreenRecording() = 0;
    virtual void requestAccessibility() = 0;
    virtual void requestAppleScript() = 0;
    virtual void requestPostEvent() = 0;
};

} // namespace tovik::automation
