/*
 * Checks how menu rows are flattened, narrowed by a path and written as JSON. Most cases start
 * from the `editorMenus` fixture, change a menu or a flag, and run `MenuInventory::make` for one
 * fixed process generation. Path cases go through `filteredOutcome`, which folds kept rows and
 * error messages into one string, so a single comparison covers success and failure alike. The
 * JSON cases compare whole documents or look for single keys.
 */
#include "ZefDesktopClient/Menus/MenuInventory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Testing/CombiningMarksTesting.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "ZefDesktopClient/Menus/MenuError.hpp"
#include "ZefDesktopClient/Menus/MenuTesting.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Success.hpp"

namespace zef::client {
namespace menu_inventory_tests {

using Path = std::vector<std::string>;
using testing::editorMenus;
using testing::menuItem;
using testing::topLevelMenu;

// Both messages repeat the text thrown by `make` word for word, so a change of wording there must
// be made here too. They are also what tells a missing path from an ambiguous one.
constexpr const char* kNotFound = "The requested menu path was not found in the returned native inventory; "
                                  "lazy menus or native limits may omit it.";
constexpr const char* kAmbiguous = "The requested menu path is ambiguous in the returned native inventory.";

// The start identity is above the signed 64-bit maximum (about 9.22e18) and beyond what a double
// holds exactly, so a narrowing or rounding on the way to the decimal string in the reply would
// show.
const tovik::automation::ApplicationProcessIdentity kEditorGeneration{812, 17000000000000000001ull};

std::vector<Path> pathsOf(const std::vector<MenuRow>& rows) {
    std::vector<Path> paths;
    for (const MenuRow& row : rows)
        paths.push_back(row.path);
    return paths;
}

// The inventory's rows' paths, or the message of the MenuError it threw.
std::string filteredOutcome(const tovik::automation::MenuStructure& structure, const Path& path) {
    // Each title ends in "/" and each row in ";", so the rows {"File"} and {"File", "New"} become
    // "File/;File/New/;". Only `MenuError` is turned into text; another exception escapes and
    // fails the test.
    try {
        std::string text;
        for (const Path& row : pathsOf(MenuInventory::make(kEditorGeneration, structure, path).menus)) {
            for (const std::string& title : row)
                text += title + "/";
            text += ";";
        }
        return text;
    } catch (const MenuError& error) {
        return error.message();
    }
}

TEST(MenuInventory, FlattensDepthFirstInTheHostsOrderWithKindsAndShortcuts) {
    const std::vector<MenuRow> rows = MenuRow::flatten(editorMenus(812, 1));
    using Kind = MenuRow::Kind;
    // A parent comes directly before its children, and siblings keep their order. "Font" has
    // children yet is expected as an item: here only the top-level rows are of kind menu.
    const std::vector<MenuRow> expected = {
        {{"Notes"}, Kind::menu, std::nullopt},
        {{"Notes", "Quit Notes"}, Kind::item, "⌘Q"},
        {{"File"}, Kind::menu, std::nullopt},
        {{"File", "New"}, Kind::item, "⌘N"},
        {{"File", "---"}, Kind::separator, std::nullopt},
        {{"File", "Save"}, Kind::item, "⌘S"},
        {{"Format"}, Kind::menu, std::nullopt},
        {{"Format", "Font"}, Kind::item, std::nullopt},
        // Disabled and checked: listed all the same, its states not reported.
        {{"Format", "Font", "Bold"}, Kind::item, "⌘B"},
        {{"Format", "Font", "Italic"}, Kind::item, std::nullopt},
        {{"Format", "Plain"}, Kind::item, std::nullopt},
    };
    EXPECT_EQ(rows, expected);
}

TEST(MenuInventory, TheReplyWithoutAPathHasEveryRowNoFilterAndTheHostsNames) {
    auto structure = editorMenus(812, 17000000000000000001ull);
    // Renamed on the structure alone, so finding this name in the reply shows that it is taken
    // from the host's structure.
    structure.application.name = "Notes (host)";
    const MenuInventory inventory = MenuInventory::make(kEditorGeneration, structure, std::nullopt);
    // Three top-level menus and eight rows beneath them: one under "Notes", three under "File" and
    // four under "Format", counting the two inside "Font".
    EXPECT_EQ(inventory.nativeRowCount, 11);
    EXPECT_EQ(inventory.menus.size(), 11u);

    // One small menu keeps the expected document short while still giving a row of each kind:
    // menu, item with a shortcut, and separator.
    structure.menus = {topLevelMenu("Edit", {menuItem("Copy", "⌘C"), testing::menuSeparator()})};
    const std::string document = encodeReply(Success<MenuInventory>{
        MenuInventory::make(kEditorGeneration, structure, std::nullopt), std::nullopt});
    platform::testing::expectJsonEquals(document, R"json({"success":true,"data":{
        "target":{"pid":812,"process_start_identity_decimal":"17000000000000000001"},
        "application_name":"Notes (host)","bundle_id":"com.example.Notes",
        "menus":[{"path":["Edit"],"kind":"menu"},{"path":["Edit","Copy"],"kind":"item","shortcut":"⌘C"},
                 {"path":["Edit","---"],"kind":"separator"}],
        "native_row_count":3,"native_completeness":"unknown","cache_may_be_used":true,"cache_ttl_ms":2000,
        "warnings":["Native menu reads may reuse a cached structure; its observation time is unavailable. The cache expires 2 seconds after the original traversal finishes.",
                    "Native completeness is unknown: lazy submenus, unavailable AX attributes and traversal limits may omit items. An empty subtree does not establish that no commands exist.",
                    "Paths are literal title arrays for discovery, not input authority. Enabled and checked states are omitted because unavailable native attributes receive default values."]}})json");
    // No bundle identifier reported: no key.
    structure.application.bundleIdentifier.reset();
    const std::string withoutBundle =
        encodeReply(MenuInventory::make(kEditorGeneration, structure, std::nullopt));
    // A plain text search is enough because neither word occurs in the warnings or in the other
    // values of this reply.
    EXPECT_EQ(withoutBundle.find("bundle_id"), std::string::npos);
    EXPECT_EQ(withoutBundle.find("filter"), std::string::npos);
}

TEST(MenuInventory, AListingCutByAReadTheApplicationDidNotCompleteSaysSo) {
    auto structure = editorMenus(812, 17000000000000000001ull);
    // An empty menu is the case the extra warning is about: it looks complete, but its items may
    // simply not have been read.
    structure.menus = {topLevelMenu("Edit", {})};
    structure.incompleteRead = true;
    // `data` is a copy, so it stays valid after the parsed document, a temporary, is gone. The
    // references taken below point into this copy.
    const platform::json::Value data = *platform::json::parse(encodeReply(Success<MenuInventory>{
                                                                  MenuInventory::make(kEditorGeneration, structure,
                                                                                      std::nullopt),
                                                                  std::nullopt}))
                                            .find("data");
    EXPECT_EQ(*data.find("native_completeness")->asString(), "incomplete");
    const auto& warnings = *data.find("warnings")->asArray();
    // Three fixed warnings plus the marker and its explanation. This is an ASSERT because the
    // lines below index positions 3 and 4.
    ASSERT_EQ(warnings.size(), 5u);
    EXPECT_EQ(*warnings[3].asString(), "ax_incomplete_read");
    EXPECT_EQ(*warnings[4].asString(),
              "The application did not complete a read of its menus (it timed out or failed), so items are missing "
              "here and an empty menu may not be empty. Read the menus again before concluding that a command does "
              "not exist.");
    // The mark travels with the host's structure, and only when set.
    const std::string coded = platform::json::encode(structure, platform::json::CoderOptions::bridge());
    EXPECT_NE(coded.find(R"("incompleteAccessibilityRead":true)"), std::string::npos) << coded;
    EXPECT_TRUE(platform::json::decode<tovik::automation::MenuStructure>(coded, platform::json::CoderOptions::bridge())
                    .incompleteRead);
    structure.incompleteRead = false;
    EXPECT_EQ(platform::json::encode(structure, platform::json::CoderOptions::bridge()).find("incomplete"),
              std::string::npos);
}

TEST(MenuInventory, APathKeepsTheMatchedRowAndEverythingBeneathIt) {
    const auto structure = editorMenus(812, 17000000000000000001ull);
    EXPECT_EQ(filteredOutcome(structure, {"File", "Save"}), "File/Save/;");
    EXPECT_EQ(filteredOutcome(structure, {"Format", "Font"}),
              "Format/Font/;Format/Font/Bold/;Format/Font/Italic/;");
    EXPECT_EQ(filteredOutcome(structure, {"File"}), "File/;File/New/;File/---/;File/Save/;");

    const MenuInventory inventory = MenuInventory::make(kEditorGeneration, structure, Path{"Format", "Font"});
    ASSERT_TRUE(inventory.filter.has_value());
    // Of the 11 rows, three are kept: "Font" itself, "Bold" and "Italic".
    EXPECT_EQ(*inventory.filter, (MenuFilter{{"Format", "Font"}, 11, 3}));
    // The native count stays at the total even though only three rows are returned.
    EXPECT_EQ(inventory.nativeRowCount, 11);
    platform::testing::expectJsonEquals(
        encodeReply(*inventory.filter),
        R"({"path":["Format","Font"],"scope":"returned_native_inventory","total":11,"matched":3})");
}

TEST(MenuInventory, EveryPrefixMustNameExactlyOneRowAndTheShortestFailingOneDecides) {
    auto twin = editorMenus(812, 17000000000000000001ull);
    // A second "File" menu makes every path through "File" ambiguous, however unique below.
    twin.menus.push_back(topLevelMenu("File", {menuItem("Export")}));
    EXPECT_EQ(filteredOutcome(twin, {"File"}), kAmbiguous);
    // "Export" exists under only one of the two menus, but the prefix {"File"} already counts two
    // rows and the check stops there.
    EXPECT_EQ(filteredOutcome(twin, {"File", "Export"}), kAmbiguous);
    // Ambiguity at length 1 is reported before the missing title at length 2 is looked at.
    EXPECT_EQ(filteredOutcome(twin, {"File", "Missing"}), kAmbiguous);
    // The duplicate "File" does no harm here, since only prefixes of the requested path are
    // counted.
    EXPECT_EQ(filteredOutcome(twin, {"Format", "Font", "Bold"}), "Format/Font/Bold/;");

    auto repeated = editorMenus(812, 17000000000000000001ull);
    // Index 2 is "Format", which now holds two "Font" rows at the same depth.
    repeated.menus[2].items.push_back(menuItem("Font"));
    // Length 1 finds no "Missing" row, so the repeated "Font" never comes into play.
    EXPECT_EQ(filteredOutcome(repeated, {"Missing", "Font"}), kNotFound);
    EXPECT_EQ(filteredOutcome(repeated, {"Format", "Font"}), kAmbiguous);
    // A repeated sibling does not affect "Plain", whose own two prefixes each name one row.
    EXPECT_EQ(filteredOutcome(repeated, {"Format", "Plain"}), "Format/Plain/;");

    const auto structure = editorMenus(812, 17000000000000000001ull);
    // "Save" has nothing beneath it, so lengths 1 and 2 each count one row and length 3 counts
    // none.
    EXPECT_EQ(filteredOutcome(structure, {"File", "Save", "Deeper"}), kNotFound);
    // A title one level off is not found at its own depth.
    EXPECT_EQ(filteredOutcome(structure, {"Format", "Bold"}), kNotFound);
}

TEST(MenuInventory, TitlesCompareUnderCanonicalEquivalenceCaseSensitiveAndUntrimmed) {
    auto structure = editorMenus(812, 17000000000000000001ull);
    structure.menus.push_back(topLevelMenu("Caf\xC3\xA9", {menuItem(" Lead")}));   // precomposed é
    // The path is decomposed but the rows come back in the host's precomposed spelling, because
    // the kept rows are the host's and not rebuilt from the path.
    EXPECT_EQ(filteredOutcome(structure, {"Cafe\xCC\x81"}), "Café/;Café/ Lead/;"); // e + combining acute
    EXPECT_EQ(filteredOutcome(structure, {"Café", " Lead"}), "Café/ Lead/;");
    EXPECT_EQ(filteredOutcome(structure, {"Café", "Lead"}), kNotFound);
    EXPECT_EQ(filteredOutcome(structure, {"file"}), kNotFound);
    EXPECT_EQ(filteredOutcome(structure, {"File "}), kNotFound);
}

// Past the canonical length a title is compared by its exact text and never normalised: an
// equivalent spelling no longer finds it, the same text still does, and a path of reversed
// combining marks (seconds of normalisation) is answered at once.
TEST(MenuInventory, TitlesPastTheCanonicalLengthCompareByTheirExactText) {
    // `count` letters x followed by `tail`; "é" is 2 bytes precomposed and 3 decomposed.
    const auto titleOf = [](std::size_t count, const std::string& tail) { return std::string(count, 'x') + tail; };
    // With a limit of 1024, the endings take 5 bytes precomposed and 6 decomposed. At 1018 letters
    // the spellings have 1023 and 1024 bytes, so both fit. At 1019 they have 1024 and 1025, so the
    // decomposed path is too long. At 1020 even the precomposed title has 1025.
    const std::size_t limit = MenuInventory::maximumCanonicalTitleBytes;
    const std::string precomposed = "Caf\xC3\xA9";
    const std::string decomposed = "Cafe\xCC\x81";
    const std::string marks = platform::testing::combiningMarksInReverseOrder(100'000);
    auto structure = editorMenus(812, 17000000000000000001ull);
    // The three titles differ in their number of letters, so none can make another ambiguous.
    for (const std::size_t count : {limit - 6, limit - 5, limit - 4})
        structure.menus.push_back(topLevelMenu(titleOf(count, precomposed), {}));
    structure.menus.push_back(topLevelMenu(marks, {}));

    EXPECT_EQ(filteredOutcome(structure, {titleOf(limit - 6, decomposed)}), titleOf(limit - 6, precomposed) + "/;");
    EXPECT_EQ(filteredOutcome(structure, {titleOf(limit - 5, decomposed)}), kNotFound);
    // Both sides are over the limit, but their bytes are the same, so the exact comparison still
    // finds the row.
    EXPECT_EQ(filteredOutcome(structure, {titleOf(limit - 4, precomposed)}), titleOf(limit - 4, precomposed) + "/;");
    // The long path is also compared with short titles such as "File"; one long side is enough to
    // avoid normalising there too.
    EXPECT_EQ(filteredOutcome(structure, {marks}), marks + "/;");
    // One more mark makes the bytes differ, which is all that counts at this length.
    EXPECT_EQ(filteredOutcome(structure, {marks + "\xCC\x81"}), kNotFound);
}

} // namespace menu_inventory_tests
} // namespace zef::client
