#pragma once

#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

// A plain error of a failure document.
struct Message {
    std::string code;
    std::string message;
};

} // namespace zef::client

// Written only: nothing in the client reads it back.
template <>
struct platform::json::Coding<zef::client::Message> {
    static void encode(Encoder& encoder, const zef::client::Message& value) {
        auto object = encoder.object();
        object.encode("code", value.code);
        object.encode("message", value.message);
    }
};
