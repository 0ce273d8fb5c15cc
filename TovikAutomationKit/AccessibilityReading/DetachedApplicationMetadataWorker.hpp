#pragma once

#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadata.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataRequest.hpp"

namespace tovik::automation {

// The blocking read of one application's metadata, pinned to its generation when the request
// names one.
class DetachedApplicationMetadataWorker {
public:
    // Fails with `TovikError.snapshotStale` when the application is gone or terminated, or when
    // its generation differs before or after the reads.
    static DetachedApplicationMetadata read(const DetachedApplicationMetadataRequest& request);
};

} // namespace tovik::automation
