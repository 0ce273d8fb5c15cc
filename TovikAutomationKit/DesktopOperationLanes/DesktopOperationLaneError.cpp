#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"

#include <cstring>

namespace tovik::automation {

std::optional<std::string> DesktopOperationLaneError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const FileSystem& error) {
            return "Desktop operation coordination failed during " + error.operation + " of " + error.path + ": " +
                   error.message;
        },
        [](const SystemCall& error) {
            return "Desktop operation coordination failed during " + error.operation + " of " + error.path + ": " +
                   std::string(std::strerror(error.code));
        },
        [](const UnsafeDirectory& error) {
            return "Desktop operation coordination directory is unsafe: " + error.path;
        },
        [](const UnsafeLockFile& error) {
            return "Desktop operation coordination lock is not a regular file owned by the current user: " +
                   error.path;
        },
        [](const LockTimeout& error) {
            return "Timed out waiting for the desktop operation lane lock at " + error.path + ".";
        },
        [](const NestedAcquisition& error) {
            return "Desktop operation attempted a nested lane acquisition in " + error.domain + "; " +
                   "the execution owner must acquire once and call an owned-leaf helper";
        },
    });
}

} // namespace tovik::automation
