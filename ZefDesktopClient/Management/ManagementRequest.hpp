#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementTarget.hpp"

namespace zef::client {

// One management request as the agent sends it on standard input. Geometry is passed on to
// the host unchanged, without clamping or rounding. Decoding refuses a member of no name the
// request has, at any depth.
struct ManagementRequest {
#define ZEF_MANAGEMENT_OPERATION_CASES(X)                                                                    \
    X(activate, "activate") X(quit, "quit") X(close, "close") X(focus, "focus") X(minimize, "minimize")      \
    X(restore, "restore") X(move, "move") X(resize, "resize")
    PLATFORM_NESTED_ENUM(Operation, ZEF_MANAGEMENT_OPERATION_CASES)
#undef ZEF_MANAGEMENT_OPERATION_CASES

    // A new window position in desktop logical points.
    struct Position {
        double x = 0;
        double y = 0;
    };
    // A new window size in desktop logical points.
    struct Size {
        double width = 0;
        double height = 0;
    };

    Operation op = Operation::activate;
    ManagementTarget target;
    std::optional<Position> position;
    std::optional<Size> size;

    // Checks that the geometry fits the operation; throws ManagementError. The target is
    // examined elsewhere.
    void validate() const;
};

// Standard input (`fd`) decoded as one request. More than 16384 bytes throws ManagementError
// before anything is decoded; a read error and a decoding error are thrown as they are.
ManagementRequest readManagement(std::int32_t fd = 0);

} // namespace zef::client

// Read only: the client never writes a request.
template <>
struct platform::json::Coding<zef::client::ManagementRequest::Position> {
    static constexpr std::string_view typeName = "Position";
    static zef::client::ManagementRequest::Position decode(const Decoder& decoder);
};
template <>
struct platform::json::Coding<zef::client::ManagementRequest::Size> {
    static constexpr std::string_view typeName = "Size";
    static zef::client::ManagementRequest::Size decode(const Decoder& decoder);
};
template <>
struct platform::json::Coding<zef::client::ManagementRequest> {
    static constexpr std::string_view typeName = "ManagementRequest";
    static zef::client::ManagementRequest decode(const Decoder& decoder);
};
