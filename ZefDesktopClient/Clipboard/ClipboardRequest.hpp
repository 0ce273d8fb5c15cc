#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

// One `clipboard` request as the agent sends it on standard input. Decoding checks types and
// names only (and that `image` is strict Base64), refusing a member of no name the request has, so
// that a misspelled one is never left out unnoticed; the limits are the command's.
struct ClipboardRequest {
#define ZEF_CLIPBOARD_OPERATION_CASES(X)                                                                     \
    X(read, "clipboard-read")                                                                                \
    X(write, "clipboard-write")
    PLATFORM_NESTED_ENUM(Operation, ZEF_CLIPBOARD_OPERATION_CASES)
#undef ZEF_CLIPBOARD_OPERATION_CASES

#define ZEF_CLIPBOARD_FORMAT_CASES(X)                                                                        \
    X(text, "text")                                                                                          \
    X(image, "image")                                                                                        \
    X(files, "files")
    PLATFORM_NESTED_ENUM(Format, ZEF_CLIPBOARD_FORMAT_CASES)
#undef ZEF_CLIPBOARD_FORMAT_CASES

    Operation op = Operation::read;
    std::optional<Format> format;
    std::optional<std::string> text;
    // The decoded bytes of the image file.
    std::optional<platform::Bytes> image;
};

} // namespace zef::client

// Read only: the client never writes a request.
template <> struct platform::json::Coding<zef::client::ClipboardRequest> {
    static constexpr std::string_view typeName = "ClipboardRequest";
    static zef::client::ClipboardRequest decode(const Decoder& decoder);
};
