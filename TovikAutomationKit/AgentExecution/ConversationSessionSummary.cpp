#include "TovikAutomationKit/AgentExecution/ConversationSessionSummary.hpp"

namespace tovik::automation {

ConversationSessionSummary::ConversationSessionSummary(const ConversationSession& session)
    : id(session.id), title(session.title), startTime(session.startTime),
      messageCount(static_cast<std::int64_t>(session.messages.size())), modelName(session.modelName) {
    if (!session.messages.empty())
        lastMessageTime = session.messages.back().timestamp;
}

} // namespace tovik::automation
