#pragma once

#include <string_view>

namespace tovik {

// Which accessibility actions may run against a background window without the user's
// explicit foreground consent. Names are compared trimmed, case-insensitively and with or
// without their "AX" prefix ("AXIncrement", "increment").
class AccessibilityActionPolicy {
public:
    enum class Classification { backgroundSafe, foregroundCapable, unclassified };

    AccessibilityActionPolicy() = delete;

    static Classification classification(std::string_view actionName);
    // Only actions known to be background-safe go without consent; unknown ones need it.
    static bool requiresForegroundConsent(std::string_view actionName);
    static bool requiresForegroundConsent(Classification classification);
};

} // namespace tovik
