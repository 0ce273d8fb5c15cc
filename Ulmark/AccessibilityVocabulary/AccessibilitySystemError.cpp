#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace ulmark {

std::optional<std::string> AccessibilitySystemError::errorDescription() const {
    return ulmark::localizedDescription(axError_);
}

} // namespace ulmark
