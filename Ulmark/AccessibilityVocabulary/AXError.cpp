#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

#include <array>
#include <string_view>

#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace ulmark {

namespace {

struct CodeText {
    AXError code;
    std::string_view name;
    std::string_view description;
};

constexpr std::array kCodeTexts{
    CodeText{AXError::success, "success", "No error (success)"},
    CodeText{AXError::failure, "failure", "Operation failed"},
    CodeText{AXError::illegalArgument, "illegalArgument", "Illegal argument"},
    CodeText{AXError::invalidUIElement, "invalidUIElement", "Invalid UI element"},
    CodeText{AXError::invalidUIElementObserver, "invalidUIElementObserver", "Invalid UI element observer"},
    CodeText{AXError::cannotComplete, "cannotComplete", "Cannot complete operation"},
    CodeText{AXError::attributeUnsupported, "attributeUnsupported", "Attribute is not supported"},
    CodeText{AXError::actionUnsupported, "actionUnsupported", "Action is not supported"},
    CodeText{AXError::notificationUnsupported, "notificationUnsupported", "Notification is not supported"},
    CodeText{AXError::notImplemented, "notImplemented", "Not implemented"},
    CodeText{AXError::notificationAlreadyRegistered, "notificationAlreadyRegistered",
             "Notification is already registered"},
    CodeText{AXError::notificationNotRegistered, "notificationNotRegistered", "Notification is not registered"},
    CodeText{AXError::apiDisabled, "apiDisabled", "Accessibility API is disabled"},
    CodeText{AXError::noValue, "noValue", "No value available"},
    CodeText{AXError::parameterizedAttributeUnsupported, "parameterizedAttributeUnsupported",
             "Parameterized attribute is not supported"},
    CodeText{AXError::notEnoughPrecision, "notEnoughPrecision", "Not enough precision"},
};

const CodeText* findCode(AXError error) {
    for (const CodeText& entry : kCodeTexts) {
        if (entry.code == error) return &entry;
    }
    return nullptr;
}

std::string decimal(AXError error) { return std::to_string(static_cast<std::int32_t>(error)); }

} // namespace

std::string stringValue(AXError error) {
    if (const CodeText* entry = findCode(error)) return std::string(entry->name);
    return "unknownError (" + decimal(error) + ")";
}

std::string localizedDescription(AXError error) {
    if (const CodeText* entry = findCode(error)) return std::string(entry->description);
    return "Unknown AXError: " + decimal(error);
}

std::string answerDescription(AXError error) {
    return "AX error " + decimal(error) + " (" + localizedDescription(error) + ")";
}

void throwIfError(AXError error) {
    if (error != AXError::success) throw AccessibilitySystemError(error);
}

} // namespace ulmark
