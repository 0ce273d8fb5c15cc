#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Ulmark/AccessibilityVocabulary/CustomCharacterSet.hpp"

namespace ulmark {

// Walks one text character by character, where a character is a user-perceived character
// (grapheme cluster), so positions never split a letter from its combining marks.
class Scanner {
public:
    // How `scan(character:options:)` compares; without options characters match when they are
    // canonically equivalent.
    struct CompareOptions {
        bool caseInsensitive = false;
    };

    explicit Scanner(std::string string);

    const std::string& string() const { return string_; }
    // The current position, counted in characters from the start.
    std::int64_t location() const { return location_; }
    bool isAtEnd() const;

    // The run of characters from the current position that are all in `set`; nothing (and no
    // move) when the first one is not, the set is empty or the text is used up.
    std::optional<std::string> scanCharacters(const CustomCharacterSet& set);
    // The current character when it matches `character`, which is then consumed.
    std::optional<std::string> scan(const std::string& character, CompareOptions options);
    std::optional<std::string> scan(const std::string& character) { return scan(character, CompareOptions()); }
    // A decimal real number with optional sign, fraction and exponent after optional white
    // space. On failure the white space stays consumed and nothing else does.
    std::optional<double> scanDouble();
    // A decimal integer with optional sign after optional white space, within the signed 64-bit
    // range. On failure nothing is consumed, the white space included.
    std::optional<std::int64_t> scanInteger();

private:
    std::string text(std::int64_t from, std::int64_t to) const;

    std::string string_;
    std::vector<std::string> characters_;
    std::int64_t location_ = 0;
};

} // namespace ulmark
