#pragma once

#include <set>
#include <string>
#include <string_view>

namespace ulmark {

// A set of user-perceived characters (grapheme clusters), each held as its UTF-8 text.
struct CustomCharacterSet {
    std::set<std::string> characters;

    // The characters of a text, each once.
    static CustomCharacterSet charactersInString(std::string_view text);
    // Space, tab, line feed and carriage return.
    static const CustomCharacterSet& whitespacesAndNewlines();
    // "0" to "9".
    static const CustomCharacterSet& decimalDigits();
    // The sixteen characters of ".,:;?!()[]{}-_=+".
    static CustomCharacterSet punctuationAndSymbols();

    // Membership under the platform's character equality (canonical equivalence).
    bool contains(const std::string& character) const;

    void add(const CustomCharacterSet& other);
    CustomCharacterSet adding(const CustomCharacterSet& other) const;
    // Removes the characters `other` holds, canonically equivalent forms included.
    void remove(const CustomCharacterSet& other);
    CustomCharacterSet removing(const CustomCharacterSet& other) const;

    friend bool operator==(const CustomCharacterSet&, const CustomCharacterSet&) = default;
};

} // namespace ulmark
