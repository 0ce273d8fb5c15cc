#include "ZefDesktopClient/Management/ManagementRequest.hpp"

#include <cmath>

#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/StandardInput.hpp"

namespace zef::client {

void ManagementRequest::validate() const {
    switch (op) {
    case Operation::move:
        if (!position || size || !std::isfinite(position->x) || !std::isfinite(position->y))
            throw ManagementError("Window position must contain finite x and y in desktop logical points.");
        return;
    case Operation::resize:
        if (!size || position || !std::isfinite(size->width) || !std::isfinite(size->height) || !(size->width > 0) ||
            !(size->height > 0))
            throw ManagementError("Window size must contain positive finite width and height in desktop logical points.");
        return;
    case Operation::activate:
    case Operation::quit:
    case Operation::close:
    case Operation::focus:
    case Operation::minimize:
    case Operation::restore:
        if (position || size) throw ManagementError("Only move or resize accepts requested window geometry.");
        return;
    }
}

ManagementRequest readManagement(std::int32_t fd) {
    const auto bytes = readStandardInput(16384, fd);
    if (!bytes) throw ManagementError("The desktop management request exceeds 16 KiB.");
    return platform::json::decode<ManagementRequest>(*bytes, platform::json::CoderOptions::plain());
}

} // namespace zef::client

namespace platform::json {

zef::client::ManagementRequest::Position Coding<zef::client::ManagementRequest::Position>::decode(
    const Decoder& decoder) {
    const auto object = decoder.object();
    return {object.decode<double>("x"), object.decode<double>("y")};
}

zef::client::ManagementRequest::Size Coding<zef::client::ManagementRequest::Size>::decode(const Decoder& decoder) {
    const auto object = decoder.object();
    return {object.decode<double>("width"), object.decode<double>("height")};
}

zef::client::ManagementRequest Coding<zef::client::ManagementRequest>::decode(const Decoder& decoder) {
    using Request = zef::client::ManagementRequest;
    const auto object = decoder.object();
    Request request;
    request.op = object.decode<Request::Operation>("op");
    request.target = object.decode<zef::client::ManagementTarget>("target");
    request.position = object.decodeIfPresent<Request::Position>("position");
    request.size = object.decodeIfPresent<Request::Size>("size");
    return request;
}

} // namespace platform::json
