#pragma once

#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"

namespace tovik::automation {

// The feedback client services use when none is given: it shows nothing, so every hook answers
// false and connecting does nothing.
class NoopAutomationFeedbackClient final : public AutomationFeedbackClient {
public:
    NoopAutomationFeedbackClient() = default;
};

} // namespace tovik::automation
