/*
 * Converts an observation request and its option groups to and from JSON objects. The request
 * handles its own top-level keys and leaves each nested object to that type's own encode and
 * decode, four pairs of which are defined here. Keys are written in the order of the encode calls,
 * while reading looks them up by name. Empty optionals leave no key behind, and a required key
 * that is missing makes the whole decode fail.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

namespace {

// Flags written only when set and read as unset when missing.
void encodeIfTrue(json::ObjectWriter& object, std::string_view key, bool value) {
    if (value)
        object.encode(key, true);
}

// decodeIfPresent gives an empty optional for a JSON null as well as for a missing key, so either
// reads as false.
bool decodeFlag(const json::ObjectReader& object, std::string_view key) {
    return object.decodeIfPresent<bool>(key).value_or(false);
}

} // namespace

void DesktopCaptureOptions::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("engine", engine);
    object.encode("scale", scale);
    object.encode("focus", focus);
    object.encode("visualizerMode", visualizerMode);
    // Written even when false, because decode requires this key. With encodeIfTrue, a false value
    // would produce JSON that decode refuses.
    object.encode("includeMenuBar", includeMenuBar);
    object.encodeIfPresent("roi", roi);
}

DesktopCaptureOptions DesktopCaptureOptions::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    // The braces fill the members by position, so these calls must stay in the order in which
    // DesktopCaptureOptions declares its fields. Two swapped fields of the same type would still
    // compile.
    return DesktopCaptureOptions{object.decode<CaptureEnginePreference>("engine"),
                                 object.decode<CaptureScalePreference>("scale"),
                                 object.decode<CaptureFocus>("focus"),
                                 object.decode<CaptureVisualizerMode>("visualizerMode"),
                                 object.decode<bool>("includeMenuBar"),
                                 object.decodeIfPresent<CaptureRegionOfInterest>("roi")};
}

void DesktopDetectionOptions::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("mode", mode);
    object.encode("allowWebFocusFallback", allowWebFocusFallback);
    object.encode("includeMenuBarElements", includeMenuBarElements);
    object.encode("preferOCR", preferOCR);
    // The budget is written out in full whatever its values, so decoding the result takes the
    // budget from the JSON and not from the reading process's environment.
    object.encode("traversalBudget", traversalBudget);
    encodeIfTrue(object, "requiresFreshAccessibilityTree", requiresFreshAccessibilityTree);
}

// Requires just "mode" and "preferOCR". The three flags fall back to false and the budget to the
// environment, so a short hand-written object is enough.
DesktopDetectionOptions DesktopDetectionOptions::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    DesktopDetectionOptions options;
    options.mode = object.decode<DetectionMode>("mode");
    options.allowWebFocusFallback = decodeFlag(object, "allowWebFocusFallback");
    options.includeMenuBarElements = decodeFlag(object, "includeMenuBarElements");
    options.preferOCR = object.decode<bool>("preferOCR");
    std::optional<AXTraversalBudget> budget = object.decodeIfPresent<AXTraversalBudget>("traversalBudget");
    // The environment is consulted just when the budget is missing or null, and again at each such
    // decode. With TOVIK_AX_MAX_DEPTH at 40 and the other two variables unset, the result is {40,
    // 1000, 250}. A budget given in the JSON is taken as it stands, so {0, -1, 5} is not raised or
    // replaced.
    options.traversalBudget = budget ? *budget : AXTraversalBudget::fromProcessEnvironment();
    options.requiresFreshAccessibilityTree = decodeFlag(object, "requiresFreshAccessibilityTree");
    return options;
}

void DesktopObservationOutputOptions::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("path", path);
    object.encode("format", format);
    object.encode("saveRawScreenshot", saveRawScreenshot);
    object.encode("saveAnnotatedScreenshot", saveAnnotatedScreenshot);
    object.encode("saveSnapshot", saveSnapshot);
    object.encodeIfPresent("snapshotID", snapshotID);
    // Left out when false, unlike the three save flags above, which decode requires.
    encodeIfTrue(object, "includeImageData", includeImageData);
}

DesktopObservationOutputOptions DesktopObservationOutputOptions::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    // Filled by position. Three neighbouring members are bools, so a changed order here would
    // compile and silently mix up the save flags.
    return DesktopObservationOutputOptions{
        object.decodeIfPresent<std::string>("path"), object.decode<ImageFormat>("format"),
        object.decode<bool>("saveRawScreenshot"),    object.decode<bool>("saveAnnotatedScreenshot"),
        object.decode<bool>("saveSnapshot"),         object.decodeIfPresent<std::string>("snapshotID"),
        decodeFlag(object, "includeImageData")};
}

// An unset limit leaves no key, so a value with no limits encodes as "{}".
void DesktopObservationTimeouts::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("overall", overall);
    object.encodeIfPresent("detection", detection);
    object.encodeIfPresent("ocr", ocr);
}

DesktopObservationTimeouts DesktopObservationTimeouts::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return DesktopObservationTimeouts{object.decodeIfPresent<double>("overall"),
                                      object.decodeIfPresent<double>("detection"),
                                      object.decodeIfPresent<double>("ocr")};
}

// The five groups are written even when they hold defaults, since decode requires each key. Empty
// timeouts, for example, still give "timeout":{}.
void DesktopObservationRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    object.encode("capture", capture);
    object.encode("detection", detection);
    object.encode("output", output);
    object.encode("timeout", timeout);
}

DesktopObservationRequest DesktopObservationRequest::decode(const json::Decoder& decoder) {
    // A failure in a nested group fails the whole request, so no partly filled request is
    // returned.
    auto object = decoder.object();
    return DesktopObservationRequest{object.decode<DesktopObservationTargetRequest>("target"),
                                     object.decode<DesktopCaptureOptions>("capture"),
                                     object.decode<DesktopDetectionOptions>("detection"),
                                     object.decode<DesktopObservationOutputOptions>("output"),
                                     object.decode<DesktopObservationTimeouts>("timeout")};
}

} // namespace tovik::automation
