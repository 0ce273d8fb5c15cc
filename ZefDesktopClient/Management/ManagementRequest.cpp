/*
 * Turns the bytes of standard input into a management request and checks that its geometry suits
 * its operation. The two steps are separate: decoding settles member names and types, while
 * validate() settles which operation may carry a position or a size and in what range. A request
 * that decodes can therefore still be refused, and must be validated before its geometry is used.
 */
#include "ZefDesktopClient/Management/ManagementRequest.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/StandardInput.hpp"

namespace zef::client {

// Move needs a position and no size, resize a size and no position, and the other operations
// neither. After it returns, the matching optional can be dereferenced without another check.
void ManagementRequest::validate() const {
    switch (op) {
    case Operation::move:
        // Negative coordinates pass, since only finiteness is asked for; zero is fine too.
        if (!position || size || !std::isfinite(position->x) || !std::isfinite(position->y))
            throw ManagementError("Window position must contain finite x and y in desktop logical points.");
        return;
    case Operation::resize:
        // Zero is refused but fractions are not: 0.5 by 0.5 passes, 0 by 10 does not.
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

// Does not call validate(); that is left to the caller.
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
    // Refuses a third member such as "z" instead of dropping it silently.
    object.requireKnownKeys({"x", "y"});
    constexpr std::string_view points = "a number of desktop logical points";
    return {object.decodeRequiring<double>("x", points), object.decodeRequiring<double>("y", points)};
}

zef::client::ManagementRequest::Size Coding<zef::client::ManagementRequest::Size>::decode(const Decoder& decoder) {
    const auto object = decoder.object();
    object.requireKnownKeys({"width", "height"});
    constexpr std::string_view extent = "a positive number of desktop logical points";
    return {object.decodeRequiring<double>("width", extent),
            object.decodeRequiring<double>("height", extent)};
}

zef::client::ManagementRequest Coding<zef::client::ManagementRequest>::decode(const Decoder& decoder) {
    using Request = zef::client::ManagementRequest;
    const auto object = decoder.object();
    Request request;
    request.op = object.decode<Request::Operation>("op");
    // Geometry on an operation that takes none is known, and refused by the operation's own rule.
    std::vector<std::string_view> taken{"op", "target"};
    // `taken` holds just the members this operation accepts, while the full list below also knows
    // the geometry it does not take.
    if (request.op == Request::Operation::move)
        taken.emplace_back("position");
    if (request.op == Request::Operation::resize)
        taken.emplace_back("size");
    // Picks the article by the first letter: "an activate request", but "a move request".
    const std::string_view word = platform::rawValue(request.op);
    object.requireKnownKeys({"op", "target", "position", "size"}, taken,
                            std::string(word.front() == 'a' ? "an " : "a ") + std::string(word) + " request");
    request.target = object.decode<zef::client::ManagementTarget>("target");
    // A null counts as absent, so a quit with "position":null still validates.
    request.position = object.decodeIfPresent<Request::Position>("position");
    request.size = object.decodeIfPresent<Request::Size>("size");
    return request;
}

} // namespace platform::json
