#include "Ulmark/AccessibilityVocabulary/AXPermissions.hpp"

#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/AXPermissionHelpers.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"
#include "Ulmark/AccessibilityVocabulary/ProcessUtils.hpp"

namespace ulmark {

namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

// Names the application the user has to grant the permission to: the one that started us.
std::string permissionHint() {
    if (const auto parent = getParentProcessName())
        return "Hint: Grant accessibility permissions to " + *parent + ".";
    return "Hint: Ensure the application running this tool has Accessibility permissions.";
}

void logProcessTrustStatus(bool trusted) {
    axDebugLog("AXIsProcessTrusted() returned: " + flag(trusted));
    if (!trusted)
        axWarningLog("Process is not trusted for Accessibility. " + permissionHint());
}

} // namespace

void checkAccessibilityPermissions(bool promptIfNeeded) {
    const bool trusted = promptIfNeeded ? AXPermissionHelpers::askForAccessibilityIfNeeded()
                                        : AXPermissionHelpers::hasAccessibilityPermissions();
    if (trusted) {
        axDebugLog("Accessibility permissions are granted.");
        return;
    }
    const std::string hint = permissionHint();
    axErrorLog("Accessibility check failed. Details: " + hint);
    throw AccessibilityError::notAuthorized(hint);
}

AXPermissionsStatus getPermissionsStatus() {
    axDebugLog("Starting Accessibility permission status check.");
    const bool trusted = AXPermissionHelpers::hasAccessibilityPermissions();
    if (AXPermissionHelpers::isSandboxed())
        axWarningLog("Process is running in sandbox, some features may be limited.");
    logProcessTrustStatus(trusted);
    axDebugLog("Finished permission status check. isAccessibilityApiEnabled: " + flag(trusted) +
               ", isProcessTrusted: " + flag(trusted));
    return AXPermissionsStatus{trusted, trusted, {}, {}};
}

AXPermissionsStatus getPermissionsStatus(const std::vector<std::string>& /*checkAutomationFor*/) {
    return getPermissionsStatus();
}

} // namespace ulmark
