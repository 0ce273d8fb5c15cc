/*
 * Holds the JSON coding of both clipboard write results, text and image. The two follow the same
 * steps and keys, and the image form adds source, so a change to a shared key has to be made in
 * four methods here. Nested values are handed to their own types' coding.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardTextWriteResult.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardImageWriteResult.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeClipboardTextWriteResult::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("outcome", outcome);
    object.encode("native_outcome", native_outcome);
    object.encode("clipboard_changed", clipboard_changed);
    // A result without an error has no error key at all, so a reader can tell failure from the
    // key's presence.
    object.encodeIfPresent("error", error);
}

TovikBridgeClipboardTextWriteResult
TovikBridgeClipboardTextWriteResult::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Taken as sent: the word is not matched against a fixed list or compared with
    // clipboard_changed and error.
    auto outcome = object.decode<std::string>("outcome");
    auto nativeOutcome = object.decode<DesktopActionOutcome>("native_outcome");
    const bool clipboardChanged = object.decode<bool>("clipboard_changed");
    return TovikBridgeClipboardTextWriteResult{
        std::move(outcome), std::move(nativeOutcome), clipboardChanged,
        object.decodeIfPresent<automation::LiteralInsertError>("error")};
}

void TovikBridgeClipboardImageWriteResult::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("outcome", outcome);
    object.encode("native_outcome", native_outcome);
    object.encode("clipboard_changed", clipboard_changed);
    // Written for failed writes too, since source is not optional.
    object.encode("source", source);
    object.encodeIfPresent("error", error);
}

TovikBridgeClipboardImageWriteResult
TovikBridgeClipboardImageWriteResult::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    auto outcome = object.decode<std::string>("outcome");
    auto nativeOutcome = object.decode<DesktopActionOutcome>("native_outcome");
    const bool clipboardChanged = object.decode<bool>("clipboard_changed");
    // Required like the keys before it, so a text result's JSON cannot be decoded as an image
    // result.
    auto source = object.decode<automation::ClipboardImageContents::Source>("source");
    return TovikBridgeClipboardImageWriteResult{
        std::move(outcome), std::move(nativeOutcome), clipboardChanged, std::move(source),
        object.decodeIfPresent<automation::LiteralInsertError>("error")};
}

} // namespace tovik::bridge
