#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace ulmark {

// Extracted text as a handler payload; the key is left out when there is none.
struct TextExtractionResponse {
    std::optional<std::string> textContent{};

    static constexpr bool isHandlerData = true;

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encodeIfPresent("textContent", textContent);
    }
    static TextExtractionResponse decode(const platform::json::Decoder& decoder) {
        return TextExtractionResponse{decoder.object().decodeIfPresent<std::string>("textContent")};
    }
    static constexpr std::string_view typeName = "TextExtractionResponse";
};

} // namespace ulmark
