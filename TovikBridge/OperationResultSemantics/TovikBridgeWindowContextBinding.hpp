#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationScopedAccessibilityFallbackOrigin.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"

namespace tovik::bridge {

// When an observed window context (what the host actually read) binds to a requested one. Host
// and client judge a detection with these same pure rules, so nothing depends on the locale:
// texts are equal when canonically equivalent, the title test folds case without a locale.
namespace TovikBridgeWindowContextBinding {

// For a detection of given pixels: the observed context is the requested one.
bool matches(const std::optional<automation::WindowContext>& observed,
             const std::optional<automation::WindowContext>& requested);
// For an accessibility-tree read: every requested detail is a constraint the observed context
// meets, and the details not requested have their defaults.
bool refines(const std::optional<automation::WindowContext>& observed,
             const std::optional<automation::WindowContext>& requested);
// For an application-wide read answering a window-scoped request that allowed it.
bool applicationScopedFallbackRefines(
    const std::optional<automation::WindowContext>& observed, const std::optional<automation::WindowContext>& requested,
    const std::optional<automation::ApplicationScopedAccessibilityFallbackOrigin>& origin);

} // namespace TovikBridgeWindowContextBinding

} // namespace tovik::bridge
