#include "TovikAutomationKit/AutomationVocabulary/ClipboardPasteKeyProof.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovik::automation {
namespace {

// What a field shows after a paste key proves of the key: only exactly the edit it makes, and
// nothing where the payload showed there before the key.
TEST(ClipboardPasteKeyProofTest, OnlyTheExactEditOfThePasteProvesItsKeyHandled) {
    struct Row {
        std::string name;
        ClipboardPasteField before;
        std::string payload;
        std::optional<ClipboardPasteField> now;
        bool handled;
    };
    const ClipboardPasteField caretAtEnd{"Hello world", 11, 0};
    const std::vector<Row> rows{
        {"the payload at the caret, the caret after it", caretAtEnd, " again", ClipboardPasteField{"Hello world again", 17, 0},
         true},
        {"the payload over the selection", {"Hello world", 6, 5}, "there", ClipboardPasteField{"Hello there", 11, 0}, true},
        {"the payload, then typing after it", caretAtEnd, " again", ClipboardPasteField{"Hello world again!", 18, 0},
         false},
        {"the payload with the caret elsewhere", caretAtEnd, " again", ClipboardPasteField{"Hello world again", 11, 0},
         false},
        {"the payload selected", caretAtEnd, " again", ClipboardPasteField{"Hello world again", 11, 6}, false},
        {"a write that begins with a one-character payload", {"", 0, 0}, "H",
         ClipboardPasteField{"Hello world! said the user", 26, 0}, false},
        {"a one-character payload alone", {"", 0, 0}, "H", ClipboardPasteField{"H", 1, 0}, true},
        {"the field as it was", caretAtEnd, " again", caretAtEnd, false},
        {"nothing read", caretAtEnd, " again", std::nullopt, false},
        {"a selection equal to the payload, the caret moved to its end", {"Hello world again", 11, 6}, " again",
         ClipboardPasteField{"Hello world again", 17, 0}, false},
        {"a selection that begins with the payload, the rest deleted", {"Hello world again!", 11, 7}, " again",
         ClipboardPasteField{"Hello world again", 17, 0}, false},
        {"wide characters counted in UTF-16 units", {"\xF0\x9F\x98\x80", 2, 0}, "\xC3\xA9",
         ClipboardPasteField{"\xF0\x9F\x98\x80\xC3\xA9", 3, 0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ClipboardPasteKeyProof> proof = ClipboardPasteKeyProof::make(row.before, row.payload);
        ASSERT_TRUE(proof.has_value());
        EXPECT_EQ(proof->showsTheKeyHandled(row.now), row.handled);
    }
}

TEST(ClipboardPasteKeyProofTest, TheEditIsTheSelectionReplacedAndASelectionInsideACharacterHasNone) {
    const auto proof = ClipboardPasteKeyProof::make({"Hello world", 6, 5}, "there");
    ASSERT_TRUE(proof.has_value());
    EXPECT_EQ(proof->expectedText(), "Hello there");
    EXPECT_EQ(proof->expectedCaret(), 11);
    // Inside the surrogate pair of one emoji, or past the end.
    EXPECT_FALSE(ClipboardPasteKeyProof::make({"\xF0\x9F\x98\x80", 1, 0}, "a").has_value());
    EXPECT_FALSE(ClipboardPasteKeyProof::make({"ab", 1, 5}, "a").has_value());
    EXPECT_FALSE(ClipboardPasteKeyProof::make({"ab", -1, 0}, "a").has_value());
}

} // namespace
} // namespace tovik::automation
