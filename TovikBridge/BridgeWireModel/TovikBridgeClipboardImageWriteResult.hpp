#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge {

// What a clipboard image write did (response case `clipboardImageWrite`), with the validated
// description of the image written; failures are reported here as for text.
struct TovikBridgeClipboardImageWriteResult {
    // "completed", "refused" or "unknown".
    std::string outcome;
    DesktopActionOutcome native_outcome;
    bool clipboard_changed = false;
    automation::ClipboardImageContents::Source source;
    std::optional<automation::LiteralInsertError> error;

    static constexpr std::string_view typeName = "TovikBridgeClipboardImageWriteResult";
    // As the text result, with "source" between "clipboard_changed" and "error".
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeClipboardImageWriteResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
