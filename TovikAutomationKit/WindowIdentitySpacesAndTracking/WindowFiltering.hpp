#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"

namespace tovik::automation {

// Whether a window is worth capturing or listing, and the first reason when it is not.
class WindowFiltering {
public:
    WindowFiltering() = delete;

#define TOVIK_WINDOW_FILTERING_MODE_CASES(X)                                                                 \
    X(capture, "capture")                                                                                    \
    X(list, "list")
    PLATFORM_NESTED_ENUM(Mode, TOVIK_WINDOW_FILTERING_MODE_CASES)
#undef TOVIK_WINDOW_FILTERING_MODE_CASES

    struct Thresholds {
        double minWidth = 0;
        double minHeight = 0;
        double minAlpha = 0;
        // The capture thresholds.
        static Thresholds default_() { return Thresholds{80, 40, 0.01}; }
        friend bool operator==(const Thresholds&, const Thresholds&) = default;
    };

    static std::optional<std::string> disqualificationReason(const ServiceWindowInfo& for_, Mode mode);
    static bool isRenderable(const ServiceWindowInfo& window, Mode mode);
};

} // namespace tovik::automation
