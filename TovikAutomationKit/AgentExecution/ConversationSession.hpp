#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AgentExecution/ConversationMessage.hpp"

namespace tovik::automation {

// One agent conversation, identified by `id`. All six keys are always written and required when
// read.
struct ConversationSession {
    std::string id;
    std::string title;
    std::vector<ConversationMessage> messages;
    platform::Date startTime;
    std::string summary;
    std::string modelName;

    // An absent id becomes "session_" and a new UUID's text (upper-case, hyphenated).
    ConversationSession(std::optional<std::string> id, std::string title,
                        std::vector<ConversationMessage> messages, platform::Date startTime,
                        std::string summary, std::string modelName);

    friend bool operator==(const ConversationSession&, const ConversationSession&) = default;

    static constexpr std::string_view typeName = "ConversationSession";
    void encode(platform::json::Encoder& encoder) const;
    static ConversationSession decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
