/*
 * Matches window titles against a caller's text; trimming serves the blank check alone, so the
 * comparison still sees the selector's own outer spaces.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

bool isBlankTarget(std::string_view target) {
    return platform::text::trimmingWhitespacesAndNewlines(target).empty();
}

bool windowTitleContains(const std::optional<std::string>& title, std::string_view selector) {
    // The optional is tested first because `*title` on an absent title is undefined.
    return title && !isBlankTarget(selector) &&
           platform::text::localizedCaseInsensitiveContains(*title, selector);
}

bool windowTitleEquals(const std::optional<std::string>& title, std::string_view selector) {
    return title && !isBlankTarget(selector) && platform::text::canonicallyEquals(*title, selector);
}

} // namespace tovik::automation
