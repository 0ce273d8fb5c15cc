#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"

namespace tovik::automation {
namespace {

using Kind = ControlWordsChooser::Kind;

std::string lowerTrimmed(std::string_view text) {
    return platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(text));
}

// Exact, then lower-cased, and holders judged lower-cased: the shape every road gives it.
const ControlWordsChooser& chooser() {
    static const ControlWordsChooser words(
        {[](std::string_view text) { return std::string(text); }, lowerTrimmed}, lowerTrimmed);
    return words;
}

std::vector<std::vector<std::string>> controls(const std::vector<std::string>& titles) {
    std::vector<std::vector<std::string>> out;
    for (const auto& title : titles)
        out.push_back(title.empty() ? std::vector<std::string>{} : std::vector<std::string>{title});
    return out;
}

std::optional<std::string> chosen(const std::vector<std::string>& titles, std::string_view asked) {
    const auto choice = chooser().choose(asked, controls(titles));
    if (!choice)
        return std::nullopt;
    const auto position = choice->chosen();
    return position ? std::optional<std::string>(titles[*position]) : std::nullopt;
}

TEST(ControlWordsChooser, EqualityOutranksContainmentAndOnlyTheOneHolderOfTheWholeWordsCounts) {
    struct Case {
        std::vector<std::string> titles;
        std::string asked;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        // Equality first, exact before folded, however the controls are ordered.
        {{"Don't Save", "Save As\u2026", "save"}, "Save", "save"},
        {{"save", "Save"}, "Save", "Save"},
        {{"Force Quit", "Quit"}, "Quit", "Quit"},
        // Words before the asked ones may say its opposite or more, in any language.
        {{"Force Quit", "Hide"}, "Quit", std::nullopt},
        {{"Don't Save", "Cancel"}, "Save", std::nullopt},
        {{"Sticky Notes"}, "Notes", std::nullopt},
        {{"Nicht sichern"}, "sichern", std::nullopt},
        // A word the asked text runs into is another word.
        {{"Saved Searches"}, "Save", std::nullopt},
        {{"Documents"}, "Docu", std::nullopt},
        {{"Wi-Fi"}, "Wi", std::nullopt},
        {{"Don't Replace"}, "Don", std::nullopt},
        // The one holder of the whole words counts when what follows only states it: nothing, a
        // number, or what a mark sets off. Two are no choice.
        {{"Battery, 80%", "Cancel"}, "battery", "Battery, 80%"},
        {{"Wi-Fi: On"}, "Wi-Fi", "Wi-Fi: On"},
        {{"Wi-Fi: On"}, "Wi-Fi:", "Wi-Fi: On"},
        {{"Sound (Muted)"}, "Sound", "Sound (Muted)"},
        {{"Clock \u2013 10:42"}, "Clock", "Clock \u2013 10:42"},
        {{"Notes 2"}, "Notes", "Notes 2"},
        {{"Name:"}, "Name", "Name:"},
        {{"Quit\u200B"}, "Quit", "Quit\u200B"},
        {{"\u7535\u6c60\uff0c80%"}, "\u7535\u6c60", "\u7535\u6c60\uff0c80%"},
        // Another spelling of the asked words is no equality and holds nothing: full-width forms,
        // a mnemonic mark before them, a direction mark before them.
        {{"\uff31\uff55\uff49\uff54"}, "Quit", std::nullopt},
        {{"&Quit"}, "Quit", std::nullopt},
        {{"\u200f\u05d1\u05d9\u05d8\u05d5\u05dc"}, "\u05d1\u05d9\u05d8\u05d5\u05dc", std::nullopt},
        {{"Battery, 80%", "Battery: Low"}, "Battery", std::nullopt},
        {{"Battery, 80%", "Battery Saver"}, "Battery", std::nullopt},
        // A name that runs on past the asked words is another control, whatever language says
        // what its words add.
        {{"Save As\u2026", "Cancel"}, "Save", std::nullopt},
        {{"Cancel Subscription", "Keep"}, "Cancel", std::nullopt},
        {{"Cancel Order"}, "Cancel", std::nullopt},
        {{"Abbrechen und l\u00f6schen"}, "Abbrechen", std::nullopt},
        {{"Fermer sans enregistrer", "Annuler"}, "Fermer", std::nullopt},
        {{"Schlie\u00dfen ohne Sichern"}, "Schlie\u00dfen", std::nullopt},
        {{"Quitter quand m\u00eame"}, "Quitter", std::nullopt},
        {{"Delete Forever"}, "Delete", std::nullopt},
        {{"Delete Backup"}, "Delete", std::nullopt},
        {{"Hide Others"}, "Hide", std::nullopt},
        {{"Safari Technology Preview"}, "Safari", std::nullopt},
        {{"\u05d1\u05d9\u05d8\u05d5\u05dc \u05de\u05e0\u05d5\u05d9"},
         "\u05d1\u05d9\u05d8\u05d5\u05dc",
         std::nullopt},
        {{"Save\u200BAll"}, "Save", std::nullopt},
        {{"Save\u00A0All"}, "Save", std::nullopt},
        {{"Save + Quit"}, "Save", std::nullopt},
        {{"Save / Close"}, "Save", std::nullopt},
        {{"com.example.notes.helper"}, "com.example.notes", std::nullopt},
        {{"Report.pdf"}, "Report", std::nullopt},
        // Scripts without blanks run on within one word, and words before say the opposite.
        {{"\u4fdd\u5b58\u3057\u306a\u3044"}, "\u4fdd\u5b58", std::nullopt},
        {{"\u4e0d\u4fdd\u5b58"}, "\u4fdd\u5b58", std::nullopt},
        {{"\u5f37\u5236\u7d42\u4e86"}, "\u7d42\u4e86", std::nullopt},
        {{"Sofort beenden"}, "Beenden", std::nullopt},
        {{"Forcer \u00e0 quitter"}, "Quitter", std::nullopt},
        // Never one that means more than was asked, in what it sets off either.
        {{"Close Without Saving"}, "Close", std::nullopt},
        {{"Replace All"}, "Replace", std::nullopt},
        {{"Quit Anyway"}, "Quit", std::nullopt},
        {{"Save and Delete Original"}, "Save", std::nullopt},
        {{"Delete Immediately"}, "Delete", std::nullopt},
        {{"Close, Don't Save"}, "Close", std::nullopt},
        {{"Quit (and discard)"}, "Quit", std::nullopt},
        {{"Save & Close"}, "Save", std::nullopt},
        // Unless the asked words say that much themselves.
        {{"Delete, 3 items"}, "Delete", "Delete, 3 items"},
        {{"Replace All (12)"}, "Replace All", "Replace All (12)"},
        // A control without texts never matches.
        {{"", "Cancel"}, "Cancel", "Cancel"},
    };
    for (const auto& [titles, asked, expected] : cases) {
        std::string listed;
        for (const auto& title : titles)
            listed += "[" + title + "]";
        SCOPED_TRACE("'" + asked + "' in " + listed);
        EXPECT_EQ(chosen(titles, asked), expected);
    }
}

TEST(ControlWordsChooser, AReadingOfWhatATextSpeaksOfTakesFurtherWordsThatNeitherDiscardNorWiden) {
    // For the roads that read a text rather than pick a control to act on: "Save As" asks for a
    // save and "Battery Settings…" speaks of the battery, though neither is their control; words
    // before, words run into, and words that discard or widen still say otherwise.
    const ControlWordsChooser speaking({lowerTrimmed}, lowerTrimmed,
                                       ControlWordsChooser::Continuation::wordsToo);
    struct Case {
        std::string text;
        std::string asked;
        bool speaksOf;
    };
    for (const auto& [text, asked, speaksOf] : std::vector<Case>{{"Save As", "save", true},
                                                                 {"Export PDF", "export", true},
                                                                 {"Battery Settings\u2026", "battery", true},
                                                                 {"Battery, 80%", "battery", true},
                                                                 {"Low Battery Mode", "battery", false},
                                                                 {"Don't save changes", "save", false},
                                                                 {"Unsaved", "save", false},
                                                                 {"Autosave", "save", false},
                                                                 {"Save and Delete Original", "save", false},
                                                                 {"Save All", "save", false},
                                                                 {"Close, Don't Save", "close", false}}) {
        SCOPED_TRACE("'" + asked + "' in '" + text + "'");
        EXPECT_EQ(speaking.names(asked, text), speaksOf);
        // Picking a control, only what states it may follow.
        EXPECT_EQ(chooser().names(asked, text), speaksOf && text == "Battery, 80%");
    }
}

TEST(ControlWordsChooser, TheDecidingTierNamesItsReadingAndEveryMatchForTheCallersTies) {
    // Equal ones are all reported, so a road may take the first or refuse the tie; holders are
    // reported too, and never chosen when there are two.
    const auto equal = chooser().choose("save", controls({"Save", "Cancel", "SAVE"}));
    ASSERT_TRUE(equal);
    EXPECT_EQ(equal->kind, Kind::equal);
    EXPECT_EQ(equal->reading, 1U);
    EXPECT_EQ(equal->matches, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(equal->chosen(), std::nullopt);
    EXPECT_EQ(equal->chosen(true), 0U);

    const auto held = chooser().choose("Save", controls({"Save: PDF", "Cancel", "Save As\u2026"}));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->kind, Kind::beginsWithWords);
    EXPECT_EQ(held->reading, 2U);
    EXPECT_EQ(held->matches, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(held->chosen(true), std::nullopt);

    // Any text of a control may name it; it is counted once.
    const auto fields = chooser().choose("Clock", {{"Time", "Clock"}, {"Clock", "Clock"}});
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->matches, (std::vector<std::size_t>{0, 1}));
}

TEST(ControlWordsChooser, AReadingThatLeavesNothingComparesNothing) {
    // Ellipses alone fold to nothing, which every untitled control and "Don't Save" would hold:
    // they name only a control titled with those very ellipses.
    const auto folded = [](std::string_view text) {
        std::string out = lowerTrimmed(text);
        for (auto at = out.find("\u2026"); at != std::string::npos; at = out.find("\u2026"))
            out.erase(at, std::string_view("\u2026").size());
        return out;
    };
    const ControlWordsChooser dialog({[](std::string_view text) { return std::string(text); }, folded},
                                     folded);
    const auto none = dialog.choose("\u2026", controls({"Save\u2026", "Don't Save", ""}));
    EXPECT_FALSE(none);
    const auto own = dialog.choose("\u2026", controls({"Save\u2026", "\u2026"}));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->chosen(), 1U);
    // Without a reading for holders a road admits equality alone.
    const ControlWordsChooser equalOnly({lowerTrimmed}, std::nullopt);
    EXPECT_FALSE(equalOnly.choose("Save", controls({"Save As\u2026"})));
    EXPECT_TRUE(equalOnly.names("Save", " SAVE "));
    EXPECT_FALSE(equalOnly.names("", ""));
}

TEST(ControlWordsChooser, TextsAreComparedCanonicallyAndWordsEndOnlyAtABlankOrAMark) {
    // "é" composed and decomposed are one letter, so neither side's spelling decides.
    EXPECT_EQ(chosen({"R\u00e9sum\u00e9"}, "Re\u0301sume\u0301"), "R\u00e9sum\u00e9");
    EXPECT_EQ(chosen({"Re\u0301sume\u0301 (2)"}, "R\u00e9sum\u00e9"), "Re\u0301sume\u0301 (2)");
    // "e" is no word of "é", decomposed or not.
    EXPECT_EQ(chosen({"Re\u0301sume\u0301"}, "Re"), std::nullopt);
    struct Case {
        std::string text;
        std::string asked;
        bool begins;
    };
    for (const auto& [text, asked, begins] : std::vector<Case>{{"save as", "save", true},
                                                               {"save\u2026", "save", true},
                                                               {"save: all", "save", true},
                                                               {"save", "save", true},
                                                               {"saved", "save", false},
                                                               {"don't", "don", false},
                                                               {"don\u2019t", "don", false},
                                                               {"wi-fi", "wi", false},
                                                               {"\u03b1\u03b2", "\u03b1", false},
                                                               {"x", "", false}}) {
        SCOPED_TRACE("'" + asked + "' in '" + text + "'");
        EXPECT_EQ(ControlWordsChooser::beginsWithWords(text, asked), begins);
    }
}

TEST(ControlWordsChooser, TheMeaningsReadTitlesInTheLanguagesTheyKnowAndNoOthers) {
    struct Case {
        std::string title;
        bool cancels;
        bool acknowledges;
        bool discards;
    };
    const std::vector<Case> cases = {
        {"Cancel", true, false, false},
        {" CANCEL\u2026 ", true, false, false},
        {"Abbrechen", true, false, false},
        {"Annuler", true, false, false},
        {"\u30ad\u30e3\u30f3\u30bb\u30eb", true, false, false},
        {"Nicht sichern", false, false, true},
        {"Ne pas enregistrer", false, false, true},
        {"Cancel Download", false, false, false},
        {"No", false, false, false},
        {"OK", false, true, false},
        {"Close", false, true, false},
        {"Schlie\u00dfen", false, true, false},
        {"Close Window", false, false, false},
        {"Don\u2019t Save", false, false, true},
        {"Do Not  Save", false, false, true},
        {"Close Without Saving", false, false, true},
        {"Discard Changes", false, false, true},
        {"Save", false, false, false},
        {"", false, false, false},
    };
    for (const auto& [title, cancels, acknowledges, discards] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(ControlWordsChooser::meansCancel(title), cancels);
        EXPECT_EQ(ControlWordsChooser::acknowledges(title), acknowledges);
        EXPECT_EQ(ControlWordsChooser::discardsWork(title), discards);
    }
    EXPECT_EQ(ControlWordsChooser::meaningReading("  Don\u2019t \n Save\u2026 "), "don't save");
}

} // namespace
} // namespace tovik::automation
