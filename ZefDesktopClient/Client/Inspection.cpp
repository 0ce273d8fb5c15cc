#include "ZefDesktopClient/Client/Inspection.hpp"

#include "Platform/Core/Enum.hpp"

namespace zef::client {

namespace automation = tovik::automation;

Element Element::make(const automation::DetectedElement& element) {
    return Element{element.id,     std::string(platform::rawValue(element.type)), element.label, element.value,
                   Bounds(element.bounds), element.isEnabled, element.isSelected, element.attributes};
}

Inspection Inspection::make(const automation::DesktopObservationResult& result, InspectionMode mode,
                            std::string screenshotPath) {
    Inspection inspection;
    inspection.inspectionMode = mode;
    if (mode == InspectionMode::pixels) inspection.note = pixelsNote;
    inspection.screenshotPath = std::move(screenshotPath);
    if (const auto& app = result.target.app()) inspection.applicationName = app->name;
    if (const auto& window = result.target.window()) inspection.windowTitle = window->title;
    inspection.snapshotID = result.files.publishedSnapshotID;
    std::optional<automation::CaptureCoordinateContext> detectedContext;
    if (const auto& elements = result.elements) {
        inspection.elementCount = elements->metadata.elementCount;
        inspection.detectionMetadata = elements->metadata;
        for (const automation::DetectedElement& element : elements->elements.all())
            inspection.uiElements.push_back(Element::make(element));
        detectedContext = elements->metadata.captureCoordinateContext;
    }
    // Without a context of the detector's the capture describes itself, naming no reference.
    inspection.coordinateContext =
        detectedContext ? *detectedContext : automation::CaptureCoordinateContext(result.capture.metadata, std::nullopt);
    inspection.captureWarning = result.capture.warning;
    inspection.diagnostics = result.diagnostics;
    inspection.timings = result.timings;
    return inspection;
}

} // namespace zef::client

void platform::json::Coding<zef::client::Element>::encode(Encoder& encoder, const zef::client::Element& value) {
    auto object = encoder.object();
    object.encode("id", value.id);
    object.encode("role", value.role);
    object.encodeIfPresent("label", value.label);
    object.encodeIfPresent("value", value.value);
    object.encode("bounds", value.bounds);
    object.encode("is_enabled", value.isEnabled);
    object.encodeIfPresent("is_selected", value.isSelected);
    object.encode("attributes", value.attributes);
}

void platform::json::Coding<zef::client::Inspection>::encode(Encoder& encoder, const zef::client::Inspection& value) {
    auto object = encoder.object();
    object.encode("inspection_mode", std::string(platform::rawValue(value.inspectionMode)));
    object.encodeIfPresent("note", value.note);
    object.encode("screenshot_path", value.screenshotPath);
    object.encodeIfPresent("application_name", value.applicationName);
    object.encodeIfPresent("window_title", value.windowTitle);
    object.encodeIfPresent("snapshot_id", value.snapshotID);
    object.encode("element_count", value.elementCount);
    object.encode("ui_elements", value.uiElements);
    object.encode("coordinate_context", value.coordinateContext);
    object.encodeIfPresent("capture_warning", value.captureWarning);
    object.encodeIfPresent("detection_metadata", value.detectionMetadata);
    object.encode("diagnostics", value.diagnostics);
    object.encode("timings", value.timings);
}
