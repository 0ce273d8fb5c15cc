#include "TovikAutomationKit/AutomationVocabulary/TypeResult.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

void TypeResult::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("totalCharacters", totalCharacters);
    object.encode("keyPresses", keyPresses);
    object.encodeIfPresent("specialKeyPresses", specialKeyPresses);
}

TypeResult TypeResult::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const auto totalCharacters = object.decode<std::int64_t>("totalCharacters");
    const auto keyPresses = object.decode<std::int64_t>("keyPresses");
    return TypeResult{totalCharacters, keyPresses, object.decodeIfPresent<std::int64_t>("specialKeyPresses")};
}

} // namespace tovik::automation
