#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTargetDiagnostics.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTargetRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ResolvedObservationTarget.hpp"

namespace tovik::automation {

// The entry to the observation pipeline.
class DesktopObservationService {
public:
    // How a requested target reads in the diagnostics (DesktopObservationService+Diagnostics.cpp).
    struct RequestDiagnostics {
        std::string kind;
        // The menu-bar popover hints, in order.
        std::vector<std::string> hints;
        bool openIfNeeded = false;
        // Trimmed; empty (not absent) when it was only white space.
        std::optional<std::string> clickHint;

        friend bool operator==(const RequestDiagnostics&, const RequestDiagnostics&) = default;
    };

    static RequestDiagnostics requestDiagnostics(const DesktopObservationTargetRequest& request);
    // Where the resolved target's geometry came from.
    static std::string targetSource(const DesktopObservationTargetRequest& request,
                                    const ResolvedObservationTarget& resolved);
    static DesktopObservationTargetDiagnostics targetDiagnostics(const DesktopObservationTargetRequest& request,
                                                                 const ResolvedObservationTarget& resolved);
};

} // namespace tovik::automation
