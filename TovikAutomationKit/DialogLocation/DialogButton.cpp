#include "TovikAutomationKit/DialogLocation/DialogButton.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void DialogButton::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("supportsAXPress", supportsAXPress);
    object.encode("title", title);
    object.encode("isEnabled", isEnabled);
    object.encode("isDefault", isDefault);
}

DialogButton DialogButton::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    const auto supportsAXPress = object.decodeIfPresent<bool>("supportsAXPress");
    auto title = object.decode<std::string>("title");
    const auto isEnabled = object.decode<bool>("isEnabled");
    const auto isDefault = object.decode<bool>("isDefault");
    return DialogButton(std::move(title), isEnabled, isDefault, supportsAXPress);
}

} // namespace tovik::automation
