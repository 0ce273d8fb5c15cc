#pragma once

#include <string>
#include <vector>

#include "Ulmark/AccessibilityVocabulary/AXPermissionsStatus.hpp"

namespace ulmark {

// Throws AccessibilityError::notAuthorized, naming the application that has to be granted the
// permission, when this process is not trusted; with `promptIfNeeded` the platform may prompt.
void checkAccessibilityPermissions(bool promptIfNeeded);

AXPermissionsStatus getPermissionsStatus();
// Automation is not checked: the result is that of `getPermissionsStatus()`.
AXPermissionsStatus getPermissionsStatus(const std::vector<std::string>& checkAutomationFor);

} // namespace ulmark
