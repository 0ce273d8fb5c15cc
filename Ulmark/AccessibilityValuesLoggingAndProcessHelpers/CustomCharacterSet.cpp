#include "Ulmark/AccessibilityValuesLoggingAndProcessHelpers/CustomCharacterSet.hpp"

#include <algorithm>

#include "Platform/Core/Text/Text.hpp"

namespace ulmark {

bool CustomCharacterSet::contains(const std::string& character) const {
    if (characters.count(character) != 0)
        return true;
    return std::any_of(characters.begin(), characters.end(), [&](const std::string& member) {
        return platform::text::canonicallyEquals(member, character);
    });
}

} // namespace ulmark
