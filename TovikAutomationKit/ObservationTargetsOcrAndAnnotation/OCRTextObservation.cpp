/*
 * Writes a recognised line to JSON and reads it back under the same three keys, which must stay
 * matched in both directions.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRTextObservation.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void OCRTextObservation::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("text", text);
    object.encode("confidence", confidence);
    object.encode("boundingBox", boundingBox);
}

OCRTextObservation OCRTextObservation::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // All three keys are required, with no defaults; the values must follow the order of the
    // struct's fields.
    return OCRTextObservation{object.decode<std::string>("text"), object.decode<float>("confidence"),
                              object.decode<platform::Rect>("boundingBox")};
}

} // namespace tovik::automation
