#include "TovikAutomationKit/AgentExecution/ConversationMessage.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ConversationMessage::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("id", id);
    object.encode("role", role);
    object.encode("content", content);
    object.encode("timestamp", timestamp);
    object.encode("toolCalls", toolCalls);
    object.encodeIfPresent("audioContent", audioContent);
}

ConversationMessage ConversationMessage::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return ConversationMessage{object.decode<platform::UUID>("id"),
                               object.decode<MessageRole>("role"),
                               object.decode<std::string>("content"),
                               object.decode<platform::Date>("timestamp"),
                               object.decode<std::vector<ConversationToolCall>>("toolCalls"),
                               object.decodeIfPresent<AudioContent>("audioContent")};
}

} // namespace tovik::automation
