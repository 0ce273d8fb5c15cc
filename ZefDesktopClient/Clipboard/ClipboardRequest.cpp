#include "ZefDesktopClient/Clipboard/ClipboardRequest.hpp"

namespace platform::json {

zef::client::ClipboardRequest Coding<zef::client::ClipboardRequest>::decode(const Decoder& decoder) {
    using Request = zef::client::ClipboardRequest;
    const auto object = decoder.object();
    Request request;
    request.op = object.decode<Request::Operation>("op");
    request.format = object.decodeIfPresent<Request::Format>("format");
    request.text = object.decodeIfPresent<std::string>("text");
    request.image = object.decodeIfPresent<platform::Bytes>("image");
    return request;
}

} // namespace platform::json
