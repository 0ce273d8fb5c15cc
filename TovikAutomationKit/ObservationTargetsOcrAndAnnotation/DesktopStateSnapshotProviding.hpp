#pragma once

#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationTargetRequest.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshot.hpp"

namespace tovik::automation {

// Reads the desktop state an observation's target resolution needs. Runs in the main domain and
// may suspend; errors of the underlying service reach the caller unchanged.
class DesktopStateSnapshotProviding {
public:
    virtual ~DesktopStateSnapshotProviding() = default;
    virtual DesktopStateSnapshot snapshot(const DesktopObservationTargetRequest& for_) = 0;
};

} // namespace tovik::automation
