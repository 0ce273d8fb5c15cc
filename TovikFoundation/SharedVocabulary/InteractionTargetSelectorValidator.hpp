#pragma once

#include "TovikFoundation/SharedVocabulary/InteractionTargetSelectorValidationError.hpp"

namespace tovik {

// The selector grammar on presence flags alone: an application and a process identifier
// exclude each other, at most one window selector is given, and a window title or index
// needs an owner (a window id alone names its window globally).
class InteractionTargetSelectorValidator {
public:
    InteractionTargetSelectorValidator() = delete;

    // Throws InteractionTargetSelectorValidationError for the first rule broken.
    static void validate(bool hasApplication, bool hasProcessIdentifier, bool hasWindowID,
                         bool hasWindowTitle, bool hasWindowIndex);
};

} // namespace tovik
