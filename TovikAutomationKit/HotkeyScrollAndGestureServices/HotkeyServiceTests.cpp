/*
 * Checks how hot-key text becomes a chord: parsedKeys splits a text and makes its names canonical,
 * then the Chord constructor picks the primary key, its key code and the modifier flags, or throws
 * an invalidInput whose message is compared word for word. Further cases hold the alias and
 * key-code tables to fixed sizes and to the shared chord vocabulary, so a row added to one of them
 * fails here until the counts change too. The cases share no fixture and can run in any order.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikFoundation/SharedVocabulary/KeyboardChord.hpp"
#include "TovikFoundation/SharedVocabulary/KeyboardPrimaryKeyAliases.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Chord = HotkeyService::HotkeyChord;
using Keys = std::vector<std::string>;

// The `invalidInput` message `run` throws; records a failure for any other outcome.
std::string invalidInputMessage(const std::function<void()>& run) {
    // Only TovikError is caught, so an exception of another type leaves the helper and fails the
    // calling test. The failure paths record a non-fatal failure and return an empty text, which
    // lets the remaining rows of a table still run.
    try {
        run();
    } catch (const TovikError& error) {
        if (const auto* invalid = error.as<TovikError::InvalidInput>())
            return invalid->message;
        ADD_FAILURE() << "other error: " << error.localizedDescription();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

TEST(HotkeyServiceTest, ChordTextsParseAndBuildTheirChords) {
    struct Row {
        std::string text;
        Keys keys;
        std::uint16_t keyCode;
        // The modifiers' bits combined: 0x40000 for ctrl and 0x800000 for fn give 0x840000 for
        // ctrl+fn+F12. A repeated modifier stays in the key list but sets its bit once, so
        // cmd+cmd+Backspace gives 0x100000.
        std::uint64_t flags;
    };
    const std::vector<Row> rows{
        {"Cmd+Shift+T", {"cmd", "shift", "t"}, 17, 0x120000},
        {"cmd shift t", {"cmd", "shift", "t"}, 17, 0x120000},
        {"cmd,shift,t", {"cmd", "shift", "t"}, 17, 0x120000},
        {"  cmd + shift + t  ", {"cmd", "shift", "t"}, 17, 0x120000},
        {"cmd\n\u00A0shift\u2003t", {"cmd", "shift", "t"}, 17, 0x120000},
        {"command+option+esc", {"cmd", "alt", "escape"}, 53, 0x180000},
        {"ctrl+fn+F12", {"ctrl", "fn", "f12"}, 111, 0x840000},
        {"cmd+cmd+Backspace", {"cmd", "cmd", "delete"}, 51, 0x100000},
        {"control+[", {"ctrl", "leftbracket"}, 33, 0x40000},
        {"meta+`", {"cmd", "grave"}, 50, 0x100000},
        {"cmd+\\", {"cmd", "backslash"}, 42, 0x100000},
        {"win+page_down", {"cmd", "pagedown"}, 121, 0x100000},
        {"clear", {"clear"}, 71, 0},
        {"help", {"help"}, 114, 0},
        {"comma", {"comma"}, 43, 0},
        {"shift+0", {"shift", "0"}, 29, 0x20000},
        {"Function+Arrow_Up", {"fn", "up"}, 126, 0x800000},
        {"opt+forward_delete", {"alt", "forwarddelete"}, 117, 0x80000},
        {"cmdorctrl+F3", {"cmd", "f3"}, 99, 0x100000},
        {"windows+Spacebar", {"cmd", "space"}, 49, 0x100000},
        {"ctrl+caps_lock", {"ctrl", "capslock"}, 57, 0x40000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Keys keys = HotkeyService::parsedKeys(row.text);
        EXPECT_EQ(keys, row.keys);
        const Chord chord(keys);
        // This relies on every row listing its primary key last.
        EXPECT_EQ(chord.primaryKey, row.keys.back());
        EXPECT_EQ(chord.keyCode, row.keyCode);
        EXPECT_EQ(chord.modifierFlags.rawValue(), row.flags);
    }
}

TEST(HotkeyServiceTest, TablesHoldEveryNameOnce) {
    EXPECT_EQ(HotkeyService::HotkeyKey::aliases().size(), 36U);
    EXPECT_EQ(HotkeyService::HotkeyPrimaryKey::keyCodes().size(), 76U);
    for (const auto& [alias, canonical] : HotkeyService::HotkeyKey::aliases()) {
        // An alias must lead straight to a modifier or to a name that has a key code; a misspelt
        // canonical name fails here with its alias printed.
        const bool modifier = canonical == "cmd" || canonical == "shift" || canonical == "alt" ||
                              canonical == "ctrl" || canonical == "fn";
        EXPECT_TRUE(modifier || HotkeyService::HotkeyPrimaryKey::keyCodes().contains(canonical)) << alias;
    }
}

// The primary keys' other names are the chord vocabulary's own table: the hot-key parser and the
// client's chord read every one of them as the same key. Only the modifiers' names differ.
TEST(HotkeyServiceTest, PrimaryKeyAliasesAreTheOnesTheChordVocabularyReads) {
    const auto& shared = keyboardPrimaryKeyAliases();
    EXPECT_EQ(shared.size(), 26U);
    std::size_t modifierRows = 0;
    for (const auto& [alias, canonical] : HotkeyService::HotkeyKey::aliases()) {
        const auto row = shared.find(alias);
        if (row == shared.end()) {
            ++modifierRows;
            EXPECT_THROW((void)KeyboardChord(alias), KeyboardChordError) << alias;
            continue;
        }
        SCOPED_TRACE(alias);
        EXPECT_EQ(canonical, row->second);
        // Element by element, since "," is a separator of a chord text.
        EXPECT_EQ(Chord(Keys{alias}).primaryKey, canonical);
        EXPECT_EQ(KeyboardChord(alias).keys(), Keys{canonical});
    }
    // Of the 36 aliases 10 are outside the shared table, so 26 were found in it, which is its
    // whole size: neither table holds a primary-key alias that the other lacks.
    EXPECT_EQ(modifierRows, 10U);
}

TEST(HotkeyServiceTest, RefusalsNameTheInputOrTheTwoPrimaryKeys) {
    struct Row {
        std::string text;
        std::string message;
    };
    // Separators leave no empty key behind, so cmd++ parses to cmd alone and is refused for want
    // of a primary key. Messages use canonical names, and where two primary keys clash they name
    // just those two: cmd+Enter+Tab reports return+tab.
    const std::vector<Row> rows{
        {"cmd++", "Invalid hotkey: cmd"},
        {"+,+", "Hotkey string is empty"},
        {"", "Hotkey string is empty"},
        {" \n ", "Hotkey string is empty"},
        {"cmd+shift", "Invalid hotkey: cmd+shift"},
        {"cmd+foo", "Invalid hotkey: cmd+foo"},
        {"Cmd+Foo", "Invalid hotkey: cmd+foo"},
        {"a+b", "Invalid hotkey: a+b"},
        {"cmd+Enter+Tab", "Invalid hotkey: return+tab"},
        {"f13", "Invalid hotkey: f13"},
        {"cmd+ctrl", "Invalid hotkey: cmd+ctrl"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(invalidInputMessage([&] { (void)Chord(HotkeyService::parsedKeys(row.text)); }),
                  row.message);
    }
    // The chord joins the elements exactly as it received them.
    EXPECT_EQ(invalidInputMessage([] { (void)Chord(Keys{" Cmd ", "Foo"}); }), "Invalid hotkey:  Cmd +Foo");
    // The chord's own message has nothing after the colon here, so the wording about an empty
    // string in the rows above comes from parsedKeys.
    EXPECT_EQ(invalidInputMessage([] { (void)Chord(Keys{}); }), "Invalid hotkey: ");
}

TEST(HotkeyServiceTest, ChordNormalisesAnUnparsedList) {
    // As one element, "cmd+ctrl" is the alias row: Command alone.
    const Chord chord(Keys{"cmd+ctrl", " V "});
    // The constructor trims and lowercases each element itself, so " V " becomes v.
    EXPECT_EQ(chord.primaryKey, "v");
    EXPECT_EQ(chord.keyCode, 9);
    EXPECT_EQ(chord.modifierFlags, platform::cg::EventFlags::command());
    // The same characters given as text are split at the plus sign into two modifiers, so parsing
    // first and building directly give different results.
    EXPECT_EQ(HotkeyService::parsedKeys("cmd+ctrl"), (Keys{"cmd", "ctrl"}));
}

TEST(HotkeyServiceTest, ShortcutTestsWantCommandAloneWithTheirKey) {
    for (const std::string text : {"cmd+v", "command+V", "meta,v", " cmd + v "}) {
        EXPECT_TRUE(HotkeyService::isPasteShortcut(text)) << text;
        EXPECT_FALSE(HotkeyService::isSelectAllShortcut(text)) << text;
    }
    // The empty text and cmd+bogus make the parser or the chord throw; the shortcut test must turn
    // that into false, since an escaping exception would fail this case.
    for (const std::string text : {"cmd+shift+v", "ctrl+v", "v", "cmd+v+x", "cmd+fn+v", "", "cmd+bogus"})
        EXPECT_FALSE(HotkeyService::isPasteShortcut(text)) << text;
    EXPECT_TRUE(HotkeyService::isSelectAllShortcut("cmd+a"));
    EXPECT_FALSE(HotkeyService::isSelectAllShortcut("cmd+alt+a"));
}

} // namespace
} // namespace tovik::automation
