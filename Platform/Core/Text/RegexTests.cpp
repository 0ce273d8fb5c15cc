#include "Platform/Core/Text/Regex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::text {
namespace {

TEST(TextRegexSearch, SearchesUnanchoredWithDefaultFlags) {
    struct Case {
        std::string pattern;
        std::string text;
        RegexSearchResult result;
    };
    const std::vector<Case> cases = {
        {"^AX.*Button$", "AXPopUpButton", RegexSearchResult::found},
        {"Button", "AXPopUpButton", RegexSearchResult::found},
        {"button", "AXPopUpButton", RegexSearchResult::notFound},
        {"^Pop", "AXPopUpButton", RegexSearchResult::notFound},
        {"\\d+", "row 12", RegexSearchResult::found},
        // The text is searched as UTF-16: one character outside the basic plane is two units.
        {"^.$", "\xF0\x9F\x98\x80", RegexSearchResult::found},
        {"caf\xC3\xA9", "un caf\xC3\xA9", RegexSearchResult::found},
        {"[", "anything", RegexSearchResult::invalidPattern},
        {"(a", "a", RegexSearchResult::invalidPattern},
        {"a{2,1}", "aa", RegexSearchResult::invalidPattern},
        // ICU compiles no empty pattern.
        {"", "anything", RegexSearchResult::invalidPattern},
    };
    for (const auto& c : cases)
        EXPECT_EQ(regexSearch(c.pattern, c.text), c.result) << c.pattern << " / " << c.text;
}

TEST(TextRegexSearch, CatastrophicBacktrackingEndsAtTheWorkLimit) {
    const std::string text = std::string(40, 'a') + "b";
    EXPECT_EQ(regexSearch("(a+)+$", text), RegexSearchResult::limitReached);
    // The same pattern on a text it matches at once is unaffected.
    EXPECT_EQ(regexSearch("(a+)+$", std::string(40, 'a')), RegexSearchResult::found);
}

TEST(TextRegexSearch, DeepBacktrackingIsBoundedToo) {
    // Every character leaves a backtracking point behind: the stack limit ends this search.
    const std::string text(2 * 1024 * 1024, 'a');
    EXPECT_EQ(regexSearch("(?:a|b)*c", text), RegexSearchResult::limitReached);
}

} // namespace
} // namespace platform::text
