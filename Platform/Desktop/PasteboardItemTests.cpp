#include <gtest/gtest.h>

#include "Platform/Desktop/PasteboardItem.hpp"

namespace {

using platform::Bytes;
using platform::pasteboard::PasteboardItem;

TEST(PasteboardItemTests, RepresentationsKeepTheirOrderAndAWriteReplacesInPlace) {
    PasteboardItem item;
    item.setString("one", "public.utf8-plain-text");
    item.setData(Bytes{0x89, 0x50}, "public.png");
    item.setString("two", "public.utf8-plain-text");
    EXPECT_EQ(item.types(), (std::vector<std::string>{"public.utf8-plain-text", "public.png"}));
    EXPECT_EQ(item.string("public.utf8-plain-text"), "two");
    EXPECT_EQ(item.data("public.png"), (Bytes{0x89, 0x50}));
    EXPECT_EQ(item.data("public.tiff"), std::nullopt);
    // Bytes that are not UTF-8 are data but not text.
    EXPECT_EQ(item.string("public.png"), std::nullopt);
}

TEST(PasteboardItemTests, OnlyWellFormedUtf8ReadsAsText) {
    struct Case {
        Bytes bytes;
        bool valid;
    };
    const Case cases[] = {
        {{}, true},
        {{'a', 'b', 'c'}, true},
        {{0xC3, 0xA9}, true},              // é
        {{0xE2, 0x82, 0xAC}, true},        // €
        {{0xF0, 0x9F, 0x98, 0x80}, true},  // U+1F600
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},  // U+10FFFF
        {{0xC0, 0x80}, false},             // overlong NUL
        {{0xE0, 0x9F, 0xBF}, false},       // overlong three-byte form
        {{0xF0, 0x8F, 0xBF, 0xBF}, false}, // overlong four-byte form
        {{0xED, 0xA0, 0x80}, false},       // a surrogate
        {{0xF4, 0x90, 0x80, 0x80}, false}, // above U+10FFFF
        {{0xE2, 0x82}, false},             // cut short
        {{0x80}, false},                   // a stray continuation byte
        {{0xC3, 0x28}, false},             // a lead byte without its continuation
        {{0xFF}, false},
    };
    for (const Case& c : cases) {
        PasteboardItem item;
        item.setData(c.bytes, "public.utf8-plain-text");
        EXPECT_EQ(item.string("public.utf8-plain-text").has_value(), c.valid)
            << ::testing::PrintToString(c.bytes);
    }
}

} // namespace
