/*
 * Builds and combines sets of characters whose members are stored by their exact bytes but looked
 * up by canonical equivalence. Two spellings of one character can therefore sit side by side in a
 * set, and `contains` and `remove` treat them as the same.
 */
#include "Ulmark/AccessibilityVocabulary/CustomCharacterSet.hpp"

#include <algorithm>
#include <iterator>

#include "Platform/Core/Text/Text.hpp"

namespace ulmark {

CustomCharacterSet CustomCharacterSet::charactersInString(std::string_view text) {
    CustomCharacterSet set;
    for (auto& character : platform::text::graphemeClusters(text))
        set.characters.insert(std::move(character));
    return set;
}

const CustomCharacterSet& CustomCharacterSet::whitespacesAndNewlines() {
    // Allocated once and not freed, so the returned reference stays valid during exit.
    static const auto* set = new CustomCharacterSet{{" ", "\t", "\n", "\r"}};
    return *set;
}

const CustomCharacterSet& CustomCharacterSet::decimalDigits() {
    static const auto* set = new CustomCharacterSet(charactersInString("0123456789"));
    return *set;
}

CustomCharacterSet CustomCharacterSet::punctuationAndSymbols() { return charactersInString(".,:;?!()[]{}-_=+"); }

bool CustomCharacterSet::contains(const std::string& character) const {
    // The exact lookup is quick and settles the usual case. Otherwise the members are scanned, so
    // that "e" with a combining accent finds a stored precomposed "é".
    if (characters.count(character) != 0)
        return true;
    return std::any_of(characters.begin(), characters.end(), [&](const std::string& member) {
        return platform::text::canonicallyEquals(member, character);
    });
}

void CustomCharacterSet::add(const CustomCharacterSet& other) {
    // Merging compares bytes, so an equivalent spelling is added as a further member.
    characters.insert(other.characters.begin(), other.characters.end());
}

CustomCharacterSet CustomCharacterSet::adding(const CustomCharacterSet& other) const {
    CustomCharacterSet result = *this;
    result.add(other);
    return result;
}

void CustomCharacterSet::remove(const CustomCharacterSet& other) {
    std::erase_if(characters, [&](const std::string& member) { return other.contains(member); });
}

CustomCharacterSet CustomCharacterSet::removing(const CustomCharacterSet& other) const {
    CustomCharacterSet result = *this;
    result.remove(other);
    return result;
}

} // namespace ulmark
