#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AgentExecution/AudioContent.hpp"
#include "TovikAutomationKit/AgentExecution/ConversationToolCall.hpp"
#include "TovikAutomationKit/AgentExecution/MessageRole.hpp"

namespace tovik::automation {

// One message of a conversation, identified by `id`; only its tool calls change later.
struct ConversationMessage {
    platform::UUID id;
    MessageRole role = MessageRole::user;
    std::string content;
    platform::Date timestamp;
    // Always written, an empty list included, and required when read.
    std::vector<ConversationToolCall> toolCalls;
    // Left out when absent.
    std::optional<AudioContent> audioContent;

    friend bool operator==(const ConversationMessage&, const ConversationMessage&) = default;

    static constexpr std::string_view typeName = "ConversationMessage";
    void encode(platform::json::Encoder& encoder) const;
    static ConversationMessage decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
