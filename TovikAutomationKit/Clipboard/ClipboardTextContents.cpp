/*
 * Writes a clipboard text reading to JSON and reads it back, with both directions sharing the same
 * three keys.
 */
#include "TovikAutomationKit/Clipboard/ClipboardTextContents.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ClipboardTextContents::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("present", present);
    // The text goes through the optional form in both directions, so a reading without text stays
    // distinct from one whose text is empty.
    object.encodeIfPresent("text", text);
    object.encode("change_count", change_count);
}

ClipboardTextContents ClipboardTextContents::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ClipboardTextContents{object.decode<bool>("present"), object.decodeIfPresent<std::string>("text"),
                                 object.decode<std::int64_t>("change_count")};
}

} // namespace tovik::automation
