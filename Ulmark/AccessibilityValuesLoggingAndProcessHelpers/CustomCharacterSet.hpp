#pragma once

#include <set>
#include <string>

namespace ulmark {

// A set of user-perceived characters (grapheme clusters), each held as its UTF-8 text.
struct CustomCharacterSet {
    std::set<std::string> characters;

    // Membership under the platform's character equality (canonical equivalence).
    bool contains(const std::string& character) const;

    friend bool operator==(const CustomCharacterSet&, const CustomCharacterSet&) = default;
};

} // namespace ulmark
