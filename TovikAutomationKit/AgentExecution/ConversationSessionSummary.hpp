#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AgentExecution/ConversationSession.hpp"

namespace tovik::automation {

// A session as a listing shows it, identified by `id`. Not coded.
struct ConversationSessionSummary {
    std::string id;
    std::string title;
    platform::Date startTime;
    std::int64_t messageCount = 0;
    // The time of the last message in list order, which need not be the latest.
    std::optional<platform::Date> lastMessageTime;
    std::string modelName;

    explicit ConversationSessionSummary(const ConversationSession& session);

    friend bool operator==(const ConversationSessionSummary&, const ConversationSessionSummary&) = default;
};

} // namespace tovik::automation
