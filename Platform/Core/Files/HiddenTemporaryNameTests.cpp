/*
 * Checks that the maker and the recogniser of hidden temporary names agree. The first table feeds
 * each made name back with the same leaf and limit; the second offers handwritten near misses that
 * must be refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Files/Rename.hpp"

namespace platform::fs {
namespace {

// Every name the hidden temporary of a leaf is given, cut or not, is told as one of that leaf's,
// and nothing else is: a cleaner of abandoned temporaries removes exactly those.
TEST(HiddenTemporaryName, IsTheShapeTheNamesAreGivenAndNothingElse) {
    // The leaf is 1 + 84 * 3 = 253 bytes. Two dots and 16 digits take 18 of the 255 allowed,
    // leaving 237, which would end two bytes into the 79th character; a cut between characters
    // keeps 1 + 78 * 3 = 235.
    std::string euro = "b";
    for (int i = 0; i < 84; ++i)
        euro += "\xE2\x82\xAC";
    const struct {
        const char* name;
        std::string leaf;
        std::int64_t nameMax;
    } given[] = {
        {"a short leaf", "shot.png", 255},
        {"a leaf cut to fit", std::string(250, 'x'), 255},
        {"a leaf cut short by its path", "shot.png", 22},
        {"a cut before a three-byte character", euro, 255},
        {"an empty leaf", "", 18},
    };
    for (const auto& c : given) {
        SCOPED_TRACE(c.name);
        const std::string made = hiddenTemporaryName(c.leaf, c.nameMax);
        EXPECT_TRUE(isHiddenTemporaryName(made, c.leaf, c.nameMax)) << made;
    }

    // Sixteen lower-case digits form a valid ending, so each candidate using them is refused for
    // its other parts or its limit. The last one is 18 bytes long against a limit of 17, while the
    // empty leaf above just fits into 18.
    const std::string digits = "0123456789abcdef";
    const struct {
        const char* name;
        std::string candidate;
        std::string leaf;
        std::int64_t nameMax;
    } refused[] = {
        {"upper-case digits", ".shot.png.0123456789ABCDEF", "shot.png", 255},
        {"a digit short", ".shot.png.0123456789abcde", "shot.png", 255},
        {"a digit over", ".shot.png.0123456789abcdef0", "shot.png", 255},
        {"not a digit", ".shot.png.0123456789abcdeg", "shot.png", 255},
        {"another leaf", ".other.png." + digits, "shot.png", 255},
        {"a longer leaf", ".shot.png.bak." + digits, "shot.png", 255},
        {"no leading dot", "xshot.png." + digits, "shot.png", 255},
        {"no dot before the digits", ".shot.pngx" + digits, "shot.png", 255},
        {"the leaf itself", "shot.png", "shot.png", 255},
        {"the whole leaf where it is cut", "." + std::string(250, 'x') + "." + digits, std::string(250, 'x'), 255},
        {"a cut that is not the one given", ".shot.pn." + digits, "shot.png", 255},
        {"a limit too small for any", ".." + digits, "", 17},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(isHiddenTemporaryName(c.candidate, c.leaf, c.nameMax));
    }
}

} // namespace
} // namespace platform::fs
