#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

// Status-returning forms of an element action and an "AXValue" write, for callers that report the
// platform's code instead of handling an error. Main actor only, like the element operations.
namespace ulmark::AXUtilities {

// 0 when the action was performed; the platform's code when it refused; -25200 for any other
// failure. Failures are logged at error level.
AXError performAXAction(std::string_view action, const Element& on);

struct SetValueResult {
    AXError error;
    std::optional<std::string> errorMessage;

    friend bool operator==(const SetValueResult&, const SetValueResult&) = default;
};

SetValueResult performSetValueAction(const Element& forElement,
                                     const std::optional<AttributeWriteValue>& valueToSet);

} // namespace ulmark::AXUtilities
