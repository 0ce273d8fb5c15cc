#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

namespace ulmark {

// The commonly shown facts about one element, filled in piece by piece.
struct ElementDetails {
    std::optional<std::string> title;
    std::optional<std::string> role;
    std::optional<std::string> roleDescription;
    std::optional<PlainValue> value;
    std::optional<PlainValue> help;
    bool isIgnored = false;
    std::optional<std::vector<std::string>> actions;
    bool isClickable = false;
    std::optional<std::string> computedName;
};

} // namespace ulmark
