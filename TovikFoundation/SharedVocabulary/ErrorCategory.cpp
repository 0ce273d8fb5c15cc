/*
 * Maps an error category to its default advice and to whether it counts as recoverable. Both
 * switches name every category and have no default branch, so compilers that check enum switches
 * can report a category added later.
 */
#include "TovikFoundation/SharedVocabulary/ErrorCategory.hpp"

namespace tovik {

std::optional<std::string> defaultSuggestedAction(ErrorCategory category) {
    switch (category) {
    case ErrorCategory::permissions:
        return "Please grant the required permissions in System Settings";
    case ErrorCategory::configuration:
        return "Please check your configuration settings";
    // Advice and recoverability are independent: this category has a suggestion, yet
    // isRecoverableCategory returns false for it.
    case ErrorCategory::ai:
        return "Please verify your API key and model settings";
    case ErrorCategory::network:
        return "Please check your internet connection and try again";
    case ErrorCategory::automation:
    case ErrorCategory::io:
    case ErrorCategory::session:
    case ErrorCategory::validation:
    case ErrorCategory::unknown:
        return std::nullopt;
    }
    // Reached just for a value outside the listed enumerators, for example one made by a cast.
    return std::nullopt;
}

bool isRecoverableCategory(ErrorCategory category) {
    switch (category) {
    case ErrorCategory::permissions:
    case ErrorCategory::configuration:
    case ErrorCategory::network:
        return true;
    case ErrorCategory::automation:
    case ErrorCategory::ai:
    case ErrorCategory::io:
    case ErrorCategory::session:
    case ErrorCategory::validation:
    case ErrorCategory::unknown:
        return false;
    }
    return false;
}

} // namespace tovik
