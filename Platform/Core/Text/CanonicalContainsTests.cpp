#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Text/Text.hpp"

namespace platform::text {
namespace {

const std::string eAcuteNFC = "\xC3\xA9";   // U+00E9
const std::string eAcuteNFD = "e\xCC\x81";  // e + U+0301
// q with dot below and dot above, the marks written in both orders (canonically the same).
const std::string qDots = "q\xCC\xA3\xCC\x87";
const std::string qDotsSwapped = "q\xCC\x87\xCC\xA3";
const std::string family =  // man ZWJ woman ZWJ girl
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string man = "\xF0\x9F\x91\xA8";

TEST(TextCanonicalContains, FindsCanonicallyEquivalentRunsOfWholeCharacters) {
    struct Case {
        std::string text;
        std::string other;
        bool found;
    };
    const std::vector<Case> cases = {
        {"Save As", "e A", true},
        {"Save As", "save", false},  // case matters
        {"caf" + eAcuteNFC + " bar", "caf" + eAcuteNFD, true},
        {"caf" + eAcuteNFD + " bar", "caf" + eAcuteNFC, true},
        {"caf" + eAcuteNFD, eAcuteNFC, true},
        // A base letter is not found apart from the mark that belongs to it.
        {"caf" + eAcuteNFD, "cafe", false},
        {"caf" + eAcuteNFC, "cafe", false},
        {qDots, qDotsSwapped, true},
        {family, man, false},
        {family, family, true},
        {"", "a", false},
        {"abc", "", false},
        {"", "", false},
        // A refused first hit does not end the search.
        {eAcuteNFD + " e", "e", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonicallyContains(c.text, c.other), c.found) << c.text << " / " << c.other;
}

} // namespace
} // namespace platform::text
