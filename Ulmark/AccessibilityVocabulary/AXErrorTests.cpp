#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace ulmark {
namespace {

struct CodeRow {
    std::int32_t code;
    std::string name;
    std::string description;
};

const std::vector<CodeRow>& codeTable() {
    static const std::vector<CodeRow> rows = {
        {0, "success", "No error (success)"},
        {-25200, "failure", "Operation failed"},
        {-25201, "illegalArgument", "Illegal argument"},
        {-25202, "invalidUIElement", "Invalid UI element"},
        {-25203, "invalidUIElementObserver", "Invalid UI element observer"},
        {-25204, "cannotComplete", "Cannot complete operation"},
        {-25205, "attributeUnsupported", "Attribute is not supported"},
        {-25206, "actionUnsupported", "Action is not supported"},
        {-25207, "notificationUnsupported", "Notification is not supported"},
        {-25208, "notImplemented", "Not implemented"},
        {-25209, "notificationAlreadyRegistered", "Notification is already registered"},
        {-25210, "notificationNotRegistered", "Notification is not registered"},
        {-25211, "apiDisabled", "Accessibility API is disabled"},
        {-25212, "noValue", "No value available"},
        {-25213, "parameterizedAttributeUnsupported", "Parameterized attribute is not supported"},
        {-25214, "notEnoughPrecision", "Not enough precision"},
    };
    return rows;
}

TEST(AXError, EveryPlatformCodeHasItsNameAndDescription) {
    for (const CodeRow& row : codeTable()) {
        const auto code = static_cast<AXError>(row.code);
        EXPECT_EQ(stringValue(code), row.name) << row.code;
        EXPECT_EQ(localizedDescription(code), row.description) << row.code;
        EXPECT_EQ(AccessibilitySystemError(code).errorDescription(), row.description) << row.code;
    }
}

TEST(AXError, CodesOutsideTheTableFallBackToTheirSignedNumber) {
    struct Case {
        std::int32_t code;
        std::string name;
        std::string description;
    };
    const std::vector<Case> cases = {
        {12345, "unknownError (12345)", "Unknown AXError: 12345"},
        {-25199, "unknownError (-25199)", "Unknown AXError: -25199"},
        {-25215, "unknownError (-25215)", "Unknown AXError: -25215"},
        {1, "unknownError (1)", "Unknown AXError: 1"},
        {std::numeric_limits<std::int32_t>::min(), "unknownError (-2147483648)", "Unknown AXError: -2147483648"},
    };
    for (const Case& c : cases) {
        const auto code = static_cast<AXError>(c.code);
        EXPECT_EQ(stringValue(code), c.name);
        EXPECT_EQ(localizedDescription(code), c.description);
        EXPECT_EQ(AccessibilitySystemError(code).localizedDescription(), c.description);
    }
}

// An application's answer is told by its code and its description, inside the table or not.
TEST(AXError, AnAnswerNamesItsCodeAndDescription) {
    EXPECT_EQ(answerDescription(AXError::attributeUnsupported), "AX error -25205 (Attribute is not supported)");
    EXPECT_EQ(answerDescription(static_cast<AXError>(-25215)), "AX error -25215 (Unknown AXError: -25215)");
}

TEST(AXError, ThrowIfErrorPassesSuccessAndThrowsEveryOtherCodeUnchanged) {
    EXPECT_NO_THROW(throwIfError(AXError::success));
    for (const std::int32_t raw : {-25211, -25212, 12345, 1}) {
        try {
            throwIfError(static_cast<AXError>(raw));
            ADD_FAILURE() << "no error thrown for " << raw;
        } catch (const AccessibilitySystemError& error) {
            EXPECT_EQ(static_cast<std::int32_t>(error.axError()), raw);
        }
    }
    try {
        throwIfError(AXError::apiDisabled);
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.errorDescription(), "Accessibility API is disabled");
        EXPECT_EQ(error.localizedDescription(), "Accessibility API is disabled");
        EXPECT_STREQ(error.what(), "Accessibility API is disabled");
    }
}

TEST(AccessibilitySystemError, OffersOnlyTheDescription) {
    const AccessibilitySystemError error(AXError::noValue);
    EXPECT_EQ(error.errorDescription(), "No value available");
    EXPECT_EQ(error.failureReason(), std::nullopt);
    EXPECT_EQ(error.recoverySuggestion(), std::nullopt);
    EXPECT_EQ(error.helpAnchor(), std::nullopt);
}

} // namespace
} // namespace ulmark
