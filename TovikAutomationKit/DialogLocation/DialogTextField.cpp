#include "TovikAutomationKit/DialogLocation/DialogTextField.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void DialogTextField::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("title", title);
    object.encodeIfPresent("value", value);
    object.encodeIfPresent("placeholder", placeholder);
    object.encode("index", index);
    object.encode("isEnabled", isEnabled);
}

DialogTextField DialogTextField::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DialogTextField{object.decodeIfPresent<std::string>("title"),
                           object.decodeIfPresent<std::string>("value"),
                           object.decodeIfPresent<std::string>("placeholder"),
                           object.decode<std::int64_t>("index"), object.decode<bool>("isEnabled")};
}

} // namespace tovik::automation
