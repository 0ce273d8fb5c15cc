#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

// The process generation, and for a window the window, that a reply's verified result is
// bound to. The start identity travels as decimal text so that no reader rounds it.
struct Receipt {
    std::int32_t pid = 0;
    std::optional<std::int64_t> windowID;
    std::string processStartIdentityDecimal;
};

} // namespace zef::client

// Written only: nothing in the client reads it back.
template <>
struct platform::json::Coding<zef::client::Receipt> {
    static void encode(Encoder& encoder, const zef::client::Receipt& value) {
        auto object = encoder.object();
        object.encode("pid", value.pid);
        object.encodeIfPresent("window_id", value.windowID);
        object.encode("process_start_identity_decimal", value.processStartIdentityDecimal);
    }
};
