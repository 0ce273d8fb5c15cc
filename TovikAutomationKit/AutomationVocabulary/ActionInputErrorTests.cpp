#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {
namespace {

using Reason = ActionInputUnsupportedReason;
using platform::json::CoderOptions;
using platform::json::DecodingError;

TEST(ActionInputError, DescriptionsAreTheFixedTexts) {
    const std::pair<ActionInputError, const char*> rows[] = {
        {ActionInputError::unsupported(Reason::actionUnsupported()), "Accessibility action is not supported"},
        {ActionInputError::unsupported(Reason::attributeUnsupported()),
         "Accessibility attribute is not supported"},
        {ActionInputError::unsupported(Reason::valueNotSettable()), "Accessibility value is not settable"},
        {ActionInputError::unsupported(Reason::secureValueNotAllowed()),
         "Direct value setting is not allowed for secure text fields"},
        {ActionInputError::unsupported(Reason::menuShortcutUnavailable()),
         "No menu item matches that shortcut"},
        {ActionInputError::unsupported(Reason::missingElement()),
         "No accessibility element is available for action invocation"},
        {ActionInputError::failed("Expected an integer value"), "Expected an integer value"},
        {ActionInputError::staleElement(),
         "Accessibility element is stale; inspect the window again with desktop_inspect"},
        {ActionInputError::permissionDenied(), "Accessibility permission is denied"},
        {ActionInputError::targetUnavailable(), "Accessibility target is unavailable"},
    };
    for (const auto& [error, text] : rows) {
        EXPECT_EQ(error.localizedDescription(), text);
        if (const auto* unsupported = error.as<ActionInputError::Unsupported>()) {
            EXPECT_EQ(unsupported->reason.localizedDescription(), text);
        }
    }
}

TEST(ActionInputError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(ActionInputError::failed("a"), ActionInputError::failed("a"));
    EXPECT_NE(ActionInputError::failed("a"), ActionInputError::failed("b"));
    EXPECT_NE(ActionInputError::unsupported(Reason::actionUnsupported()),
              ActionInputError::unsupported(Reason::attributeUnsupported()));
    EXPECT_NE(ActionInputError::staleElement(), ActionInputError::targetUnavailable());
}

TEST(ActionInputUnsupportedReason, CodesAsItsRawTextAndRefusesOthers) {
    for (const auto kind : platform::allCases<Reason::Kind>()) {
        const Reason reason(kind);
        const std::string json = platform::json::encode(reason, CoderOptions::bridge());
        EXPECT_EQ(json, "\"" + std::string(reason.rawValue()) + "\"");
        EXPECT_EQ(platform::json::decode<Reason>(json, CoderOptions::bridge()), reason);
        EXPECT_EQ(Reason::make(reason.rawValue()), reason);
    }
    EXPECT_EQ(platform::json::decode<Reason>("\"secureValueNotAllowed\"", CoderOptions::bridge()),
              Reason::secureValueNotAllowed());
    EXPECT_EQ(Reason::make("ActionUnsupported"), std::nullopt);
    try {
        platform::json::decode<Reason>("\"notAReason\"", CoderOptions::bridge());
        ADD_FAILURE() << "an unknown reason decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(),
                  "Cannot initialize ActionInputUnsupportedReason from invalid String value notAReason");
    }
}

} // namespace
} // namespace tovik::automation
