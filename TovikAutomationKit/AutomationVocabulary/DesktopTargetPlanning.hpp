#pragma once

#include <optional>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"

namespace tovik::automation::DesktopTargetPlanning {

// Merges target claims into one identity. Every contradiction is an error; no source silently
// wins. Errors are `DesktopTargetIdentityError` values, raised in a fixed order so that the same
// claims always give the same reason.
namespace DesktopTargetIdentityCoalescer {

// The identity all claims support; nothing when no claim names anything.
std::optional<DesktopTargetIdentity> resolve(const std::vector<DesktopTargetIdentity::Evidence>& evidence);
// `resolve` over the claims of the present identities, in order.
std::optional<DesktopTargetIdentity>
coalesce(const std::vector<std::optional<DesktopTargetIdentity>>& identities);
// The exact window a listed window pins, with its receipt and bounds agreeing.
UIAutomationTarget::ExactWindow exactWindow(const ServiceWindowInfo& window);

} // namespace DesktopTargetIdentityCoalescer

} // namespace tovik::automation::DesktopTargetPlanning
