/*
 * Codes a dialog element as a JSON object: role is required, title and value are optional, and
 * both directions must use the same three keys for an element to survive a round trip.
 */
#include "TovikAutomationKit/DialogLocation/DialogElement.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void DialogElement::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("role", role);
    object.encodeIfPresent("title", title);
    object.encodeIfPresent("value", value);
}

DialogElement DialogElement::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DialogElement{object.decode<std::string>("role"), object.decodeIfPresent<std::string>("title"),
                         object.decodeIfPresent<std::string>("value")};
}

} // namespace tovik::automation
