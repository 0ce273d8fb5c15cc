#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Ulmark/AccessibilityVocabulary/ElementTypingError.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace ulmark {
namespace {

TEST(UIAutomationError, EveryCaseHasItsDescription) {
    struct Row {
        UIAutomationError error;
        std::string description;
    };
    const std::vector<Row> rows = {
        {UIAutomationError::elementNotActionable(2), "Element did not become actionable within 2.0 seconds"},
        {UIAutomationError::elementNotActionable(0.25),
         "Element did not become actionable within 0.25 seconds"},
        {UIAutomationError::elementNotActionable(1.5),
         "Element did not become actionable within 1.5 seconds"},
        {UIAutomationError::elementNotActionable(0.1),
         "Element did not become actionable within 0.1 seconds"},
        {UIAutomationError::unsupportedKey("hyper"), "Unsupported key: hyper"},
        {UIAutomationError::invalidHotkey("cmd++"), "Invalid hotkey combination: cmd++"},
        {UIAutomationError::failedToCreateEvent(), "Failed to create system event"},
        {UIAutomationError::elementNotEnabled(), "Element is not enabled"},
        {UIAutomationError::invalidScrollAmount(),
         "Scroll amount must be finite and fit the event range; smooth scroll amounts must be nonnegative"},
        {UIAutomationError::missingFrame(), "Element has no frame attribute"},
        {UIAutomationError::inputTargetLost("An element of process 7 lies at (3.0, 4.0).", 2),
         "Input stopped after 2 events: the element no longer receives it. An element of process 7 lies at "
         "(3.0, "
         "4.0)."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.errorDescription(), row.description);
        EXPECT_EQ(row.error.localizedDescription(), row.description);
        EXPECT_EQ(row.error.failureReason(), std::nullopt);
        EXPECT_EQ(row.error.recoverySuggestion(), std::nullopt);
        EXPECT_EQ(row.error.helpAnchor(), std::nullopt);
    }
}

TEST(ElementTypingError, FocusFailedIsDescribedAndAllValuesAreEqual) {
    const ElementTypingError error = ElementTypingError::focusFailed();
    EXPECT_EQ(error.errorDescription(), "Failed to focus element before typing");
    EXPECT_EQ(error.localizedDescription(), "Failed to focus element before typing");
    EXPECT_EQ(error, ElementTypingError::focusFailed());
    EXPECT_EQ(std::hash<ElementTypingError>{}(error), std::hash<ElementTypingError>{}(ElementTypingError::focusFailed()));
}

} // namespace
} // namespace ulmark
