#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementTarget.hpp"

namespace zef::client {

// One `menus` request as the agent sends it on standard input: the application generation
// from the application listing and, optionally, a literal title path to narrow the rows to. A
// member of any other name is refused as it is decoded.
struct MenuRequest {
    ManagementTarget target;
    std::optional<std::vector<std::string>> path;

    // Checks the path (1 to 8 titles, each nonblank and at most 512 UTF-16 code units as
    // given), then that the target names an application rather than a window; throws
    // MenuError. Titles are never trimmed.
    void validate() const;
};

// Standard input (`fd`) decoded as one request. More than 4096 bytes throws MenuError before
// anything is decoded; a read error and a decoding error are thrown as they are.
MenuRequest readMenuRequest(std::int32_t fd);

} // namespace zef::client

// Read only: the client never writes a request.
template <> struct platform::json::Coding<zef::client::MenuRequest> {
    static constexpr std::string_view typeName = "MenuRequest";
    static zef::client::MenuRequest decode(const Decoder& decoder);
};
