/*
 * Builds the result of an unfinished recognition and converts results to and from JSON. Encoding
 * writes all five fields, while decoding also accepts objects that have just the observations and
 * the image size.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRTextResult.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

OCRTextResult OCRTextResult::incomplete(platform::Size imageSize, bool deadlineReached, std::string reason) {
    return OCRTextResult{{}, imageSize, false, deadlineReached, {std::move(reason)}};
}

void OCRTextResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("observations", observations);
    object.encode("imageSize", imageSize);
    object.encode("isComplete", isComplete);
    object.encode("deadlineReached", deadlineReached);
    object.encode("warnings", warnings);
}

OCRTextResult OCRTextResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // A missing completeness flag reads as true, a missing deadline flag as false and missing
    // warnings as none, matching the struct's own defaults. Observations and image size have no
    // fallback.
    return OCRTextResult{object.decode<std::vector<OCRTextObservation>>("observations"),
                         object.decode<platform::Size>("imageSize"),
                         object.decodeIfPresent<bool>("isComplete").value_or(true),
                         object.decodeIfPresent<bool>("deadlineReached").value_or(false),
                         object.decodeIfPresent<std::vector<std::string>>("warnings").value_or(std::vector<std::string>{})};
}

} // namespace tovik::automation
