#pragma once

#include <exception>
#include <string>

#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {

// The window-specific words every window operation builds its outcomes and failures from, so
// the agent reads the same texts whichever operation it ran. None touches the desktop.
class WindowManagementActionOutcome {
public:
    WindowManagementActionOutcome() = delete;

    // A dispatched change that was read back; `dispatchCount` is positive.
    static DesktopActionOutcome confirmedChange(DesktopActionOutcome::Delivery delivery,
                                                DesktopActionOutcome::DispatchUnitCount dispatchCount);
    // Why an error met before anything was dispatched refuses the request.
    static DesktopActionOutcome::RefusalReason refusalReason(const std::exception_ptr& error);
    static std::string refusalHint(DesktopActionOutcome::RefusalReason reason, const std::string& action);
    // What to do about a window listed as minimized that `verb` ("focus", "close") refuses: show
    // it again, list it again, then ask again.
    static std::string restoreMinimizedFirstHint(const std::string& verb);
    // What to do about the missing permission `permission` (a standard code of a denied permission).
    static std::string permissionHint(StandardErrorCode permission, const std::string& action);
    // The local refusal of an error met before anything was dispatched: its reason, its
    // description as message, the hint for `action` and its textual rendering as cause.
    static DesktopActionFailure refusal(const std::exception_ptr& error, const std::string& action);
    // The error to report for a pinned geometry change that did not confirm: a dispatch failure
    // when a write was or may have been made, the cause itself when none was.
    static std::exception_ptr geometryFailure(const std::string& action, const PinnedWindowGeometryFailure& failure);
};

} // namespace tovik::automation
