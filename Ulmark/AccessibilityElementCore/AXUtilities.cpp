/*
 * Wraps an element's throwing action and value write so that callers get a status code back. Both
 * functions sort failures in two: an AccessibilitySystemError passes on the platform's own code,
 * and anything else becomes AXError::failure. The value write also returns the message it logged,
 * word for word.
 */
#include "Ulmark/AccessibilityElementCore/AXUtilities.hpp"

#include <exception>

#include "Platform/Core/Error.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace ulmark::AXUtilities {

namespace {

// The enumerator's number as text, for example -25206 for actionUnsupported.
std::string codeText(AXError error) {
    return std::to_string(static_cast<std::int32_t>(error));
}

} // namespace

AXError performAXAction(std::string_view action, const Element& on) {
    try {
        on.performAction(action);
        return AXError::success;
    } catch (const AccessibilitySystemError& error) {
        axErrorLog("AXUtilities: Action '" + std::string(action) + "' failed: " +
                   error.localizedDescription() + " (AXError " + codeText(error.axError()) + ")");
        return error.axError();
    } catch (...) {
        axErrorLog("AXUtilities: Action '" + std::string(action) +
                   "' failed with an unexpected error: " + platform::descriptionOf(std::current_exception()));
        return AXError::failure;
    }
}

SetValueResult performSetValueAction(const Element& forElement,
                                     const std::optional<AttributeWriteValue>& valueToSet) {
    // Turned away before the element is touched, so a missing value never reaches the application.
    if (!valueToSet) {
        std::string message = "AXUtilities: AXValue requires a non-nil value.";
        axErrorLog(message);
        return {AXError::illegalArgument, std::move(message)};
    }
    try {
        forElement.setAttributeValue(*valueToSet, "AXValue");
        return {AXError::success, std::nullopt};
    } catch (const AccessibilitySystemError& error) {
        std::string message = "AXUtilities: Failed to set AXValue: " + error.localizedDescription() +
                              " (AXError " + codeText(error.axError()) + ").";
        // Logged before the move below, after which the content of `message` is unspecified.
        axErrorLog(message);
        return {error.axError(), std::move(message)};
    } catch (...) {
        // An error of another kind has no platform code to show, so the text ends with its
        // description.
        std::string message = "AXUtilities: Failed to set AXValue: " +
                              platform::localizedDescriptionOf(std::current_exception());
        axErrorLog(message);
        return {AXError::failure, std::move(message)};
    }
}

} // namespace ulmark::AXUtilities
