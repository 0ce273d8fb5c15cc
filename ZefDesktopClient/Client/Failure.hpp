#pragma once

#include <exception>
#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

// The document printed for every error that escapes a command.
template <typename T>
struct Failure {
    T error;
};

// The failure document of `error` (without the trailing newline): a bridge error envelope
// passes through in its own form, and so does the host's error reply behind a failed action the
// host reported; any other error becomes a "DESKTOP_ERROR" message with its description. Never throws: a document that cannot be encoded falls back to a fixed one.
std::string failureDocument(const std::exception_ptr& error) noexcept;

} // namespace zef::client

// Written only: nothing in the client reads it back.
template <typename T>
struct platform::json::Coding<zef::client::Failure<T>> {
    static void encode(Encoder& encoder, const zef::client::Failure<T>& value) {
        auto object = encoder.object();
        object.encode("success", false);
        object.encode("error", value.error);
    }
};
