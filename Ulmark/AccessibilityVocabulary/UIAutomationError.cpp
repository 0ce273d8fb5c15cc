#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

#include "Platform/Core/Text/Describe.hpp"

namespace ulmark {

std::optional<std::string> UIAutomationError::errorDescription() const {
    using Self = UIAutomationError;
    return visit(platform::Overloaded{
        [](const Self::ElementNotActionable& c) {
            return "Element did not become actionable within " + platform::text::describe(c.timeout) + " seconds";
        },
        [](const Self::UnsupportedKey& c) { return "Unsupported key: " + c.key; },
        [](const Self::InvalidHotkey& c) { return "Invalid hotkey combination: " + c.hotkey; },
        [](const Self::FailedToCreateEvent&) { return std::string("Failed to create system event"); },
        [](const Self::ElementNotEnabled&) { return std::string("Element is not enabled"); },
        [](const Self::InvalidScrollAmount&) {
            return std::string(
                "Scroll amount must be finite and fit the event range; smooth scroll amounts must be nonnegative");
        },
        [](const Self::MissingFrame&) { return std::string("Element has no frame attribute"); },
        [](const Self::InputTargetLost& c) {
            return "Input stopped after " + platform::text::describe(c.sent) +
                   " events: the element no longer receives it. " + c.found;
        },
    });
}

std::int64_t UIAutomationError::code() const { return static_cast<std::int64_t>(storage().index()); }

} // namespace ulmark
