#pragma once

#include <functional>

#include "Ulmark/AccessibilityVocabulary/PermissionChangeStream.hpp"

namespace ulmark::AXPermissionHelpers {

// Every question goes to the platform; nothing is cached.
// Whether this process is trusted for accessibility; never prompts.
bool hasAccessibilityPermissions();
// The same question, letting the platform show its consent prompt when the process is not
// trusted; the answer is the trust at the time of the call.
bool askForAccessibilityIfNeeded();
// Whether the process runs in an application sandbox (`APP_SANDBOX_CONTAINER_ID` is set, even
// to an empty value).
bool isSandboxed();
// `askForAccessibilityIfNeeded` in the main domain.
bool requestPermissions();

// Watches the trust: the consumer gets the trust at start-up, then every change, checked once
// per `interval` seconds (which must be positive). Start-up, checks and the consumer run in the
// main domain; when the caller is there, start-up (and the first value) comes before this
// returns. `beforeTimerInstall` runs once the poll timer is made and before it is installed,
// `onTimerScheduled` once it is installed; a watch ended before then installs no timer.
PermissionChangeStream permissionChanges(double interval, std::function<void(bool)> consumer,
                                         std::function<void()> beforeTimerInstall = nullptr,
                                         std::function<void()> onTimerScheduled = nullptr);

} // namespace ulmark::AXPermissionHelpers
