/*
 * Declares the request value that bundles a target with its capture, detection, output and timeout
 * settings, and that can be compared and turned into JSON and back.
 */
#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopCaptureOptions.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopDetectionOptions.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationOutputOptions.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationTargetRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTimeouts.hpp"

namespace tovik::automation {

// What one observation looks at and how.
struct DesktopObservationRequest {
    // Declaration order matters, as decode initialises these members by position.
    DesktopObservationTargetRequest target;
    DesktopCaptureOptions capture;
    DesktopDetectionOptions detection;
    DesktopObservationOutputOptions output;
    DesktopObservationTimeouts timeout;

    // Compares member by member, so each member type needs its own operator==.
    friend bool operator==(const DesktopObservationRequest&, const DesktopObservationRequest&) = default;

    static constexpr std::string_view typeName = "DesktopObservationRequest";
    void encode(platform::json::Encoder& encoder) const;
    // Requires the five group keys to be present, even where a group itself may be an empty
    // object.
    static DesktopObservationRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
