/*
 * Pins down how a leaf is chosen by name and by index, what the errors say, and what the candidate
 * digest covers. Most tests are tables of cases run through `select`, with `leaf` building
 * candidates and `failure` turning a thrown error into a value that can be compared. The digest
 * test rebuilds the hashed bytes by hand, so a change to the framing or to the identity line shows
 * up there.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "TovikAutomationKit/AccessibilityReading/DeterministicDesktopLeafSelector.hpp"

namespace tovik::automation {
namespace {

namespace Selector = DeterministicDesktopLeafSelector;
using Candidate = Selector::Candidate<std::string>;
using MatchKind = Selector::MatchKind;

// U+2011, one of the dashes that the third matching kind removes.
const std::string nbHyphen = "\xE2\x80\x91";

// Without fields the name itself becomes the match field. An empty list counts as none given, so a
// candidate that truly has no fields must be built directly, as `noFields` is below.
Candidate leaf(std::string name, std::int64_t index, std::vector<std::string> fields = {}) {
    if (fields.empty()) fields = {name};
    return Candidate{name + "-value", index, name, std::move(fields), "id-" + name};
}

// Runs the call and hands back the selection error it throws. If nothing is thrown, the test is
// marked as failed and a placeholder is returned, so the remaining cases still run.
template <typename Call>
DesktopLeafSelectionError failure(Call call) {
    try {
        call();
    } catch (const DesktopLeafSelectionError& error) {
        return error;
    }
    ADD_FAILURE() << "no selection error";
    return DesktopLeafSelectionError::notFound("<none>");
}

TEST(DeterministicDesktopLeafSelector, NormalizesWithoutLocaleAndJoinsIdentities) {
    EXPECT_EQ(Selector::normalized("  \xC3\x89t\xC3\xA9   Clock\n"), "ete clock");
    EXPECT_EQ(Selector::normalized("Wi    Fi"), "wi fi");
    EXPECT_EQ(Selector::normalized("A - B"), "a - b");
    // A lone combining accent is not white space, yet folding leaves nothing of it. That is why
    // `select` checks the normalised name for emptiness as well as the trimmed one.
    EXPECT_EQ(Selector::normalized("\xCC\x81"), "");
    // Three absent parts still give two separators.
    EXPECT_EQ(Selector::stableIdentity({std::nullopt, std::nullopt, std::nullopt}), "\x1F\x1F");
    EXPECT_EQ(Selector::stableIdentity({"a", std::nullopt, " b "}), "a\x1F\x1F b ");
}

TEST(DeterministicDesktopLeafSelector, NameSelectionTakesTheFirstKindThatMatches) {
    struct Case {
        std::string name;
        std::vector<Candidate> candidates;
        bool allowPartial;
        std::string winner;
        MatchKind kind;
        std::string normalizedSelector;
    };
    // In the second case "clock" comes first and would match once normalised, but "Clock" is exact
    // and the stricter kind decides. The "wi-fi" case needs the dash-folded kind, as both sides
    // reduce to "wifi", while the reported selector keeps its dash. The accented case counts as
    // exact although one side spells its first letter with a combining accent and the other with a
    // single scalar. In the last case an empty field does no harm and the field's outer spaces are
    // trimmed.
    const std::vector<Case> cases = {
        {"clock", {leaf("Clock", 0), leaf("Clock Extra", 1)}, true, "Clock", MatchKind::normalizedExact, "clock"},
        {"Clock", {leaf("clock", 0), leaf("Clock", 1)}, false, "Clock", MatchKind::exact, "clock"},
        {"wi-fi", {leaf("Wi" + nbHyphen + "Fi", 0)}, false, "Wi" + nbHyphen + "Fi", MatchKind::punctuationFolded,
         "wi-fi"},
        {"Wi    Fi", {leaf("Wi Fi", 4)}, false, "Wi Fi", MatchKind::normalizedExact, "wi fi"},
        {"  battery ", {leaf("Battery, 80%", 0), leaf("Sound", 1)}, true, "Battery, 80%", MatchKind::partial,
         "battery"},
        {"e\xCC\x81t\xC3\xA9", {leaf("\xC3\xA9t\xC3\xA9", 0)}, false, "\xC3\xA9t\xC3\xA9", MatchKind::exact,
         "ete"},
        {"Display", {leaf("Screen", 0, {"", " Display "})}, false, "Screen", MatchKind::exact, "display"},
    };
    for (const auto& c : cases) {
        const auto selection = Selector::select(c.name, c.candidates, c.allowPartial);
        EXPECT_EQ(selection.candidate.displayName, c.winner) << c.name;
        EXPECT_EQ(selection.matchKind, c.kind) << c.name;
        EXPECT_EQ(selection.normalizedSelector, c.normalizedSelector) << c.name;
        // The count is the size of the whole list, not the number of leaves that matched.
        EXPECT_EQ(selection.candidateCount, static_cast<std::int64_t>(c.candidates.size())) << c.name;
    }
}

TEST(DeterministicDesktopLeafSelector, FailuresCarryTheSelectorAsPassed) {
    const std::vector<Candidate> none;
    const std::vector<Candidate> wifi = {leaf("Wi-Fi", 0), leaf("Wi-Fi", 1)};
    const std::vector<Candidate> battery = {leaf("Battery Saver", 0), leaf("Battery", 1)};
    // Listed out of alphabetical order on purpose, so that the sorted names in the error can be
    // told from inventory order.
    const std::vector<Candidate> batteries = {leaf("Battery Saver", 0), leaf("Battery Health", 1)};
    const std::vector<Candidate> noFields = {Candidate{"v", 0, "Clock", {}, "k"}};
    struct Case {
        DesktopLeafSelectionError error;
        std::string message;
    };
    // Messages quote the name untrimmed, as " Wi-Fi" with its leading space shows. The same
    // "battery" query is ambiguous with partial matching and not found without it. The
    // `std::int64_t` arguments select the overload that goes by index, where two leaves numbered 3
    // are a tie as well.
    const std::vector<Case> cases = {
        {failure([&] { Selector::select(" \n ", battery, true); }), "No desktop leaf matches ' \n '."},
        {failure([&] { Selector::select("\xCC\x81", battery, true); }), "No desktop leaf matches '\xCC\x81'."},
        {failure([&] { Selector::select("x", none, true); }), "No desktop leaf matches 'x'."},
        {failure([&] { Selector::select("Clock", noFields, true); }), "No desktop leaf matches 'Clock'."},
        {failure([&] { Selector::select(" Wi-Fi", wifi, false); }),
         "Desktop leaf selector ' Wi-Fi' is ambiguous: Wi-Fi, Wi-Fi."},
        {failure([&] { Selector::select("battery", batteries, true); }),
         "Desktop leaf selector 'battery' is ambiguous: Battery Health, Battery Saver."},
        {failure([&] { Selector::select("battery", batteries, false); }), "No desktop leaf matches 'battery'."},
        {failure([&] { Selector::select(std::int64_t{7}, none); }),
         "Desktop leaf index 7 is not present in the current inventory."},
        {failure([&] { Selector::select(std::int64_t{3}, std::vector<Candidate>{leaf("B", 3), leaf("A", 3)}); }),
         "Desktop leaf selector '3' is ambiguous: A, B."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.errorDescription(), c.message);
    // Refers to the sixth entry of the table by position, so a case inserted before it shifts this
    // index.
    EXPECT_EQ(cases[5].error,
              DesktopLeafSelectionError::ambiguous("battery", {"Battery Health", "Battery Saver"}));
    // Equality of errors takes the order of the names into account, so the sorting is part of what
    // callers can compare.
    EXPECT_FALSE(cases[5].error ==
                 DesktopLeafSelectionError::ambiguous("battery", {"Battery Saver", "Battery Health"}));
}

TEST(DeterministicDesktopLeafSelector, APartialNameReachesOnlyTheOneLeafThatBeginsWithItsWords) {
    // No leaf is chosen by words it merely holds: a word before them may say more or the
    // opposite ("Force Quit" for "Quit", "Sticky Notes" for "Notes"), a word they run into is
    // another ("Documents" for "Docu"), a name that runs on past them is another leaf ("Safari
    // Technology Preview" for "Safari"), and one that begins with them yet widens the act is no
    // answer either. Only a state set off after them is; equal ones always come first.
    struct Case {
        std::string name;
        std::vector<std::string> leaves;
        std::optional<std::string> winner; // empty: not found
    };
    const std::vector<Case> cases = {
        {"Quit", {"Options", "Force Quit"}, std::nullopt},
        {"Quit", {"Force Quit", "Quit"}, "Quit"},
        {"Notes", {"Sticky Notes", "Safari"}, std::nullopt},
        {"notes", {"Sticky Notes", "Notes"}, "Notes"},
        {"Docu", {"Documents", "Downloads"}, std::nullopt},
        {"batt", {"Battery"}, std::nullopt},
        {"Remove", {"Options", "Remove from Dock"}, std::nullopt},
        {"Microsoft", {"Microsoft Word", "Safari"}, std::nullopt},
        {"Safari", {"Safari Technology Preview", "Mail"}, std::nullopt},
        {"Beenden", {"Sofort beenden", "Optionen"}, std::nullopt},
        {"Quitter", {"Forcer \u00e0 quitter"}, std::nullopt},
        {"Battery", {"Battery, 80%", "Clock"}, "Battery, 80%"},
        {"Wi-Fi", {"Wi-Fi: On", "Sound"}, "Wi-Fi: On"},
        {"Close", {"Close Without Saving"}, std::nullopt},
        {"Quit", {"Quit Anyway"}, std::nullopt},
        {"Show", {"Show All Windows"}, std::nullopt},
    };
    for (const auto& [name, names, winner] : cases) {
        SCOPED_TRACE(name);
        std::vector<Candidate> leaves;
        // The size is read before the push, so the leaves are numbered 0, 1, 2 in list order.
        for (const auto& leafName : names)
            leaves.push_back(leaf(leafName, static_cast<std::int64_t>(leaves.size())));
        try {
            const auto selection = Selector::select(name, leaves, true);
            // When no winner is expected, a selection is compared with a text that no leaf bears,
            // and the failure then shows which leaf was wrongly chosen.
            EXPECT_EQ(selection.candidate.displayName, winner.value_or("(not found)"));
        } catch (const DesktopLeafSelectionError& error) {
            EXPECT_FALSE(winner) << error.errorDescription().value_or("");
            // An ambiguity would be a different outcome: in these cases no leaf may match at all.
            EXPECT_EQ(error.kind(), DesktopLeafSelectionError::Kind::notFound);
        }
    }
}

TEST(DeterministicDesktopLeafSelector, IndexSelectionUsesTheCandidatesIndexes) {
    // Neither 10 nor 20 is a valid position in a list of two, so looking up by position could not
    // pass.
    const std::vector<Candidate> candidates = {leaf("A", 10), leaf("B", 20)};
    const auto selection = Selector::select(std::int64_t{20}, candidates);
    EXPECT_EQ(selection.candidate.value, "B-value");
    EXPECT_EQ(selection.matchKind, MatchKind::index);
    EXPECT_EQ(selection.normalizedSelector, "20");
}

TEST(DeterministicDesktopLeafSelector, DigestHashesTheFramedLinesOfTheWholeList) {
    const std::vector<Candidate> one = {Candidate{"v", 2, "Clock", {"Clock"}, "k"}};
    // The line's length as eight bytes, most significant first. "2", a separator, "Clock", a
    // separator and "k" make 1 + 1 + 5 + 1 + 1 = 9 bytes. The candidate's value "v" is not part of
    // the line.
    std::vector<std::uint8_t> bytes = {0, 0, 0, 0, 0, 0, 0, 9};
    // The literal is split after the first escape because C is a hexadecimal digit and would
    // otherwise be read as part of it.
    for (char c : std::string("2\x1F" "Clock\x1F" "k")) bytes.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(Selector::select("clock", one, false).candidateSetSHA256,
              platform::crypto::hexEncode(platform::crypto::SHA256::hash(bytes)));

    const std::vector<Candidate> ab = {leaf("A", 0), leaf("B", 1)};
    const std::vector<Candidate> ba = {leaf("B", 1), leaf("A", 0)};
    const auto byName = Selector::select("A", ab, false);
    // Choosing A by name and B by index gives one digest, since it describes the list and not the
    // winner.
    EXPECT_EQ(byName.candidateSetSHA256, Selector::select(std::int64_t{1}, ab).candidateSetSHA256);
    // The same two leaves in the other order hash differently, so the digest also fixes the order
    // of the inventory.
    EXPECT_NE(byName.candidateSetSHA256, Selector::select("A", ba, false).candidateSetSHA256);
}

} // namespace
} // namespace tovik::automation
