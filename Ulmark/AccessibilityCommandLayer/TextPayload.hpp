#pragma once

#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace ulmark {

// The text the extract-text command found: its success payload.
struct TextPayload {
    std::string text;

    static constexpr bool isHandlerData = true;

    // {"text": ...}; reading requires the key and ignores any other.
    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("text", text);
    }
    static TextPayload decode(const platform::json::Decoder& decoder) {
        return TextPayload{decoder.object().decode<std::string>("text")};
    }
    static constexpr std::string_view typeName = "TextPayload";
};

} // namespace ulmark
