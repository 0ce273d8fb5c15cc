#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace ulmark {
namespace {

struct Row {
    AccessibilityError error;
    std::string description;
    std::int32_t exitCode;
};

class Underlying : public platform::Error {
public:
    std::optional<std::string> errorDescription() const override { return "bad bytes"; }
};

TEST(AccessibilityError, EveryCaseHasItsTextAndExitCode) {
    const auto token = *platform::UUID::make("0f8fad5b-d9cb-469f-a165-70867728950e");
    const std::exception_ptr underlying = std::make_exception_ptr(Underlying());
    const std::vector<Row> rows = {
        {AccessibilityError::notAuthorized(), "Accessibility permissions are not granted for this process.", 10},
        {AccessibilityError::notAuthorized("-25211"),
         "Accessibility permissions are not granted for this process. AXError: -25211", 10},
        {AccessibilityError::invalidCommand(), "Invalid command specified.", 20},
        {AccessibilityError::invalidCommand("no such verb"), "Invalid command specified. no such verb", 20},
        {AccessibilityError::missingArgument("pid"), "Missing required argument: pid.", 20},
        {AccessibilityError::invalidArgument("depth"), "Invalid argument: depth.", 20},
        {AccessibilityError::appNotFound("com.example.App"), "Application 'com.example.App' not found or not running.",
         30},
        {AccessibilityError::elementNotFound(), "No element matches the locator criteria or path.", 30},
        {AccessibilityError::elementNotFound("tried twice"),
         "No element matches the locator criteria or path. tried twice", 30},
        {AccessibilityError::elementNotFound(""), "No element matches the locator criteria or path. ", 30},
        {AccessibilityError::observerSetupFailed("no pid"), "AXObserver setup failed: no pid.", 70},
        {AccessibilityError::tokenNotFound(token),
         "Subscription token ID 0F8FAD5B-D9CB-469F-A165-70867728950E not found.", 70},
        {AccessibilityError::attributeUnsupported("AXValue"), "Attribute 'AXValue' is not supported.", 40},
        {AccessibilityError::attributeUnsupported("AXValue", "Button"),
         "Attribute 'AXValue' is not supported on element 'Button'.", 40},
        {AccessibilityError::attributeNotReadable("AXTitle"), "Attribute 'AXTitle' is not readable.", 40},
        {AccessibilityError::attributeNotReadable("AXTitle", "Button"),
         "Attribute 'AXTitle' is not readable on element 'Button'.", 40},
        {AccessibilityError::attributeNotSettable("AXSize", "Window"),
         "Attribute 'AXSize' is not settable on element 'Window'.", 40},
        {AccessibilityError::typeMismatch("Int", "String"), "Type mismatch: Expected 'Int', got 'String'.", 40},
        {AccessibilityError::typeMismatch("Int", "String", "AXValue"),
         "Type mismatch: Expected 'Int', got 'String' for attribute 'AXValue'.", 40},
        {AccessibilityError::valueParsingFailed("not a number"), "Value parsing failed: not a number.", 40},
        {AccessibilityError::valueParsingFailed("not a number", "AXValue"),
         "Value parsing failed: not a number for attribute 'AXValue'.", 40},
        {AccessibilityError::valueNotAXValue("AXPosition"),
         "Value for attribute 'AXPosition' is not an AXValue type as expected.", 40},
        {AccessibilityError::valueNotAXValue("AXPosition", "Window"),
         "Value for attribute 'AXPosition' is not an AXValue type as expected on element 'Window'.", 40},
        {AccessibilityError::actionUnsupported("AXPress"), "Action 'AXPress' is not supported.", 50},
        {AccessibilityError::actionUnsupported("AXPress", "Row"), "Action 'AXPress' is not supported on element 'Row'.",
         50},
        {AccessibilityError::actionFailed("AXPress"), "Action 'AXPress' failed.", 50},
        {AccessibilityError::actionFailed("AXPress", "Button"), "Action 'AXPress' failed. On element: 'Button'.", 50},
        {AccessibilityError::actionFailed("AXPress", std::nullopt, AXError::cannotComplete),
         "Action 'AXPress' failed. AXError: cannotComplete.", 50},
        {AccessibilityError::actionFailed("AXPress", "Button", AXError::actionUnsupported),
         "Action 'AXPress' failed. On element: 'Button'. AXError: actionUnsupported.", 50},
        {AccessibilityError::unknownAXError(static_cast<AXError>(-1)),
         "An unexpected Accessibility Framework error occurred: unknownError (-1).", 1},
        {AccessibilityError::jsonEncodingFailed(), "Failed to encode the response to JSON.", 60},
        {AccessibilityError::jsonEncodingFailed(underlying), "Failed to encode the response to JSON. Error: bad bytes",
         60},
        {AccessibilityError::jsonDecodingFailed(), "Failed to decode the JSON command input.", 60},
        {AccessibilityError::jsonDecodingFailed(underlying),
         "Failed to decode the JSON command input. Error: bad bytes", 60},
        {AccessibilityError::genericError("x"), "x", 1},
        {AccessibilityError::apiDisabled(), "Accessibility API is disabled. Please enable it in System Settings.", 10},
        {AccessibilityError::invalidElement(), "The specified UI element is invalid (possibly stale).", 30},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.description(), row.description);
        EXPECT_EQ(row.error.exitCode(), row.exitCode) << row.description;
        EXPECT_EQ(std::string(row.error.what()), row.description);
    }
}

TEST(AccessibilityError, PayloadTextsAreInsertedVerbatim) {
    EXPECT_EQ(AccessibilityError::appNotFound("it's \"quoted\"").description(),
              "Application 'it's \"quoted\"' not found or not running.");
    EXPECT_EQ(AccessibilityError::genericError("").description(), "");
}

TEST(AccessibilityError, LocalizedDescriptionIsTheCasesOwnText) {
    // A caller asking for the localized form gets the case's words, never the generic sentence
    // that would name the type and the case's position; an empty text leaves the generic sentence.
    const AccessibilityError error = AccessibilityError::attributeNotReadable("AXTitle");
    EXPECT_EQ(error.errorDescription(), std::optional<std::string>("Attribute 'AXTitle' is not readable."));
    EXPECT_EQ(error.code(), 9);
    EXPECT_EQ(error.localizedDescription(), "Attribute 'AXTitle' is not readable.");
    EXPECT_EQ(AccessibilityError::genericError("").localizedDescription(), "The operation couldn\u2019t be completed.");
    EXPECT_EQ(AccessibilityError::notAuthorized().code(), 0);
    EXPECT_EQ(AccessibilityError::invalidElement().code(), 21);
}

TEST(AccessibilityError, CasesCompareByCaseAndPayload) {
    EXPECT_EQ(AccessibilityError::attributeNotReadable("AXTitle"), AccessibilityError::attributeNotReadable("AXTitle"));
    EXPECT_FALSE(AccessibilityError::attributeNotReadable("AXTitle") ==
                 AccessibilityError::attributeUnsupported("AXTitle"));
    EXPECT_FALSE(AccessibilityError::attributeNotReadable("AXTitle") ==
                 AccessibilityError::attributeNotReadable("AXTitle", "Button"));
    const AccessibilityError error = AccessibilityError::attributeNotReadable("AXTitle", "Button");
    const auto* readable = error.as<AccessibilityError::AttributeNotReadable>();
    ASSERT_NE(readable, nullptr);
    EXPECT_EQ(readable->attribute, "AXTitle");
    EXPECT_EQ(readable->elementDescription, "Button");
}

TEST(AccessibilityError, IsCaughtAsAPlatformError) {
    try {
        throw AccessibilityError::observerSetupFailed("macOS AXObserver requires an application PID greater than zero");
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.description(),
                  "AXObserver setup failed: macOS AXObserver requires an application PID greater than zero.");
    }
}

} // namespace
} // namespace ulmark
