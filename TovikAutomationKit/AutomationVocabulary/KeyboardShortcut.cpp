#include "TovikAutomationKit/AutomationVocabulary/KeyboardShortcut.hpp"

#include <vector>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void KeyboardShortcut::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("modifiers", std::vector<std::string>(modifiers.begin(), modifiers.end()));
    object.encode("key", key);
    object.encode("displayString", displayString);
}

KeyboardShortcut KeyboardShortcut::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    const auto modifiers = object.decode<std::vector<std::string>>("modifiers");
    return KeyboardShortcut{std::set<std::string>(modifiers.begin(), modifiers.end()),
                            object.decode<std::string>("key"), object.decode<std::string>("displayString")};
}

} // namespace tovik::automation
