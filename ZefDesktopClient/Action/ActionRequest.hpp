#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

// A point of the inspected screenshot as fractions of its width and height, each in [0, 1).
struct PointerPoint {
    double x = 0;
    double y = 0;

    // Throws ActionError unless both coordinates are finite, at least 0 and less than 1.
    void validate() const;

    friend bool operator==(const PointerPoint&, const PointerPoint&) = default;
};

// One `action` request as the agent sends it on standard input, against a snapshot `inspect`
// returned. Decoding checks types, and refuses a member that no operation takes (a misspelled
// `modifiers` would otherwise leave the chord a plain key); `validate` checks every value, and the
// members of another operation, before anything is sent.
struct ActionRequest {
#define ZEF_ACTION_OPERATION_CASES(X)                                                                        \
    X(click, "click")                                                                                        \
    X(type, "type")                                                                                          \
    X(key, "key")                                                                                            \
    X(insert, "insert")                                                                                      \
    X(select, "select")                                                                                      \
    X(scroll, "scroll")                                                                                      \
    X(drag, "drag")
    PLATFORM_NESTED_ENUM(Operation, ZEF_ACTION_OPERATION_CASES)
#undef ZEF_ACTION_OPERATION_CASES

    Operation op = Operation::click;
    std::string snapshot;
    std::optional<std::string> element;
    std::optional<std::string> text;
    std::optional<std::string> key;
    std::optional<std::vector<std::string>> modifiers;
    std::optional<std::string> prefix;
    std::optional<std::string> suffix;
    std::optional<std::string> selection;
    std::optional<PointerPoint> point;
    std::optional<std::string> kind;
    std::optional<std::string> direction;
    std::optional<std::int64_t> amount;
    std::optional<PointerPoint> from;
    std::optional<PointerPoint> to;
    std::optional<std::string> button;
    std::optional<std::int64_t> duration_ms;

    // The first rule the request breaks, as an ActionError with its fixed message. Text limits
    // count UTF-16 code units; names are compared exactly.
    void validate() const;

    // The accepted names, each set built once.
    static const std::set<std::string, std::less<>>& pointerClicks();
    static const std::set<std::string, std::less<>>& keyboardModifiers();
    static const std::set<std::string, std::less<>>& keyboardKeys();
};

// Standard input (`fd`) decoded as one request. More than 65,536 bytes throws ActionError before
// anything is decoded; a read error and a decoding error are thrown as they are.
ActionRequest readAction(std::int32_t fd = STDIN_FILENO);

} // namespace zef::client

// Read only: the client never writes a request.
template <> struct platform::json::Coding<zef::client::PointerPoint> {
    static constexpr std::string_view typeName = "PointerPoint";
    static zef::client::PointerPoint decode(const Decoder& decoder);
};
template <> struct platform::json::Coding<zef::client::ActionRequest> {
    static constexpr std::string_view typeName = "ActionRequest";
    static zef::client::ActionRequest decode(const Decoder& decoder);
};
