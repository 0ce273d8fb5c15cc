/*
 * Translates the clipboard file list to and from its JSON form, with the list handing each element
 * to the File pair of functions.
 */
#include "TovikAutomationKit/Clipboard/ClipboardFilesContents.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ClipboardFilesContents::File::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("url", url);
    object.encode("path", path);
}

ClipboardFilesContents::File ClipboardFilesContents::File::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return File{object.decode<std::string>("url"), object.decode<std::string>("path")};
}

void ClipboardFilesContents::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("present", present);
    // No list leaves the key out, while an empty list is written as [].
    object.encodeIfPresent("files", files);
    object.encode("change_count", change_count);
}

ClipboardFilesContents ClipboardFilesContents::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Braced initialisers run left to right, so with several required members missing, the error
    // names the first in this order.
    return ClipboardFilesContents{object.decode<bool>("present"),
                                  object.decodeIfPresent<std::vector<File>>("files"),
                                  object.decode<std::int64_t>("change_count")};
}

} // namespace tovik::automation
