#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace zef::client {

// The error of a clipboard write result: the host's or the command's, without a cause.
struct ClipboardMessage {
    std::string code;
    std::string message;
    std::optional<std::string> hint;

    friend bool operator==(const ClipboardMessage&, const ClipboardMessage&) = default;
};

// What a `clipboard` write did, refused and failed writes included: `outcome` says whether the
// clipboard holds the new content ("completed"), was left alone ("refused") or may have changed
// ("unknown").
struct ClipboardWriteResult {
    std::string outcome;
    std::optional<tovik::DesktopActionOutcome> native_outcome;
    std::optional<bool> clipboard_changed;
    // Only for an image write the host answered.
    std::optional<tovik::automation::ClipboardImageContents::Source> source;
    std::optional<ClipboardMessage> error;
};

} // namespace zef::client

// Written only: nothing in the client reads them back.
template <> struct platform::json::Coding<zef::client::ClipboardMessage> {
    static void encode(Encoder& encoder, const zef::client::ClipboardMessage& value) {
        auto object = encoder.object();
        object.encode("code", value.code);
        object.encode("message", value.message);
        object.encodeIfPresent("hint", value.hint);
    }
};
template <> struct platform::json::Coding<zef::client::ClipboardWriteResult> {
    static void encode(Encoder& encoder, const zef::client::ClipboardWriteResult& value) {
        auto object = encoder.object();
        object.encode("outcome", value.outcome);
        object.encodeIfPresent("native_outcome", value.native_outcome);
        object.encodeIfPresent("clipboard_changed", value.clipboard_changed);
        object.encodeIfPresent("source", value.source);
        object.encodeIfPresent("error", value.error);
    }
};
