#pragma once

#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedApplicationMetadata.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedApplicationMetadataRequest.hpp"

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
