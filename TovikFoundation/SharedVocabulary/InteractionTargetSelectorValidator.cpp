#include "TovikFoundation/SharedVocabulary/InteractionTargetSelectorValidator.hpp"

namespace tovik {

void InteractionTargetSelectorValidator::validate(bool hasApplication, bool hasProcessIdentifier,
                                                  bool hasWindowID, bool hasWindowTitle,
                                                  bool hasWindowIndex) {
    if (hasApplication && hasProcessIdentifier) {
        throw InteractionTargetSelectorValidationError::applicationAndProcessIdentifier();
    }
    const int windowSelectors = int{hasWindowID} + int{hasWindowTitle} + int{hasWindowIndex};
    if (windowSelectors >= 2)
        throw InteractionTargetSelectorValidationError::multipleWindowSelectors();
    if ((hasWindowTitle || hasWindowIndex) && !hasApplication && !hasProcessIdentifier) {
        throw InteractionTargetSelectorValidationError::windowSelectorRequiresApplication();
    }
}

} // namespace tovik
