/*
 * Supplies the text side of the lane error: the phrases shared lock-file faults are reported with,
 * and the message for a nested acquisition.
 */
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"

namespace tovik::automation {

const platform::fs::PrivateLockWording& DesktopOperationLaneError::lockWording() {
    // Built on first call and never deleted, so the returned reference stays valid even while
    // other statics are destroyed at exit. The strings fill the fields by position, so their order
    // matters.
    static const auto* wording = new platform::fs::PrivateLockWording{
        "Desktop operation coordination failed during ", " of ", "Desktop operation coordination directory is unsafe: ",
        "Desktop operation coordination lock is not a regular file owned by the current user: ",
        "Timed out waiting for the desktop operation lane lock at "};
    return *wording;
}

std::optional<std::string> DesktopOperationLaneError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const NestedAcquisition& error) {
            return "Desktop operation attempted a nested lane acquisition in " + error.domain + "; " +
                   "the execution owner must acquire once and call an owned-leaf helper";
        },
    });
}

} // namespace tovik::automation
