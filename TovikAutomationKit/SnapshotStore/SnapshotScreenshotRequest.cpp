/*
 * Overwrites the capture-related fields of an existing record in place; fields not assigned here
 * keep their values.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotScreenshotRequest.hpp"

namespace tovik::automation {

void SnapshotScreenshotRequest::applyTo(UIAutomationSnapshot& record, const std::string& storedScreenshotPath,
                                        platform::Date now) const {
    record.screenshotPath = storedScreenshotPath;
    record.annotatedPath.reset();
    record.uiMap.clear();
    record.applicationName = applicationName;
    record.applicationBundleId = applicationBundleId;
    record.applicationProcessId = applicationProcessId;
    record.windowTitle = windowTitle;
    record.windowBounds = windowBounds;
    record.windowMutationIdentity = windowMutationIdentity;
    // Cleared first so a dropped id cannot leave the previous window's behind. The range check
    // precedes the narrowing cast, which would otherwise wrap 4294967296 to 0 and -1 to
    // 4294967295.
    record.windowID.reset();
    if (windowID && *windowID >= 0 && *windowID <= 4294967295LL)
        record.windowID = static_cast<std::uint32_t>(*windowID);
    record.focusedElement.reset();
    record.captureCoordinateContext = captureCoordinateContext;
    record.lastUpdateTime = now;
}

} // namespace tovik::automation
