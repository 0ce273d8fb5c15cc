/*
 * Builds the log's text for an error, preferring the error's own words and otherwise adding domain
 * and code to the generic sentence.
 */
#include "Platform/Core/LoggedError.hpp"

namespace platform {

std::string loggedDescription(const Error& error) {
    if (auto text = error.errorDescription()) return *text;
    return genericErrorSentence(error.domain(), error.code()) + " (" + error.domain() + ", code " +
           std::to_string(error.code()) + ")";
}

std::string loggedDescriptionOf(const std::exception_ptr& error) {
    // No error gives an empty string.
    if (!error) return {};
    return visitError(error, [](const Error& e) { return loggedDescription(e); });
}

} // namespace platform
