/*
 * Writes a wait result to a keyed JSON object and rebuilds it through the constructor, using the
 * same four keys both ways.
 */
#include "TovikAutomationKit/AutomationVocabulary/WaitForElementResult.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

void WaitForElementResult::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("found", found);
    // Without an element the key is left out, which decode reads back as absent.
    object.encodeIfPresent("element", element);
    object.encode("waitTime", waitTime);
    object.encode("warnings", warnings);
}

WaitForElementResult WaitForElementResult::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const bool found = object.decode<bool>("found");
    auto element = object.decodeIfPresent<DetectedElement>("element");
    const auto waitTime = object.decode<double>("waitTime");
    // Nothing ties found to element here, so a true found with no element decodes as it stands.
    return WaitForElementResult(found, std::move(element), waitTime,
                                object.decode<std::vector<std::string>>("warnings"));
}

} // namespace tovik::automation
