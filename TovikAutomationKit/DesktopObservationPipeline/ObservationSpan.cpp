/*
 * Writes a span as a JSON object with three keys and reads it back from the same keys, so the key
 * strings and value types in the two functions have to stay in step.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationSpan.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ObservationSpan::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("name", name);
    object.encode("durationMS", durationMS);
    object.encode("metadata", metadata);
}

ObservationSpan ObservationSpan::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ObservationSpan{object.decode<std::string>("name"), object.decode<double>("durationMS"),
                           object.decode<std::map<std::string, std::string>>("metadata")};
}

} // namespace tovik::automation
