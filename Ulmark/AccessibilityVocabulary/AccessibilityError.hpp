#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/UUID.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace ulmark {

// The accessibility layer's general error. Each case has a fixed text (`description()`) and a
// process exit status (`exitCode()`). Its localized description is that text, so a reply or a log
// that shows it says what went wrong rather than the generic sentence.
class AccessibilityError : public platform::Error {
public:
    struct NotAuthorized {
        std::optional<std::string> details;
        bool operator==(const NotAuthorized&) const = default;
    };
    struct InvalidCommand {
        std::optional<std::string> details;
        bool operator==(const InvalidCommand&) const = default;
    };
    struct MissingArgument {
        std::string details;
        bool operator==(const MissingArgument&) const = default;
    };
    struct InvalidArgument {
        std::string details;
        bool operator==(const InvalidArgument&) const = default;
    };
    struct AppNotFound {
        std::string appIdentifier;
        bool operator==(const AppNotFound&) const = default;
    };
    struct ElementNotFound {
        std::optional<std::string> details;
        bool operator==(const ElementNotFound&) const = default;
    };
    struct ObserverSetupFailed {
        std::string details;
        bool operator==(const ObserverSetupFailed&) const = default;
    };
    struct TokenNotFound {
        platform::UUID tokenId;
        bool operator==(const TokenNotFound&) const = default;
    };
    struct AttributeUnsupported {
        std::string attribute;
        std::optional<std::string> elementDescription;
        bool operator==(const AttributeUnsupported&) const = default;
    };
    struct AttributeNotReadable {
        std::string attribute;
        std::optional<std::string> elementDescription;
        bool operator==(const AttributeNotReadable&) const = default;
    };
    struct AttributeNotSettable {
        std::string attribute;
        std::optional<std::string> elementDescription;
        bool operator==(const AttributeNotSettable&) const = default;
    };
    struct TypeMismatch {
        std::string expected;
        std::string actual;
        std::optional<std::string> attribute;
        bool operator==(const TypeMismatch&) const = default;
    };
    struct ValueParsingFailed {
        std::string details;
        std::optional<std::string> attribute;
        bool operator==(const ValueParsingFailed&) const = default;
    };
    struct ValueNotAXValue {
        std::string attribute;
        std::optional<std::string> elementDescription;
        bool operator==(const ValueNotAXValue&) const = default;
    };
    struct ActionUnsupported {
        std::string action;
        std::optional<std::string> elementDescription;
        bool operator==(const ActionUnsupported&) const = default;
    };
    struct ActionFailed {
        std::string action;
        std::optional<std::string> elementDescription;
        std::optional<AXError> underlyingError;
        bool operator==(const ActionFailed&) const = default;
    };
    struct UnknownAXError {
        AXError error;
        bool operator==(const UnknownAXError&) const = default;
    };
    // A null pointer stands for "no underlying error".
    struct JsonEncodingFailed {
        std::exception_ptr error;
        bool operator==(const JsonEncodingFailed&) const = default;
    };
    struct JsonDecodingFailed {
        std::exception_ptr error;
        bool operator==(const JsonDecodingFailed&) const = default;
    };
    struct GenericError {
        std::string details;
        bool operator==(const GenericError&) const = default;
    };
    struct ApiDisabled {
        bool operator==(const ApiDisabled&) const = default;
    };
    struct InvalidElement {
        bool operator==(const InvalidElement&) const = default;
    };

    static AccessibilityError notAuthorized(std::optional<std::string> details = std::nullopt) {
        return AccessibilityError(NotAuthorized{std::move(details)});
    }
    static AccessibilityError invalidCommand(std::optional<std::string> details = std::nullopt) {
        return AccessibilityError(InvalidCommand{std::move(details)});
    }
    static AccessibilityError missingArgument(std::string details) {
        return AccessibilityError(MissingArgument{std::move(details)});
    }
    static AccessibilityError invalidArgument(std::string details) {
        return AccessibilityError(InvalidArgument{std::move(details)});
    }
    static AccessibilityError appNotFound(std::string appIdentifier) {
        return AccessibilityError(AppNotFound{std::move(appIdentifier)});
    }
    static AccessibilityError elementNotFound(std::optional<std::string> details = std::nullopt) {
        return AccessibilityError(ElementNotFound{std::move(details)});
    }
    static AccessibilityError observerSetupFailed(std::string details) {
        return AccessibilityError(ObserverSetupFailed{std::move(details)});
    }
    static AccessibilityError tokenNotFound(platform::UUID tokenId) { return AccessibilityError(TokenNotFound{tokenId}); }
    static AccessibilityError attributeUnsupported(std::string attribute,
                                                   std::optional<std::string> elementDescription = std::nullopt) {
        return AccessibilityError(AttributeUnsupported{std::move(attribute), std::move(elementDescription)});
    }
    static AccessibilityError attributeNotReadable(std::string attribute,
                                                   std::optional<std::string> elementDescription = std::nullopt) {
        return AccessibilityError(AttributeNotReadable{std::move(attribute), std::move(elementDescription)});
    }
    static AccessibilityError attributeNotSettable(std::string attribute,
                                                   std::optional<std::string> elementDescription = std::nullopt) {
        return AccessibilityError(AttributeNotSettable{std::move(attribute), std::move(elementDescription)});
    }
    static AccessibilityError typeMismatch(std::string expected, std::string actual,
                                           std::optional<std::string> attribute = std::nullopt) {
        return AccessibilityError(TypeMismatch{std::move(expected), std::move(actual), std::move(attribute)});
    }
    static AccessibilityError valueParsingFailed(std::string details, std::optional<std::string> attribute = std::nullopt) {
        return AccessibilityError(ValueParsingFailed{std::move(details), std::move(attribute)});
    }
    static AccessibilityError valueNotAXValue(std::string attribute,
                                              std::optional<std::string> elementDescription = std::nullopt) {
        return AccessibilityError(ValueNotAXValue{std::move(attribute), std::move(elementDescription)});
    }
    static AccessibilityError actionUnsupported(std::string action,
                                                std::optional<std::string> elementDescription = std::nullopt) {
        return AccessibilityError(ActionUnsupported{std::move(action), std::move(elementDescription)});
    }
    static AccessibilityError actionFailed(std::string action, std::optional<std::string> elementDescription = std::nullopt,
                                           std::optional<AXError> underlyingError = std::nullopt) {
        return AccessibilityError(ActionFailed{std::move(action), std::move(elementDescription), underlyingError});
    }
    static AccessibilityError unknownAXError(AXError error) { return AccessibilityError(UnknownAXError{error}); }
    static AccessibilityError jsonEncodingFailed(std::exception_ptr error = nullptr) {
        return AccessibilityError(JsonEncodingFailed{std::move(error)});
    }
    static AccessibilityError jsonDecodingFailed(std::exception_ptr error = nullptr) {
        return AccessibilityError(JsonDecodingFailed{std::move(error)});
    }
    static AccessibilityError genericError(std::string details) {
        return AccessibilityError(GenericError{std::move(details)});
    }
    static AccessibilityError apiDisabled() { return AccessibilityError(ApiDisabled{}); }
    static AccessibilityError invalidElement() { return AccessibilityError(InvalidElement{}); }

    // The case's fixed text.
    std::string description() const override;
    // The same text; none for an empty one, which leaves the generic sentence.
    std::optional<std::string> errorDescription() const override;
    // The process exit status that reports this error.
    std::int32_t exitCode() const;
    // The case's position in declaration order, as the platform numbers enumeration errors.
    std::int64_t code() const override;

    PLATFORM_PAYLOAD_ACCESSORS(AccessibilityError, NotAuthorized, InvalidCommand, MissingArgument, InvalidArgument,
                               AppNotFound, ElementNotFound, ObserverSetupFailed, TokenNotFound, AttributeUnsupported,
                               AttributeNotReadable, AttributeNotSettable, TypeMismatch, ValueParsingFailed,
                               ValueNotAXValue, ActionUnsupported, ActionFailed, UnknownAXError, JsonEncodingFailed,
                               JsonDecodingFailed, GenericError, ApiDisabled, InvalidElement)
};

} // namespace ulmark
