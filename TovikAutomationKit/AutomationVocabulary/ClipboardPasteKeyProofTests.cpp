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

// A receiver that changes what it pastes shows its key handled by the changed edit: the text around
// the selection as it was, the caret right after what came between, and that the payload's letters
// and digits in order, whatever became of their case, spaces, quotes and number format. Nothing
// else passes for it: the payload with more beside it, the letters changed, the text around it
// edited, the caret elsewhere, a payload without a letter or digit, or a selection that already
// held the payload so read.
TEST(ClipboardPasteKeyProofTest, APasteTheReceiverChangedShowsTheChangedEditAndNothingElseDoes) {
    using Shown = ClipboardPasteKeyProof::Shown;
    struct Row {
        std::string name;
        ClipboardPasteField before;
        std::string payload;
        ClipboardPasteField now;
        Shown shown;
    };
    const ClipboardPasteField caretAtEnd{"Hello world", 11, 0};
    const std::vector<Row> rows{
        {"as it is", caretAtEnd, " again", {"Hello world again", 17, 0}, Shown::theEdit},
        {"upper-cased", caretAtEnd, " again", {"Hello world AGAIN", 17, 0}, Shown::theChangedEdit},
        {"upper-cased with a letter that grows", {"", 0, 0}, "stra\u00DFe", {"STRASSE", 7, 0}, Shown::theChangedEdit},
        {"a number formatted", {"Total: ", 7, 0}, "1234567", {"Total: 1,234,567", 16, 0}, Shown::theChangedEdit},
        {"trimmed", caretAtEnd, "  again\n", {"Hello worldagain", 16, 0}, Shown::theChangedEdit},
        {"typographic quotes", {"", 0, 0}, "\"hi\"", {"\u201Chi\u201D", 4, 0}, Shown::theChangedEdit},
        {"over a selection, the text after it kept", {"Hello world!", 6, 5}, "there", {"Hello THERE!", 11, 0},
         Shown::theChangedEdit},
        {"the payload with more typed after it", caretAtEnd, " again", {"Hello world again!", 18, 0}, Shown::nothing},
        {"the payload with more typed before it", caretAtEnd, " again", {"Hello world! again", 18, 0}, Shown::nothing},
        {"other letters", caretAtEnd, " again", {"Hello world AGAINST", 19, 0}, Shown::nothing},
        {"a digit lost", {"", 0, 0}, "1234567", {"1,234,56", 8, 0}, Shown::nothing},
        {"the text before it edited", caretAtEnd, " again", {"Hi world AGAIN", 14, 0}, Shown::nothing},
        {"the text after the selection edited", {"Hello world!", 6, 5}, "there", {"Hello THERE?", 11, 0},
         Shown::nothing},
        {"the caret elsewhere", caretAtEnd, " again", {"Hello world AGAIN", 11, 0}, Shown::nothing},
        {"the change selected", caretAtEnd, " again", {"Hello world AGAIN", 11, 6}, Shown::nothing},
        {"a payload of spaces and punctuation only", caretAtEnd, " ...", {"Hello world\u2026", 12, 0}, Shown::nothing},
        {"a selection that already held the payload so read, its caret moved", {"Hello WORLD", 6, 5}, "world",
         {"Hello WORLD", 11, 0}, Shown::nothing},
        {"a selection that began with the payload so read, its rest deleted", {"Hello WORLD!!", 6, 7}, "world",
         {"Hello WORLD", 11, 0}, Shown::nothing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ClipboardPasteKeyProof> proof = ClipboardPasteKeyProof::make(row.before, row.payload);
        ASSERT_TRUE(proof.has_value());
        EXPECT_TRUE(proof->canShowTheKeyHandled());
        EXPECT_EQ(proof->shown(row.now), row.shown);
        EXPECT_EQ(proof->showsTheKeyHandled(row.now), row.shown != Shown::nothing);
    }
}

// An insert over a selection that begins with its text can never be proven, by any reading: the
// edit is a caret move or a deletion away. Over a selection that holds the text further on, at the
// caret, or one word by another, it can.
TEST(ClipboardPasteKeyProofTest, OnlyASelectionBeginningWithThePayloadLeavesNothingToProve) {
    struct Row {
        std::string name;
        ClipboardPasteField before;
        std::string payload;
        bool provable;
    };
    const std::vector<Row> rows{
        {"the whole field selected, its first word inserted", {"Hello world", 0, 11}, "Hello", false},
        {"a selected word inserted as itself", {"Hello world", 6, 5}, "world", false},
        {"the whole text inserted again", {"Hello world", 0, 11}, "Hello world", false},
        {"at the caret", {"Hello world", 11, 0}, "Hello", true},
        {"over a selection that holds the text further on", {"Hello world", 0, 11}, "world", true},
        {"a word by another", {"Hello world", 6, 5}, "there", true},
        {"a word by itself upper-cased", {"Hello world", 6, 5}, "WORLD", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ClipboardPasteKeyProof> proof = ClipboardPasteKeyProof::make(row.before, row.payload);
        ASSERT_TRUE(proof.has_value());
        EXPECT_EQ(proof->canShowTheKeyHandled(), row.provable);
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
