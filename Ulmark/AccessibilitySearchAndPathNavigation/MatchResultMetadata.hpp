#pragma once

#include <string>

#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathHintComponent.hpp"

namespace ulmark {

// What one comparison logs: the texts as they were passed in (before any case folding), how they
// were compared and the verdict.
struct MatchResultMetadata {
    std::string actual;
    std::string expected;
    JSONPathHintComponent::MatchType matchType;
    bool caseSensitive;
    bool result;
};

} // namespace ulmark
