#include "Ulmark/AccessibilityVocabulary/AXTrustUtil.hpp"

#include <string>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"

namespace ulmark::AXTrustUtil {

bool checkAccessibilityPermissions(bool promptIfNeeded) {
    return platform::ax::backend()->isProcessTrustedWithOptions(promptIfNeeded);
}

void openAccessibilitySettings() {
    const std::string address = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    (void)platform::workspace::backend()->openURL(address);
}

} // namespace ulmark::AXTrustUtil
