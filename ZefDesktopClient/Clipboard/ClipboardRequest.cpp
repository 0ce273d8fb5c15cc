/*
 * Decodes the agent's JSON into a ClipboardRequest. The operation is read first because the
 * arguments of the key check depend on it; rules that tie members together, and size limits, are
 * left to performClipboard.
 */
#include "ZefDesktopClient/Clipboard/ClipboardRequest.hpp"

#include <vector>

namespace platform::json {

zef::client::ClipboardRequest Coding<zef::client::ClipboardRequest>::decode(const Decoder& decoder) {
    using Request = zef::client::ClipboardRequest;
    const auto object = decoder.object();
    Request request;
    request.op = object.decode<Request::Operation>("op");
    // Content on a read is known, and refused by the read's own rule.
    const bool reads = request.op == Request::Operation::read;
    object.requireKnownKeys({"op", "format", "text", "image"},
                            reads ? std::vector<std::string_view>{"op", "format"}
                                  : std::vector<std::string_view>{"op", "format", "text", "image"},
                            reads ? "a clipboard-read" : "a clipboard-write");
    request.format = object.decodeIfPresent<Request::Format>("format");
    // Null and a missing member both give no value, but an empty string is a value: `"text":""`
    // still counts as content on a read.
    request.text = object.decodeIfPresent<std::string>("text");
    request.image = object.decodeIfPresentRequiring<platform::Bytes>(
        "image",
        "the image file's bytes as Base64 (the standard alphabet, padded with \"=\", no white space)");
    return request;
}

} // namespace platform::json
