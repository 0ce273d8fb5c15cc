#include "TovikAutomationKit/AgentExecution/ConversationToolCall.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::automation {

ConversationToolCall::ConversationToolCall(std::optional<std::string> id_, std::string name_,
                                           std::string arguments_, std::string result_)
    : id(id_ ? std::move(*id_) : platform::UUID::random().uuidString()), name(std::move(name_)),
      arguments(std::move(arguments_)), result(std::move(result_)) {}

void ConversationToolCall::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("id", id);
    object.encode("name", name);
    object.encode("arguments", arguments);
    object.encode("result", result);
}

ConversationToolCall ConversationToolCall::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return ConversationToolCall(object.decode<std::string>("id"), object.decode<std::string>("name"),
                                object.decode<std::string>("arguments"),
                                object.decode<std::string>("result"));
}

} // namespace tovik::automation
