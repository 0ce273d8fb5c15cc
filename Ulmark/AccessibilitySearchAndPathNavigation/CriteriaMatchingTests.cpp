/*
 * Exercises criterion matching on named elements of a prepared desktop scene, and key
 * classification without any scene. Most matching cases are table rows run through one helper. Log
 * assertions then look for messages which those earlier calls must have produced, so they have to
 * come after them. Where a result alone cannot prove that evaluation stopped early, the test
 * counts attribute reads instead.
 */
#include "Ulmark/AccessibilitySearchAndPathNavigation/CriteriaMatching.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchSceneTesting.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using MatchType = JSONPathHintComponent::MatchType;

// The framework builds a new fixture for each test, so log messages and read counts from one test
// cannot satisfy the assertions of another.
class CriteriaMatchingTest : public ::testing::Test {
protected:
    bool matches(const std::string& name, const std::string& key, const std::string& expected,
                 MatchType matchType = MatchType::exact) {
        // Creates and matches the element within one outsideEveryDomain call. The raw helper
        // enters it again from inside, so nested calls have to keep working.
        return testing::outsideEveryDomain([&] {
            const Element element = scene.shape(name);
            return matchSingleCriterion(element, key, expected, matchType, raw(element));
        });
    }
    std::string raw(const Element& element) const {
        return testing::outsideEveryDomain([&] { return element.briefDescription(ValueFormatOption::raw); });
    }
    bool logged(const std::string& message) const {
        // Kept in a local so that begin and end come from the same container. The comparison is on
        // the whole message; neither its position nor how often it occurs is checked.
        const auto messages = scene.axLog.messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    // Declared before the scene, so the locale is in place while the scene is built and is
    // restored only after the scene is gone.
    platform::testing::ScopedLocale locale{"en_US"};
    testing::SearchDesktop scene;
};

TEST_F(CriteriaMatchingTest, KeysSelectTheirFamilyAndEachFamilyItsRule) {
    // The process id rows derive their texts from this value, so none depends on a fixed number.
    const std::string pid = platform::text::describe(scene.shapes);
    // The key and expected text are owned strings because some rows assemble theirs at run time,
    // as in "0" + pid.
    struct Case {
        const char* element;
        std::string key;
        std::string expected;
        MatchType matchType;
        bool result;
    };
    // Near misses sit beside the hits to pin down each rule. For the classes "btn" and
    // "btn-primary", exact "btn btn-primary" fails because no single class equals that text, while
    // suffix "-primary" succeeds on the second class and "-prim" ends neither. An absent subrole
    // equals the empty text under exact, yet an absent AXTitle does not, since the generic rule
    // rejects absent attributes outright.
    const std::vector<Case> cases = {
        // Role and subrole compare lower-cased, patterns included.
        {"popUp", "ROLE", "axpopupbutton", MatchType::exact, true},
        {"popUp", "AxRole", "AXPopUpButton", MatchType::exact, true},
        {"popUp", "axrole", "^AX.*Button$", MatchType::regex, true},
        {"popUp", "role", "AXPop", MatchType::exact, false},
        {"search", "subrole", "axsearchfield", MatchType::exact, true},
        // An absent family attribute matches only the empty text under exact.
        {"popUp", "AXSubrole", "", MatchType::exact, true},
        {"popUp", "AXSubrole", "", MatchType::contains, false},
        // Identifiers and everything else compare as written.
        {"identified", "Id", "Save", MatchType::exact, true},
        {"identified", "AXIdentifier", "save", MatchType::exact, false},
        {"search", "AXTitle", "Search", MatchType::exact, true},
        {"search", "AXTitle", "search", MatchType::exact, false},
        {"search", "AXTitle", "[", MatchType::regex, false},
        // "title" is no family: the attribute of exactly that name is read, and is absent.
        {"search", "title", "Search", MatchType::exact, false},
        {"popUp", "AXTitle", "", MatchType::exact, false},
        // Values that are not text compare by their description.
        {"search", "AXSelected", "true", MatchType::exact, true},
        {"volume", "AXValue", "5", MatchType::exact, true},
        // The process id as decimal text, exactly.
        {"popUp", "pid", pid, MatchType::exact, true},
        {"popUp", "PID", pid, MatchType::contains, true},
        {"popUp", "pid", "0" + pid, MatchType::exact, false},
        {"popUp", "pid", " " + pid, MatchType::exact, false},
        {"popUp", "pid", pid + ".0", MatchType::exact, false},
        {"noPid", "pid", pid, MatchType::exact, false},
        // The hidden flag: only "true" in any case means hidden; unreadable is visible.
        {"hiddenText", "IsIgnored", "TRUE", MatchType::exact, true},
        {"hiddenText", "ignored", "false", MatchType::exact, false},
        {"popUp", "ignored", "yes", MatchType::exact, true},
        {"popUp", "isignored", "false", MatchType::exact, true},
        // Computed names, with the text value after a blank; a value that is no text is left out.
        {"search", "name", "Search", MatchType::exact, true},
        {"search", "ComputedName", "search", MatchType::exact, false},
        {"search", "namewithvalue", "Search abc", MatchType::exact, true},
        {"volume", "computedNameWithValue", "Volume", MatchType::exact, true},
        // Class lists, as a list or as one text, then the two identifier fallbacks.
        {"listClasses", "dom", "btn", MatchType::exact, true},
        {"listClasses", "classlist", "btn btn-primary", MatchType::exact, false},
        {"listClasses", "AXDOMClassList", "btn btn-primary", MatchType::contains, true},
        {"listClasses", "domclasslist", "btn btn", MatchType::regex, false},
        {"listClasses", "dom", "^btn-", MatchType::regex, true},
        {"textClasses", "dom", "btn", MatchType::exact, true},
        {"textClasses", "dom", "x", MatchType::regex, false},
        {"textClasses", "dom", "btn btn-primary", MatchType::exact, false},
        {"textClasses", "dom", "BTN-PRIM", MatchType::contains, true},
        {"textClasses", "dom", "nope, PRIMARY", MatchType::containsAny, true},
        {"listClasses", "dom", "-prim", MatchType::suffix, false},
        {"listClasses", "dom", "-primary", MatchType::suffix, true},
        {"numberClasses", "dom", "7", MatchType::exact, false},
        {"domIdentified", "dom", "hero", MatchType::exact, true},
        {"identified", "dom", "Save", MatchType::exact, true},
        {"identified", "dom", "Sav", MatchType::exact, false},
    };
    for (const auto& c : cases) {
        // A failing row does not stop the loop, and the streamed text identifies it by element,
        // key, expected value and match type.
        EXPECT_EQ(matches(c.element, c.key, c.expected, c.matchType), c.result)
            << c.element << " " << c.key << "=" << c.expected << " (" << platform::rawValue(c.matchType) << ")";
    }

    // The messages below come from the rows just run. Describing the same shape again must give
    // the same text, or none of the comparisons could succeed.
    const std::string popUp = raw(scene.shape("popUp"));
    // The log shows the key and expected text as the caller passed them, though the lookup
    // lower-cases its own copy of the key.
    EXPECT_TRUE(logged("SC/MSC: Key 'ROLE', Expected='axpopupbutton', MatchType='exact', Result=true on " + popUp + "."));
    // The comparison is textual: with a process id of 42, "042" is a mismatch although the number
    // is the same.
    EXPECT_TRUE(logged("SC/PID: " + popUp + " PID " + pid + " MISMATCHES expected 0" + pid + "."));
    EXPECT_TRUE(logged("SC/PID: " + raw(scene.shape("noPid")) + " failed to provide PID. No match."));
    EXPECT_TRUE(logged("SC/IsIgnored: " + raw(scene.shape("hiddenText")) +
                       " actual ('true') MISMATCHES expected ('false')."));
    // The class rule also accepts an element through its identifiers. "hero" is found through the
    // DOM identifier and "Save" through AXIdentifier, and each path leaves its own message.
    EXPECT_TRUE(logged("SC/DOMClass: Fallback DOMIdentifier MATCH for token 'hero'."));
    EXPECT_TRUE(logged("SC/DOMClass: Fallback AXIdentifier MATCH for token 'Save'."));
    // A numeric class list is rejected by type, so the expected text "7" cannot match it. The
    // generic rule differs: it compares a number by its description, which is why AXValue "5"
    // matches above.
    EXPECT_TRUE(logged("SC/DOMClass: " + raw(scene.shape("numberClasses")) +
                       " attribute was not [String] or String (type: NSNumber). No match."));
    EXPECT_TRUE(logged("SC/DOMClass: " + raw(scene.shape("listClasses")) +
                       " match type 'contains' with 'btn btn-primary' resolved to true. Classes: [\"btn\", "
                       "\"btn-primary\"]"));
    // This message comes from a row whose result is false, which shows that the regex path was
    // entered and not skipped.
    EXPECT_TRUE(logged("SC/DOMClass: Regex matching for space-separated class string. Element: " +
                       raw(scene.shape("textClasses")) + " Expected: x."))
        << "regex hint";
}

TEST_F(CriteriaMatchingTest, ListsStopAtTheirFirstVerdictAndCriteriaKeepTheirOwnMatchType) {
    const Element search = scene.shape("search");
    testing::outsideEveryDomain([&] {
        // An empty list gives opposite answers: "all" holds because nothing fails, "any" fails
        // because nothing holds.
        EXPECT_TRUE(elementMatchesAllCriteria(search, {}, MatchType::exact));
        EXPECT_FALSE(elementMatchesAnyCriterion(search, {}, MatchType::exact));
        EXPECT_TRUE(elementMatchesCriteria(search, {}, MatchType::exact));
        // Prefix applies to both entries: "AXTextField" is a prefix of itself and "Sea" of
        // "Search". Under exact the title entry would fail.
        EXPECT_TRUE(elementMatchesCriteria(search, {{"AXRole", "AXTextField"}, {"AXTitle", "Sea"}}, MatchType::prefix));

        // A criterion's own type wins over the list's; its neighbours use the list's.
        EXPECT_TRUE(elementMatchesAllCriteria(
            search, {Criterion("AXRole", "AXTextField"), Criterion("AXTitle", "ear", MatchType::contains)},
            MatchType::exact));
        // "AXText" is merely the beginning of "AXTextField", so it fails under the list's exact
        // type. The neighbour's contains must not loosen it.
        EXPECT_FALSE(elementMatchesAllCriteria(
            search, {Criterion("AXRole", "AXText"), Criterion("AXTitle", "ear", MatchType::contains)},
            MatchType::exact));

        // The first failure ends the list: the next criterion's attribute is never read.
        EXPECT_FALSE(elementMatchesAllCriteria(search, {Criterion("AXTitle", "Nope"), Criterion("AXHelp", "x")},
                                               MatchType::exact));
        // The first success ends it too.
        EXPECT_TRUE(elementMatchesAnyCriterion(search, {Criterion("AXTitle", "Search"), Criterion("AXHelp", "x")},
                                               MatchType::exact));
        // Runs the whole list without a success, which is what produces the "DID NOT MATCH ANY"
        // message checked below.
        EXPECT_FALSE(elementMatchesAnyCriterion(search, {Criterion("AXTitle", "Nope")}, MatchType::exact));
    });
    // The results above would be the same if evaluation had carried on, so zero reads of AXHelp is
    // the real proof that both lists stopped early. This has to follow both calls.
    EXPECT_EQ(scene.ax->reads(scene.ref(scene.shapes, "search"), "AXHelp"), 0);
    const std::string description = raw(search);
    // Comes from the empty list passed first; a list without criteria is rendered as "none".
    EXPECT_TRUE(logged("elementMatchesAllCriteria: Element '" + description +
                       "' MATCHED ALL 0 criteria: none."));
    EXPECT_TRUE(logged("elementMatchesAnyCriterion: No criteria provided. Returning false."));
    // The criterion has no match type of its own, and the message shows it as exact.
    EXPECT_TRUE(logged("elementMatchesAnyCriterion: Element '" + description +
                       "' MATCHED criterion: [AXTitle:Search, match:exact]."));
    EXPECT_TRUE(logged("elementMatchesAnyCriterion: Element '" + description +
                       "' DID NOT MATCH ANY of 1 criteria: [AXTitle:Nope, match:exact]."));
}

// Checks classification alone, so it needs neither the fixture nor an element.
TEST(CriterionKey, FamiliesAreTriedInOrderAndEverythingElseIsAnAttribute) {
    // Mixed-case spellings show that families ignore case. "roles" and "domclass" come close to
    // reserved keys but must remain attributes, and the attribute rows carry the expected name, so
    // a lower-cased "AXTitle" would be caught.
    const std::vector<std::pair<std::string, CriterionKey>> table = {
        {"AXRole", CriterionKey::role()},
        {"ROLE", CriterionKey::role()},
        {"axsubrole", CriterionKey::subrole()},
        {"Id", CriterionKey::identifier()},
        {"IDENTIFIER", CriterionKey::identifier()},
        {"Pid", CriterionKey::pid()},
        {"ClassList", CriterionKey::domClassList()},
        {"DOM", CriterionKey::domClassList()},
        {"isignored", CriterionKey::isIgnored()},
        {"Ignored", CriterionKey::isIgnored()},
        {"NAME", CriterionKey::computedName()},
        {"computedName", CriterionKey::computedName()},
        {"NameWithValue", CriterionKey::computedNameWithValue()},
        {"AXTitle", CriterionKey::attribute("AXTitle")},
        {"title", CriterionKey::attribute("title")},
        {"roles", CriterionKey::attribute("roles")},
        {"domclass", CriterionKey::attribute("domclass")},
    };
    for (const auto& [key, family] : table)
        EXPECT_EQ(criterionKey(key), family) << key;
}

} // namespace
} // namespace ulmark
