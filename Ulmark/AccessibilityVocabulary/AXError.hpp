#pragma once

#include <cstdint>
#include <string>

namespace ulmark {

// The platform's accessibility result code. The named codes are the ones the platform
// documents; any other 32-bit value may still arrive from it and is carried unchanged.
enum class AXError : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
    parameterizedAttributeUnsupported = -25213,
    notEnoughPrecision = -25214,
};

// The code's short name ("noValue"); "unknownError (<code>)" for a code outside the table.
std::string stringValue(AXError error);

// The code's description ("No value available"); "Unknown AXError: <code>" outside the table.
std::string localizedDescription(AXError error);

// The code as an application's answer is told: "AX error -25205 (Attribute is not supported)".
std::string answerDescription(AXError error);

// Returns for success and throws AccessibilitySystemError carrying the code otherwise.
void throwIfError(AXError error);

} // namespace ulmark
