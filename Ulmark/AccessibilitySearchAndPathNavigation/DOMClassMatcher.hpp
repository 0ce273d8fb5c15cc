#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathHintComponent.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

namespace ulmark {

// One class-list match: the value read, how to compare and with what. Classes compare as they
// are, case-sensitively, except that contains and containsAny search the class text ignoring
// case under the process locale.
struct DOMClassMatcher {
    PlainValue value;
    JSONPathHintComponent::MatchType matchType;
    std::string expectedValue;
    std::string elementDescription;

    // A list of texts is the class list; one text is split at single spaces and also searched
    // whole; any other value matches nothing.
    bool evaluate() const;
    bool match(const std::vector<std::string>& array, const std::optional<std::string>& joinedString) const;
    void logResult(const std::vector<std::string>& array, const std::optional<std::string>& joinedString,
                   bool matchFound) const;
    void logRegexHint(bool isArray) const;
};

} // namespace ulmark
