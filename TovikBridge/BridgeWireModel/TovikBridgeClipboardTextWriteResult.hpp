#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge {

// What a clipboard text write did (response case `clipboardTextWrite`). A failed write is
// reported here, not as a bridge error, so the caller always learns whether the clipboard may
// already hold the new text.
struct TovikBridgeClipboardTextWriteResult {
    // "completed", "refused" or "unknown".
    std::string outcome;
    DesktopActionOutcome native_outcome;
    // Whether the clipboard may hold the new content.
    bool clipboard_changed = false;
    // Present only on failure.
    std::optional<automation::LiteralInsertError> error;

    static constexpr std::string_view typeName = "TovikBridgeClipboardTextWriteResult";
    // Snake-case keys in field order; every key but "error" is required, "error" is left out
    // when absent.
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeClipboardTextWriteResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
