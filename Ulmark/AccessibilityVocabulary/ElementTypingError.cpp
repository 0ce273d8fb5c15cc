/*
 * Supplies the text for an error case, with an empty result for values outside the enumeration.
 */
#include "Ulmark/AccessibilityVocabulary/ElementTypingError.hpp"

namespace ulmark {

std::optional<std::string> ElementTypingError::errorDescription() const {
    switch (case_) {
    case Case::focusFailed: return "Failed to focus element before typing";
    }
    return std::nullopt;
}

} // namespace ulmark
