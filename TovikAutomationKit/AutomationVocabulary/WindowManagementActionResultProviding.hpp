/*
 * Declares the capability through which a window service answers pinned mutations with a full
 * result, which the base's non-virtual result methods look for at run time. The return type is not
 * optional, so a conformer has no way to answer that it cannot say. Method names differ from the
 * base's, so none of its overloads are hidden and no using declaration is needed.
 */
#pragma once

#include "TovikAutomationKit/AutomationVocabulary/WindowManagementServiceProtocol.hpp"

namespace tovik::automation {

// A window service whose pinned mutations answer a canonical result.
class WindowManagementActionResultProviding : public virtual WindowManagementServiceProtocol {
public:
    // The one method here with a foreground-fallback choice, matching the arguments of
    // closeWindowResult.
    virtual DesktopActionResult<> closeWindowActionResult(const WindowTarget& target,
                                                          const WindowMutationIdentity& expectedIdentity,
                                                          bool allowForegroundFallback) = 0;
    virtual DesktopActionResult<> minimizeWindowActionResult(const WindowTarget& target,
                                                             const WindowMutationIdentity& expectedIdentity) = 0;
    virtual DesktopActionResult<> restoreWindowActionResult(const WindowTarget& target,
                                                            const WindowMutationIdentity& expectedIdentity) = 0;
    virtual DesktopActionResult<> maximizeWindowActionResult(const WindowTarget& target,
                                                             const WindowMutationIdentity& expectedIdentity) = 0;
    // The position comes after the identity, in the same order as the pinned moveWindow.
    virtual DesktopActionResult<> moveWindowActionResult(const WindowTarget& target,
                                                         const WindowMutationIdentity& expectedIdentity,
                                                         platform::Point to) = 0;
    virtual DesktopActionResult<> resizeWindowActionResult(const WindowTarget& target,
                                                           const WindowMutationIdentity& expectedIdentity,
                                                           platform::Size to) = 0;
    // One call and one result cover both position and size.
    virtual DesktopActionResult<> setWindowBoundsActionResult(const WindowTarget& target,
                                                              const WindowMutationIdentity& expectedIdentity,
                                                              platform::Rect bounds) = 0;
};

} // namespace tovik::automation
