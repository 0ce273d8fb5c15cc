/*
 * Writes a dialog's description to JSON and reads it back under the same keys, which have to match
 * in both directions.
 */
#include "TovikAutomationKit/DialogLocation/DialogInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void DialogInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("title", title);
    object.encode("role", role);
    object.encodeIfPresent("subrole", subrole);
    object.encode("isFileDialog", isFileDialog);
    object.encode("bounds", bounds);
}

DialogInfo DialogInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Values fill the struct by position, so this order must follow the field declarations; title
    // and role are both strings and would swap silently.
    return DialogInfo{object.decode<std::string>("title"), object.decode<std::string>("role"),
                      object.decodeIfPresent<std::string>("subrole"), object.decode<bool>("isFileDialog"),
                      object.decode<platform::Rect>("bounds")};
}

} // namespace tovik::automation
