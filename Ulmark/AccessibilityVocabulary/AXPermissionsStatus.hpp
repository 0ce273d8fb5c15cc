#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ulmark {

// The process's accessibility permissions as the permission checks found them.
struct AXPermissionsStatus {
    bool isAccessibilityApiEnabled = false;
    bool isProcessTrustedForAccessibility = false;
    // Per application bundle identifier: whether this process may automate that application.
    std::map<std::string, bool> automationStatus;
    std::vector<std::string> overallErrorMessages;

    bool canUseAccessibility() const { return isAccessibilityApiEnabled && isProcessTrustedForAccessibility; }

    // Nothing (not false) when the identifier was never checked.
    std::optional<bool> canAutomate(const std::string& bundleID) const {
        if (auto it = automationStatus.find(bundleID); it != automationStatus.end()) return it->second;
        return std::nullopt;
    }
};

} // namespace ulmark
