#pragma once

#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace ulmark {

// The success payload of the focused-element command when nothing has focus: why no element
// is returned.
struct NoFocusPayload {
    std::string message;

    static constexpr bool isHandlerData = true;

    // {"message": ...}; reading requires the key and ignores any other.
    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("message", message);
    }
    static NoFocusPayload decode(const platform::json::Decoder& decoder) {
        return NoFocusPayload{decoder.object().decode<std::string>("message")};
    }
    static constexpr std::string_view typeName = "NoFocusPayload";
};

} // namespace ulmark
