/*
 * Takes both texts from the normalized cause, so wrapping an error keeps its wording while
 * `mutation` adds the progress.
 */
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryFailure.hpp"

namespace tovik::automation {

std::optional<std::string> PinnedWindowGeometryFailure::errorDescription() const {
    return platform::localizedDescriptionOf(cause);
}

std::string PinnedWindowGeometryFailure::description() const {
    return platform::descriptionOf(cause);
}

} // namespace tovik::automation
