#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

// The failure message of an `action` reply. Only the literal insert fills `cause`, from the
// host's own insertion error.
struct ActionMessage {
    std::string code;
    std::string message;
    std::optional<std::string> hint;
    std::optional<std::string> cause;

    friend bool operator==(const ActionMessage&, const ActionMessage&) = default;
};

} // namespace zef::client

// Written only: nothing in the client reads it back.
template <> struct platform::json::Coding<zef::client::ActionMessage> {
    static void encode(Encoder& encoder, const zef::client::ActionMessage& value) {
        auto object = encoder.object();
        object.encode("code", value.code);
        object.encode("message", value.message);
        object.encodeIfPresent("hint", value.hint);
        object.encodeIfPresent("cause", value.cause);
    }
};
