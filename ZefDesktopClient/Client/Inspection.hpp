#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationDiagnostics.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationTimings.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionMetadata.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "ZefDesktopClient/Client/InspectionMode.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Bounds.hpp"

namespace zef::client {

// One inspected element as the agent sees it; `action` requests name it by `id`. Not the
// accessibility layer's element wrapper of the same name.
struct Element {
    std::string id;
    std::string role;
    std::optional<std::string> label;
    std::optional<std::string> value;
    Bounds bounds;
    bool isEnabled = false;
    std::optional<bool> isSelected;
    std::map<std::string, std::string> attributes;

    static Element make(const tovik::automation::DetectedElement& element);

    friend bool operator==(const Element&, const Element&) = default;
};

// The `data` of `inspect`: the window's elements, the coordinate context that maps screenshot
// pixels to screen points, and the host's diagnostics and timings.
struct Inspection {
    static constexpr const char* pixelsNote = "Read-only pixels: no Accessibility elements or reusable action "
                                              "snapshot. Inspect with accessibility mode before acting.";

    InspectionMode inspectionMode = InspectionMode::accessibility;
    std::optional<std::string> note;
    // The file that holds the screenshot: the output path as client and host resolved it.
    std::string screenshotPath;
    std::optional<std::string> applicationName;
    std::optional<std::string> windowTitle;
    std::optional<std::string> snapshotID;
    std::int64_t elementCount = 0;
    std::vector<Element> uiElements;
    tovik::automation::CaptureCoordinateContext coordinateContext;
    std::optional<std::string> captureWarning;
    std::optional<tovik::automation::DetectionMetadata> detectionMetadata;
    tovik::automation::DesktopObservationDiagnostics diagnostics;
    tovik::automation::ObservationTimings timings;

    // The record of one observation whose screenshot is at `screenshotPath`; the element count
    // is the detector's own, never recounted.
    static Inspection make(const tovik::automation::DesktopObservationResult& result, InspectionMode mode,
                           std::string screenshotPath);
};

} // namespace zef::client

// Written only: the agent reads them.
template <>
struct platform::json::Coding<zef::client::Element> {
    static void encode(Encoder& encoder, const zef::client::Element& value);
};
template <>
struct platform::json::Coding<zef::client::Inspection> {
    static void encode(Encoder& encoder, const zef::client::Inspection& value);
};
