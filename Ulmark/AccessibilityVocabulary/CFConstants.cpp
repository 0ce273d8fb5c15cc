/*
 * Makes each shared platform object on first use, in a function-local static that the language
 * initialises once even when threads race.
 */
#include "Ulmark/AccessibilityVocabulary/CFConstants.hpp"

namespace ulmark {

// The constants below are never destroyed: detached accessibility workers may use them at exit.

const std::optional<platform::Value>& CFConstants::cfBooleanTrue() {
    static const auto* value = new std::optional<platform::Value>(platform::Value::boolean(true));
    return *value;
}

const std::optional<platform::Value>& CFConstants::cfBooleanFalse() {
    static const auto* value = new std::optional<platform::Value>(platform::Value::boolean(false));
    return *value;
}

const std::optional<platform::Value>& CFConstants::cfNull() {
    static const auto* value = new std::optional<platform::Value>(platform::Value::null());
    return *value;
}

bool CFConstants::boolValue(const platform::Value& boolean) {
    // A value that holds no boolean reads as false, so false does not prove a boolean was given.
    return boolean.boolValue().value_or(false);
}

platform::Value CFConstants::cfBoolean(bool value) {
    // Both optionals are built engaged, so dereferencing needs no check.
    return value ? *cfBooleanTrue() : *cfBooleanFalse();
}

} // namespace ulmark
