#pragma once

namespace ulmark::AXTrustUtil {

// Whether this process is trusted for accessibility; with `promptIfNeeded` the platform shows its
// consent prompt when it is not.
bool checkAccessibilityPermissions(bool promptIfNeeded);
// Opens the accessibility page of the system settings; a refused open is not reported.
void openAccessibilitySettings();

} // namespace ulmark::AXTrustUtil
