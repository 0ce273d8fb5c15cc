#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One tool call of a conversation message, identified by `id`; only `result` changes later.
struct ConversationToolCall {
    std::string id;
    std::string name;
    // The call's arguments and result as text.
    std::string arguments;
    std::string result;

    // An absent id becomes a new UUID's text (upper-case, hyphenated).
    ConversationToolCall(std::optional<std::string> id, std::string name, std::string arguments,
                         std::string result);

    friend bool operator==(const ConversationToolCall&, const ConversationToolCall&) = default;

    static constexpr std::string_view typeName = "ConversationToolCall";
    void encode(platform::json::Encoder& encoder) const;
    static ConversationToolCall decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
