#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

#include <vector>

namespace ulmark {

namespace {

// " on element '<description>'." or just "." — closes the attribute, value and unsupported
// action sentences.
std::string elementSuffix(const std::optional<std::string>& elementDescription) {
    if (elementDescription) return " on element '" + *elementDescription + "'.";
    return ".";
}

std::string attributeSuffix(const std::optional<std::string>& attribute) {
    if (attribute) return " for attribute '" + *attribute + "'";
    return {};
}

std::string withOptionalTail(const std::string& sentence, const std::optional<std::string>& tail) {
    if (tail) return sentence + " " + *tail;
    return sentence;
}

std::string withUnderlyingError(const std::string& sentence, const std::exception_ptr& error) {
    if (error) return sentence + " Error: " + platform::localizedDescriptionOf(error);
    return sentence;
}

} // namespace

std::optional<std::string> AccessibilityError::errorDescription() const {
    std::string text = description();
    if (text.empty()) return std::nullopt;
    return text;
}

std::string AccessibilityError::description() const {
    using Self = AccessibilityError;
    return visit(platform::Overloaded{
        [](const Self::NotAuthorized& c) {
            return c.details ? "Accessibility permissions are not granted for this process. AXError: " + *c.details
                             : std::string("Accessibility permissions are not granted for this process.");
        },
        [](const Self::InvalidCommand& c) { return withOptionalTail("Invalid command specified.", c.details); },
        [](const Self::MissingArgument& c) { return "Missing required argument: " + c.details + "."; },
        [](const Self::InvalidArgument& c) { return "Invalid argument: " + c.details + "."; },
        [](const Self::AppNotFound& c) { return "Application '" + c.appIdentifier + "' not found or not running."; },
        [](const Self::ElementNotFound& c) {
            return withOptionalTail("No element matches the locator criteria or path.", c.details);
        },
        [](const Self::ObserverSetupFailed& c) { return "AXObserver setup failed: " + c.details + "."; },
        [](const Self::TokenNotFound& c) { return "Subscription token ID " + c.tokenId.uuidString() + " not found."; },
        [](const Self::AttributeUnsupported& c) {
            return "Attribute '" + c.attribute + "' is not supported" + elementSuffix(c.elementDescription);
        },
        [](const Self::AttributeNotReadable& c) {
            return "Attribute '" + c.attribute + "' is not readable" + elementSuffix(c.elementDescription);
        },
        [](const Self::AttributeNotSettable& c) {
            return "Attribute '" + c.attribute + "' is not settable" + elementSuffix(c.elementDescription);
        },
        [](const Self::TypeMismatch& c) {
            return "Type mismatch: Expected '" + c.expected + "', got '" + c.actual + "'" + attributeSuffix(c.attribute) +
                   ".";
        },
        [](const Self::ValueParsingFailed& c) {
            return "Value parsing failed: " + c.details + attributeSuffix(c.attribute) + ".";
        },
        [](const Self::ValueNotAXValue& c) {
            return "Value for attribute '" + c.attribute + "' is not an AXValue type as expected" +
                   elementSuffix(c.elementDescription);
        },
        [](const Self::ActionUnsupported& c) {
            return "Action '" + c.action + "' is not supported" + elementSuffix(c.elementDescription);
        },
        [](const Self::ActionFailed& c) {
            std::vector<std::string> sentences{"Action '" + c.action + "' failed."};
            if (c.elementDescription) sentences.push_back("On element: '" + *c.elementDescription + "'.");
            if (c.underlyingError) sentences.push_back("AXError: " + stringValue(*c.underlyingError) + ".");
            std::string text;
            for (const std::string& sentence : sentences) {
                if (!text.empty()) text += " ";
                text += sentence;
            }
            return text;
        },
        [](const Self::UnknownAXError& c) {
            return "An unexpected Accessibility Framework error occurred: " + stringValue(c.error) + ".";
        },
        [](const Self::JsonEncodingFailed& c) {
            return withUnderlyingError("Failed to encode the response to JSON.", c.error);
        },
        [](const Self::JsonDecodingFailed& c) {
            return withUnderlyingError("Failed to decode the JSON command input.", c.error);
        },
        [](const Self::GenericError& c) { return c.details; },
        [](const Self::ApiDisabled&) {
            return std::string("Accessibility API is disabled. Please enable it in System Settings.");
        },
        [](const Self::InvalidElement&) { return std::string("The specified UI element is invalid (possibly stale)."); },
    });
}

std::int32_t AccessibilityError::exitCode() const {
    using Self = AccessibilityError;
    return visit(platform::Overloaded{
        [](const Self::NotAuthorized&) { return 10; },
        [](const Self::InvalidCommand&) { return 20; },
        [](const Self::MissingArgument&) { return 20; },
        [](const Self::InvalidArgument&) { return 20; },
        [](const Self::AppNotFound&) { return 30; },
        [](const Self::ElementNotFound&) { return 30; },
        [](const Self::ObserverSetupFailed&) { return 70; },
        [](const Self::TokenNotFound&) { return 70; },
        [](const Self::AttributeUnsupported&) { return 40; },
        [](const Self::AttributeNotReadable&) { return 40; },
        [](const Self::AttributeNotSettable&) { return 40; },
        [](const Self::TypeMismatch&) { return 40; },
        [](const Self::ValueParsingFailed&) { return 40; },
        [](const Self::ValueNotAXValue&) { return 40; },
        [](const Self::ActionUnsupported&) { return 50; },
        [](const Self::ActionFailed&) { return 50; },
        [](const Self::UnknownAXError&) { return 1; },
        [](const Self::JsonEncodingFailed&) { return 60; },
        [](const Self::JsonDecodingFailed&) { return 60; },
        [](const Self::GenericError&) { return 1; },
        [](const Self::ApiDisabled&) { return 10; },
        [](const Self::InvalidElement&) { return 30; },
    });
}

std::int64_t AccessibilityError::code() const { return static_cast<std::int64_t>(storage().index()); }

} // namespace ulmark
