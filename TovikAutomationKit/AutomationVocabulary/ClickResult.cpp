/*
 * Writes and reads a click result as an object under the same two keys, with the location optional
 * in both directions.
 */
#include "TovikAutomationKit/AutomationVocabulary/ClickResult.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ClickResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("elementDescription", elementDescription);
    object.encodeIfPresent("location", location);
}

ClickResult ClickResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // The values are positional, so their order must follow the struct's member order.
    return ClickResult{object.decode<std::string>("elementDescription"),
                       object.decodeIfPresent<platform::Point>("location")};
}

} // namespace tovik::automation
