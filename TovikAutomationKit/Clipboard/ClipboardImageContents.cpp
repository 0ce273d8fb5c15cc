/*
 * Maps the clipboard image record to and from JSON, the outer object passing its source and
 * preview to their own encode and decode functions. The key strings are the wire contract and must
 * match in both directions.
 */
#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ClipboardImageContents::Source::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("uti", uti);
    object.encode("mimeType", mimeType);
    object.encode("bytes", bytes);
    object.encode("width", width);
    object.encode("height", height);
    object.encode("orientation", orientation);
}

ClipboardImageContents::Source
ClipboardImageContents::Source::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Values are matched to fields by position. The four integers share a type, so swapping two of
    // them, or reordering the struct's fields, would still compile and silently exchange, say,
    // width and height.
    return Source{object.decode<std::string>("uti"),     object.decode<std::string>("mimeType"),
                  object.decode<std::int64_t>("bytes"),  object.decode<std::int64_t>("width"),
                  object.decode<std::int64_t>("height"), object.decode<std::int64_t>("orientation")};
}

void ClipboardImageContents::Preview::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("data", data);
    object.encode("mimeType", mimeType);
    // Written from its own field and not computed from data, so whoever fills the struct has to
    // keep the two in step.
    object.encode("bytes", bytes);
    object.encode("width", width);
    object.encode("height", height);
    object.encode("resized", resized);
    object.encode("reencoded", reencoded);
    object.encodeIfPresent("background", background);
}

ClipboardImageContents::Preview
ClipboardImageContents::Preview::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Background is the one member here that may be missing; the others throw when absent,
    // whatever initial value the struct gives them.
    return Preview{object.decode<platform::Bytes>("data"), object.decode<std::string>("mimeType"),
                   object.decode<std::int64_t>("bytes"),   object.decode<std::int64_t>("width"),
                   object.decode<std::int64_t>("height"),  object.decode<bool>("resized"),
                   object.decode<bool>("reencoded"),       object.decodeIfPresent<std::string>("background")};
}

void ClipboardImageContents::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("present", present);
    object.encode("change_count", change_count);
    // Source and image are left out independently, so a record can carry the description of the
    // source without a preview.
    object.encodeIfPresent("source", source);
    object.encodeIfPresent("image", image);
}

ClipboardImageContents ClipboardImageContents::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ClipboardImageContents{object.decode<bool>("present"), object.decode<std::int64_t>("change_count"),
                                  object.decodeIfPresent<Source>("source"),
                                  object.decodeIfPresent<Preview>("image")};
}

} // namespace tovik::automation
