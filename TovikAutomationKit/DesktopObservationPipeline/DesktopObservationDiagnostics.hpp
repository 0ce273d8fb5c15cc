#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTargetDiagnostics.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshotSummary.hpp"

namespace tovik::automation {

// Warnings and explanations that travel with an observation result.
//
// The completion time of a related desktop mutation is written only as a number of seconds
// since 2001-01-01 ("desktopMutationCompletedAtReferenceDateSeconds"), whatever the coder's
// date rule, so that every peer reads the same instant; a date under the older key
// "desktopMutationCompletedAt" is still read, in the coder's date rule, when the seconds key is
// missing.
struct DesktopObservationDiagnostics {
    std::vector<std::string> warnings;
    std::optional<DesktopStateSnapshotSummary> stateSnapshot;
    std::optional<DesktopObservationTargetDiagnostics> target;
    std::optional<platform::Date> desktopMutationCompletedAt;
    std::optional<bool> desktopMutationPreservationAllowed;

    friend bool operator==(const DesktopObservationDiagnostics&, const DesktopObservationDiagnostics&) = default;

    static constexpr std::string_view typeName = "DesktopObservationDiagnostics";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopObservationDiagnostics decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
