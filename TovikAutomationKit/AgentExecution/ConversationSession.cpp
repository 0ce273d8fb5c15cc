#include "TovikAutomationKit/AgentExecution/ConversationSession.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::automation {

ConversationSession::ConversationSession(std::optional<std::string> id_, std::string title_,
                                         std::vector<ConversationMessage> messages_,
                                         platform::Date startTime_, std::string summary_,
                                         std::string modelName_)
    : id(id_ ? std::move(*id_) : "session_" + platform::UUID::random().uuidString()),
      title(std::move(title_)), messages(std::move(messages_)), startTime(startTime_),
      summary(std::move(summary_)), modelName(std::move(modelName_)) {}

void ConversationSession::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("id", id);
    object.encode("title", title);
    object.encode("messages", messages);
    object.encode("startTime", startTime);
    object.encode("summary", summary);
    object.encode("modelName", modelName);
}

ConversationSession ConversationSession::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return ConversationSession(object.decode<std::string>("id"), object.decode<std::string>("title"),
                               object.decode<std::vector<ConversationMessage>>("messages"),
                               object.decode<platform::Date>("startTime"),
                               object.decode<std::string>("summary"),
                               object.decode<std::string>("modelName"));
}

} // namespace tovik::automation
