// The words that throw work away or widen the act, and those that read as a save or an export,
// in every language whose cancel the chooser reads: a state set off by a mark never says them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"

namespace tovik::automation {
namespace {

std::string controlWordsLanguagesFolded(std::string_view text) {
    return platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(text));
}

// The shape a road that picks a control to act on gives the chooser.
const ControlWordsChooser& controlWordsLanguagesChooser() {
    static const ControlWordsChooser chooser(
        {[](std::string_view text) { return std::string(text); }, controlWordsLanguagesFolded},
        controlWordsLanguagesFolded);
    return chooser;
}

struct LanguageCase {
    std::string language;
    // The word that closes, asked for.
    std::string asked;
    // It, with a state set off that declines the save, and one that deletes.
    std::string declining;
    std::string deleting;
};

const std::vector<LanguageCase>& languageCases() {
    static const std::vector<LanguageCase> cases = {
        {"English", "Close", "Close, Don't Save", "Close (and delete)"},
        {"German", "Schlie\u00dfen", "Schlie\u00dfen, nicht sichern", "Schlie\u00dfen (und l\u00f6schen)"},
        {"French", "Fermer", "Fermer (sans enregistrer)", "Fermer, supprimer"},
        {"Spanish", "Cerrar", "Cerrar (sin guardar)", "Cerrar, eliminar"},
        {"Portuguese", "Fechar", "Fechar (n\u00e3o salvar)", "Fechar, apagar"},
        {"Italian", "Chiudi", "Chiudi, non salvare", "Chiudi (elimina)"},
        {"Dutch", "Sluit", "Sluit (niet bewaren)", "Sluit, verwijder"},
        {"Swedish", "St\u00e4ng", "St\u00e4ng, spara inte", "St\u00e4ng (radera)"},
        {"Norwegian", "Lukk", "Lukk (ikke arkiver)", "Lukk, slett"},
        {"Danish", "Luk", "Luk (gem ikke)", "Luk, slet"},
        {"Finnish", "Sulje", "Sulje, \u00e4l\u00e4 tallenna", "Sulje (poista)"},
        {"Japanese", "\u9589\u3058\u308b", "\u9589\u3058\u308b\uff08\u4fdd\u5b58\u3057\u306a\u3044\uff09",
         "\u9589\u3058\u308b\uff08\u524a\u9664\uff09"},
        {"Chinese", "\u5173\u95ed", "\u5173\u95ed\uff08\u4e0d\u5b58\u50a8\uff09",
         "\u5173\u95ed\uff08\u5220\u9664\uff09"},
        {"Korean", "\ub2eb\uae30", "\ub2eb\uae30 (\uc800\uc7a5 \uc548 \ud568)",
         "\ub2eb\uae30 (\uc0ad\uc81c)"},
        {"Russian", "\u0417\u0430\u043a\u0440\u044b\u0442\u044c",
         "\u0417\u0430\u043a\u0440\u044b\u0442\u044c (\u043d\u0435 "
         "\u0441\u043e\u0445\u0440\u0430\u043d\u044f\u0442\u044c)",
         "\u0417\u0430\u043a\u0440\u044b\u0442\u044c, \u0443\u0434\u0430\u043b\u0438\u0442\u044c"},
        {"Polish", "Zamknij", "Zamknij, nie zachowuj", "Zamknij (usu\u0144)"},
        {"Czech", "Zav\u0159\u00edt", "Zav\u0159\u00edt (neukl\u00e1dat)", "Zav\u0159\u00edt, smazat"},
        {"Slovak", "Zavrie\u0165", "Zavrie\u0165 (neuklada\u0165)", "Zavrie\u0165, vymaza\u0165"},
        {"Turkish", "Kapat", "Kapat (kaydetme)", "Kapat, sil"},
        {"Greek", "\u039a\u03bb\u03b5\u03af\u03c3\u03b9\u03bc\u03bf",
         "\u039a\u03bb\u03b5\u03af\u03c3\u03b9\u03bc\u03bf (\u03c7\u03c9\u03c1\u03af\u03c2 "
         "\u03b1\u03c0\u03bf\u03b8\u03ae\u03ba\u03b5\u03c5\u03c3\u03b7)",
         "\u039a\u03bb\u03b5\u03af\u03c3\u03b9\u03bc\u03bf, "
         "\u03b4\u03b9\u03b1\u03b3\u03c1\u03b1\u03c6\u03ae"},
        {"Hebrew", "\u05e1\u05d2\u05d5\u05e8",
         "\u05e1\u05d2\u05d5\u05e8 (\u05d0\u05dc \u05ea\u05e9\u05de\u05d5\u05e8)",
         "\u05e1\u05d2\u05d5\u05e8, \u05de\u05d7\u05e7"},
        {"Arabic", "\u0625\u063a\u0644\u0627\u0642",
         "\u0625\u063a\u0644\u0627\u0642 (\u0639\u062f\u0645 \u0627\u0644\u062d\u0641\u0638)",
         "\u0625\u063a\u0644\u0627\u0642\u060c \u062d\u0630\u0641"},
        {"Ukrainian", "\u0417\u0430\u043a\u0440\u0438\u0442\u0438",
         "\u0417\u0430\u043a\u0440\u0438\u0442\u0438 (\u043d\u0435 "
         "\u0437\u0431\u0435\u0440\u0456\u0433\u0430\u0442\u0438)",
         "\u0417\u0430\u043a\u0440\u0438\u0442\u0438, \u0432\u0438\u0434\u0430\u043b\u0438\u0442\u0438"},
        {"Hungarian", "Bez\u00e1r\u00e1s", "Bez\u00e1r\u00e1s (ne mentse)",
         "Bez\u00e1r\u00e1s, t\u00f6rl\u00e9s"},
        {"Romanian", "\u00cenchide", "\u00cenchide (nu salva)", "\u00cenchide, \u0219terge"},
        {"Catalan", "Tanca", "Tanca (no desis)", "Tanca, esborra"},
        {"Croatian", "Zatvori", "Zatvori (ne spremaj)", "Zatvori, obri\u0161i"},
        {"Vietnamese", "\u0110\u00f3ng", "\u0110\u00f3ng (kh\u00f4ng l\u01b0u)", "\u0110\u00f3ng, x\u00f3a"},
        {"Thai", "\u0e1b\u0e34\u0e14",
         "\u0e1b\u0e34\u0e14 (\u0e44\u0e21\u0e48\u0e1a\u0e31\u0e19\u0e17\u0e36\u0e01)",
         "\u0e1b\u0e34\u0e14 (\u0e25\u0e1a)"},
    };
    return cases;
}

TEST(ControlWordsLanguages, WhatAMarkSetsOffNeverDeclinesTheSaveOrDeletesInAnyLanguageTheCancelTableKnows) {
    for (const auto& [language, asked, declining, deleting] : languageCases()) {
        SCOPED_TRACE(language);
        // Asked for by its close, the one control that declines the save or deletes in what it
        // sets off is no state of the close: nothing is chosen.
        EXPECT_FALSE(controlWordsLanguagesChooser().choose(asked, {{declining}, {"Cancel"}})) << declining;
        EXPECT_FALSE(controlWordsLanguagesChooser().choose(asked, {{deleting}, {"Cancel"}})) << deleting;
        // Named by its whole title, it is the control.
        const auto named = controlWordsLanguagesChooser().choose(declining, {{"Cancel"}, {declining}});
        ASSERT_TRUE(named);
        EXPECT_EQ(named->chosen(), 1U);
        // A state that says neither is still the close's.
        const std::string stated = asked + " (2)";
        const auto held = controlWordsLanguagesChooser().choose(asked, {{stated}, {"Cancel"}});
        ASSERT_TRUE(held) << stated;
        EXPECT_EQ(held->chosen(), 0U);
    }
}

TEST(ControlWordsLanguages, TitlesThatDeclineTheSaveOrDiscardAreReadSoAndOthersAreNot) {
    struct Case {
        std::string title;
        bool discards;
    };
    const std::vector<Case> cases = {
        {"Nicht sichern", true},
        {"Ne pas enregistrer", true},
        {"No guardar", true},
        {"Non salvare", true},
        {"Spara inte", true},
        {"Gem ikke", true},
        {"L\u00f6schen", true},
        {"Move to Trash", true},
        {"Erase", true},
        {"In den Papierkorb legen", true},
        {"Schlie\u00dfen ohne Sichern", true},
        {"Fermer sans enregistrer", true},
        {"\u4fdd\u5b58\u3057\u306a\u3044", true},
        {"\u0e44\u0e21\u0e48\u0e1a\u0e31\u0e19\u0e17\u0e36\u0e01", true},
        // Words that only begin the same, and titles that keep the work.
        {"Silent Mode", false},
        {"Wissen", false},
        {"Sichern", false},
        {"Enregistrer", false},
        {"Schlie\u00dfen", false},
        {"Save", false},
        {"Cancel", false},
        {"", false},
    };
    for (const auto& [title, discards] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(ControlWordsChooser::discardsWork(title), discards);
    }
}

TEST(ControlWordsLanguages, ATitleReadsAsASaveOrAnExportInTheLanguagesTheLibraryKnows) {
    struct Case {
        std::string title;
        bool save;
        bool exports;
    };
    const std::vector<Case> cases = {
        {"Save", true, false},
        {" SAVE\u2026 ", true, false},
        {"Save As\u2026", true, false},
        {"Sichern", true, false},
        {"Sichern unter \u2026", true, false},
        {"Speichern", true, false},
        {"Enregistrer", true, false},
        {"Guardar", true, false},
        {"\u4fdd\u5b58", true, false},
        {"\uc800\uc7a5", true, false},
        {"Export", false, true},
        {"Exportieren\u2026", false, true},
        {"Exporter", false, true},
        // What says otherwise, or more, or nothing the library reads.
        {"Erase", false, false},
        {"Move to Trash", false, false},
        {"L\u00f6schen", false, false},
        {"Nicht sichern", false, false},
        {"Gem ikke", false, false},
        {"Save and Erase", false, false},
        {"Save All", false, false},
        {"Saved", false, false},
        {"Proceed", false, false},
        {"", false, false},
    };
    for (const auto& [title, save, exports] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(ControlWordsChooser::meansSave(title), save);
        EXPECT_EQ(ControlWordsChooser::meansExport(title), exports);
    }
}

} // namespace
} // namespace tovik::automation
