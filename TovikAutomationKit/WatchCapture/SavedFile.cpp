#include "TovikAutomationKit/WatchCapture/SavedFile.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void SavedFile::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("path", path);
    object.encodeIfPresent("item_label", item_label);
    object.encodeIfPresent("window_title", window_title);
    object.encodeIfPresent("window_id", window_id);
    object.encodeIfPresent("window_index", window_index);
    object.encode("mime_type", mime_type);
}

SavedFile SavedFile::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return SavedFile{object.decode<std::string>("path"),
                     object.decodeIfPresent<std::string>("item_label"),
                     object.decodeIfPresent<std::string>("window_title"),
                     object.decodeIfPresent<std::uint32_t>("window_id"),
                     object.decodeIfPresent<std::int64_t>("window_index"),
                     object.decode<std::string>("mime_type")};
}

} // namespace tovik::automation
