#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "TovikFoundation/SharedVocabulary/KeyboardChord.hpp"

namespace tovik {
namespace {

using Keys = std::vector<std::string>;

TEST(KeyboardChord, ParsesIntoCanonicalNames) {
    struct Row {
        std::string_view input;
        Keys keys;
    };
    const Row rows[] = {
        {"cmd+shift+t", {"cmd", "shift", "t"}},
        {"Command + Option + Page_Up", {"cmd", "alt", "pageup"}},
        {"shift+cmd+a", {"shift", "cmd", "a"}},
        {"Delete", {"delete"}},
        {"backspace", {"delete"}},
        {"del", {"delete"}},
        {"forward_delete", {"forwarddelete"}},
        {"forwarddelete", {"forwarddelete"}},
        {"ENTER", {"return"}},
        {"esc", {"escape"}},
        {"caps_lock", {"capslock"}},
        {"[", {"leftbracket"}},
        {"]", {"rightbracket"}},
        {"\\", {"backslash"}},
        {"`", {"grave"}},
        {"ctrl+-", {"ctrl", "minus"}},
        {"control+=", {"ctrl", "equal"}},
        {"fn+arrow_up", {"fn", "up"}},
        {"f12", {"f12"}},
        {"ctrl+0", {"ctrl", "0"}},
        {"\tCMD\n+ \u00a0z ", {"cmd", "z"}}, // Unicode blanks and line breaks are trimmed
        {"alt+ctrl+shift+cmd+fn+f1", {"alt", "ctrl", "shift", "cmd", "fn", "f1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        try {
            const KeyboardChord chord(row.input);
            EXPECT_EQ(chord.keys(), row.keys);
        } catch (const KeyboardChordError& error) {
            ADD_FAILURE() << error.localizedDescription();
        }
    }
}

TEST(KeyboardChord, PrintsServiceAndDisplayForms) {
    const KeyboardChord chord("Cmd + Shift + T");
    EXPECT_EQ(chord.serviceKeys(), "cmd,shift,t");
    EXPECT_EQ(chord.displayValue(), "cmd+shift+t");
    EXPECT_EQ(KeyboardChord(chord.displayValue()), chord);
    EXPECT_EQ(KeyboardChord("escape").serviceKeys(), "escape");
    EXPECT_NE(KeyboardChord("shift+cmd+a"), KeyboardChord("cmd+shift+a"));
}

TEST(KeyboardChord, RejectsWithTheInputUnchanged) {
    const std::string_view rejected[] = {
        "cmd+command+t", // the same modifier twice
        "cmd+",          // empty piece
        "",              // empty input
        "   ",           // blanks only
        "cmd+super",     // not a key
        "super+t",       // not a modifier
        "f13",
        "cmd++",       // the plus sign cannot be a key
        "shift",       // lone modifier
        "t+cmd",       // ends in a modifier
        "a+b",         // two primary keys
        "enter+a",     // modifiers never go through the primary aliases
        "cmd+page up", // blanks inside a piece stay
        "cmd+tt",
        " Cmd + X + ",
    };
    for (std::string_view input : rejected) {
        try {
            (void)KeyboardChord(input);
            ADD_FAILURE() << "accepted '" << input << "'";
        } catch (const KeyboardChordError& error) {
            ASSERT_NE(error.as<KeyboardChordError::Invalid>(), nullptr);
            EXPECT_EQ(error.as<KeyboardChordError::Invalid>()->text, input);
            EXPECT_EQ(error, KeyboardChordError::invalid(std::string(input)));
        }
    }
}

TEST(KeyboardChord, ErrorDescriptionCarriesHelp) {
    const KeyboardChordError error = KeyboardChordError::invalid(" Cmd+Super ");
    EXPECT_EQ(
        error.errorDescription(),
        "Invalid chord ' Cmd+Super '. Use case-insensitive macOS key names joined with '+' (cmd+shift+t). "
        "delete (also Delete, backspace or del) erases backward; forwarddelete/forward_delete erase forward. "
        "Use cmd/command for Command, not super.");
    EXPECT_EQ(error.localizedDescription(), *error.errorDescription());
    EXPECT_FALSE(error.failureReason().has_value());
    EXPECT_FALSE(error.recoverySuggestion().has_value());
    EXPECT_FALSE(error.helpAnchor().has_value());
    EXPECT_NE(error, KeyboardChordError::invalid(" cmd+super "));
    EXPECT_EQ(
        KeyboardChord::syntaxHelp(),
        "Use case-insensitive macOS key names joined with '+' (cmd+shift+t). delete (also Delete, backspace "
        "or "
        "del) erases backward; forwarddelete/forward_delete erase forward. Use cmd/command for Command, not "
        "super.");
}

TEST(KeyboardChord, EveryPrimaryKeyGroupParses) {
    std::vector<std::string> names = {
        "return", "tab",       "space",     "delete",        "escape", "capslock",     "clear",
        "help",   "home",      "pageup",    "forwarddelete", "end",    "pagedown",     "left",
        "right",  "down",      "up",        "equal",         "minus",  "rightbracket", "leftbracket",
        "quote",  "semicolon", "backslash", "comma",         "slash",  "period",       "grave"};
    for (int number = 1; number <= 12; ++number)
        names.push_back("f" + std::to_string(number));
    for (char letter = 'a'; letter <= 'z'; ++letter)
        names.emplace_back(1, letter);
    for (char digit = '0'; digit <= '9'; ++digit)
        names.emplace_back(1, digit);
    for (const std::string& name : names) {
        EXPECT_NO_THROW(EXPECT_EQ(KeyboardChord("cmd+" + name).keys(), (Keys{"cmd", name}))) << name;
    }
    for (std::string_view alias : {"'", ";", ",", "/", ".", "spacebar", "page_down", "arrow_left",
                                   "arrow_right", "arrow_down", "left_bracket", "right_bracket"}) {
        EXPECT_NO_THROW((void)KeyboardChord(alias)) << alias;
    }
}

} // namespace
} // namespace tovik
