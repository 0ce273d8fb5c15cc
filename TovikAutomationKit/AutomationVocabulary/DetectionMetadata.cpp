/*
 * Holds the facts recorded about one detection run, derives two answers from them and converts
 * them to and from JSON. The derived answers rest on the warnings and the method text, so those
 * strings act as data and not merely as messages. Encoding and decoding are asymmetric for the
 * completion time: one key is written, two are accepted. Decoding gathers its values first and
 * ends in the full constructor, to which the short one also delegates.
 */
#include "TovikAutomationKit/AutomationVocabulary/DetectionMetadata.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace {
// `decode` accepts this key only as a fallback, and `encode` never writes it; the seconds key
// below is used in both directions.
constexpr std::string_view kCompletedAtKey = "desktopMutationCompletedAt";
constexpr std::string_view kCompletedAtSecondsKey = "desktopMutationCompletedAtReferenceDateSeconds";
} // namespace

// Texts, lists and contexts are taken by value and moved into the fields, so an argument passed as
// a temporary need not be copied.
DetectionMetadata::DetectionMetadata(double givenDetectionTime, std::int64_t givenElementCount,
                                     std::string givenMethod, std::vector<std::string> givenWarnings,
                                     std::optional<WindowContext> givenWindowContext, bool givenIsDialog,
                                     std::optional<DetectionTruncationInfo> givenTruncationInfo,
                                     std::optional<ApplicationScopedAccessibilityFallbackOrigin>
                                         givenApplicationScopedAccessibilityFallbackOrigin,
                                     std::optional<platform::Date> givenDesktopMutationCompletedAt,
                                     std::optional<bool> givenDesktopMutationPreservationAllowed,
                                     std::optional<CaptureCoordinateContext> givenCaptureCoordinateContext)
    : detectionTime(givenDetectionTime), elementCount(givenElementCount), method(std::move(givenMethod)),
      warnings(std::move(givenWarnings)), windowContext(std::move(givenWindowContext)),
      isDialog(givenIsDialog), truncationInfo(givenTruncationInfo),
      applicationScopedAccessibilityFallbackOrigin(givenApplicationScopedAccessibilityFallbackOrigin),
      desktopMutationCompletedAt(givenDesktopMutationCompletedAt),
      desktopMutationPreservationAllowed(givenDesktopMutationPreservationAllowed),
      captureCoordinateContext(std::move(givenCaptureCoordinateContext)) {}

// Leaves the five trailing optional facts absent, which also keeps their keys out of the encoded
// object.
DetectionMetadata::DetectionMetadata(double givenDetectionTime, std::int64_t givenElementCount,
                                     std::string givenMethod, std::vector<std::string> givenWarnings,
                                     std::optional<WindowContext> givenWindowContext, bool givenIsDialog)
    : DetectionMetadata(givenDetectionTime, givenElementCount, std::move(givenMethod),
                        std::move(givenWarnings), std::move(givenWindowContext), givenIsDialog, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt) {}

// Consults the warnings alone. An origin stored in `applicationScopedAccessibilityFallbackOrigin`
// without the matching warning still gives false.
bool DetectionMetadata::isApplicationScopedAccessibilityFallback() const {
    return std::find(warnings.begin(), warnings.end(), applicationScopedAccessibilityFallbackWarning) !=
           warnings.end();
}

std::optional<bool> DetectionMetadata::usedAccessibilityCache() const {
    // The warning outranks the method: "ax_cache_hit" together with the method "Ulmark" answers
    // true.
    if (std::find(warnings.begin(), warnings.end(), "ax_cache_hit") != warnings.end())
        return true;
    // Whole texts are compared, not prefixes, because "Ulmark (cached)" also starts with "Ulmark"
    // but means the opposite. A new method spelling has to be added to one of these tests.
    if (method == "Ulmark" || method == "Ulmark+OCR")
        return false;
    if (method == "Ulmark (cached)" || method == "Ulmark (cached)+OCR")
        return true;
    // An unlisted method gives no answer, so callers must not read the empty result as a cache
    // miss.
    return std::nullopt;
}

void DetectionMetadata::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("detectionTime", detectionTime);
    object.encode("elementCount", elementCount);
    object.encode("method", method);
    object.encode("warnings", warnings);
    object.encodeIfPresent("windowContext", windowContext);
    object.encode("isDialog", isDialog);
    object.encodeIfPresent("truncationInfo", truncationInfo);
    object.encodeIfPresent("applicationScopedAccessibilityFallbackOrigin",
                           applicationScopedAccessibilityFallbackOrigin);
    // The time goes out as a plain number of seconds from the reference date, and its key is left
    // out when no completion was recorded.
    if (desktopMutationCompletedAt)
        object.encode(kCompletedAtSecondsKey, desktopMutationCompletedAt->timeIntervalSinceReferenceDate());
    object.encodeIfPresent("desktopMutationPreservationAllowed", desktopMutationPreservationAllowed);
    object.encodeIfPresent("captureCoordinateContext", captureCoordinateContext);
}

DetectionMetadata DetectionMetadata::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Read in declaration order, so a document with several faults reports the first field's.
    const auto detectionTime = object.decode<double>("detectionTime");
    const auto elementCount = object.decode<std::int64_t>("elementCount");
    auto method = object.decode<std::string>("method");
    // Missing warnings become an empty list and a missing `isDialog` becomes false, so a document
    // without these keys still decodes, although `encode` always writes both.
    auto warnings =
        object.decodeIfPresent<std::vector<std::string>>("warnings").value_or(std::vector<std::string>{});
    auto windowContext = object.decodeIfPresent<WindowContext>("windowContext");
    const bool isDialog = object.decodeIfPresent<bool>("isDialog").value_or(false);
    const auto truncationInfo = object.decodeIfPresent<DetectionTruncationInfo>("truncationInfo");
    const auto fallbackOrigin = object.decodeIfPresent<ApplicationScopedAccessibilityFallbackOrigin>(
        "applicationScopedAccessibilityFallbackOrigin");
    std::optional<platform::Date> completedAt;
    // The seconds key wins when both are present, and the date key is then not read at all. A
    // value of 0 is a real time, the reference date itself, because presence is tested and not the
    // number.
    if (const std::optional<double> seconds = object.decodeIfPresent<double>(kCompletedAtSecondsKey)) {
        completedAt = platform::Date::fromReferenceDateSeconds(*seconds);
    } else {
        completedAt = object.decodeIfPresent<platform::Date>(kCompletedAtKey);
    }
    const auto preservationAllowed = object.decodeIfPresent<bool>("desktopMutationPreservationAllowed");
    auto coordinateContext = object.decodeIfPresent<CaptureCoordinateContext>("captureCoordinateContext");
    // The moves come last, after every read has finished, so the locals are given up only once
    // nothing else needs them.
    return DetectionMetadata(detectionTime, elementCount, std::move(method), std::move(warnings),
                             std::move(windowContext), isDialog, truncationInfo, fallbackOrigin, completedAt,
                             preservationAllowed, std::move(coordinateContext));
}

} // namespace tovik::automation
