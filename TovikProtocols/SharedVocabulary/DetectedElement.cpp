/*
 * Writes and reads the element record as a JSON object, both directions naming the same six keys.
 */
#include "TovikProtocols/SharedVocabulary/DetectedElement.hpp"

namespace tovik::protocols {

void DetectedElement::encode(platform::json::Encoder& encoder) const {
    platform::json::ObjectWriter object = encoder.object();
    object.encode("id", id);
    object.encode("type", type);
    object.encode("bounds", bounds);
    object.encodeIfPresent("label", label);
    object.encodeIfPresent("value", value);
    object.encode("isEnabled", isEnabled);
}

DetectedElement DetectedElement::decode(const platform::json::Decoder& decoder) {
    const platform::json::ObjectReader object = decoder.object();
    std::string id = object.decode<std::string>("id");
    ElementType type = object.decode<ElementType>("type");
    platform::Rect bounds = object.decode<platform::Rect>("bounds");
    // A missing key or an explicit null gives nullopt, but a present value of another type still
    // fails, as "label":3 does.
    std::optional<std::string> label = object.decodeIfPresent<std::string>("label");
    std::optional<std::string> value = object.decodeIfPresent<std::string>("value");
    bool isEnabled = object.decode<bool>("isEnabled");
    // The arguments follow the field order: label and value share a type, so swapping them would
    // still compile.
    return DetectedElement{std::move(id), type, bounds, std::move(label), std::move(value), isEnabled};
}

} // namespace tovik::protocols
