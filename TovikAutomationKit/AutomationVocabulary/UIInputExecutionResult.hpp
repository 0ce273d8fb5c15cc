#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementValueVerification.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionPath.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputFallbackReason.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputStrategy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputVerb.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// How one input was executed: its outcome, the verb and strategy in force, the path that
// delivered it, why a fallback happened, what it acted on and how long it took.
struct UIInputExecutionResult {
    // What one accessibility-route delivery reports before it is wrapped into a full result.
    class Action {
    public:
        Action(DesktopActionOutcome outcome, std::optional<std::string> actionName,
               std::optional<platform::Point> anchorPoint, std::optional<std::string> elementRole,
               std::optional<FocusedElementIdentity> focusedElement,
               std::optional<ElementValueVerification> valueVerification);

        const DesktopActionOutcome& outcome() const { return outcome_; }
        const std::optional<std::string>& actionName() const { return actionName_; }
        const std::optional<platform::Point>& anchorPoint() const { return anchorPoint_; }
        const std::optional<std::string>& elementRole() const { return elementRole_; }
        const std::optional<FocusedElementIdentity>& focusedElement() const { return focusedElement_; }
        const std::optional<ElementValueVerification>& valueVerification() const {
            return valueVerification_;
        }

        friend bool operator==(const Action&, const Action&) = default;

        static constexpr std::string_view typeName = "Action";
        void encode(platform::json::Encoder& encoder) const;
        // Unlike the full result, the outcome is required.
        static Action decode(const platform::json::Decoder& decoder);

    private:
        DesktopActionOutcome outcome_;
        std::optional<std::string> actionName_;
        std::optional<platform::Point> anchorPoint_;
        std::optional<std::string> elementRole_;
        std::optional<FocusedElementIdentity> focusedElement_;
        std::optional<ElementValueVerification> valueVerification_;
    };

    // The outcome of an input whose route is known but whose effect was never verified: may have
    // dispatched, completion unknown, unsafe to retry.
    static DesktopActionOutcome defaultOutcome();

    UIInputExecutionResult(DesktopActionOutcome outcome, UIInputVerb verb, UIInputStrategy strategy,
                           UIInputExecutionPath path, std::optional<UIInputFallbackReason> fallbackReason,
                           std::optional<std::string> bundleIdentifier,
                           std::optional<std::string> elementRole, std::optional<std::string> actionName,
                           std::optional<platform::Point> anchorPoint, double duration);
    // With the default outcome.
    UIInputExecutionResult(UIInputVerb verb, UIInputStrategy strategy, UIInputExecutionPath path,
                           std::optional<UIInputFallbackReason> fallbackReason,
                           std::optional<std::string> bundleIdentifier,
                           std::optional<std::string> elementRole, std::optional<std::string> actionName,
                           std::optional<platform::Point> anchorPoint, double duration);

    DesktopActionOutcome outcome;
    UIInputVerb verb;
    UIInputStrategy strategy;
    UIInputExecutionPath path;
    std::optional<UIInputFallbackReason> fallbackReason;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> elementRole;
    std::optional<std::string> actionName;
    // Screen coordinates.
    std::optional<platform::Point> anchorPoint;
    // Seconds.
    double duration;

    friend bool operator==(const UIInputExecutionResult&, const UIInputExecutionResult&) = default;

    static constexpr std::string_view typeName = "UIInputExecutionResult";
    void encode(platform::json::Encoder& encoder) const;
    // A missing or null outcome reads as the default outcome; nothing else is defaulted.
    static UIInputExecutionResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
