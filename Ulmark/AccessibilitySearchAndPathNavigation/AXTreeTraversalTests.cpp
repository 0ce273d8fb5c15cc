/*
 * Runs search and collect visitors over the prepared scene and checks what they find, how many
 * elements the walk counts and what gets logged. Stepping clocks replace real time where a test
 * sets its own policy, so timeouts happen only where a test asks for them. Log expectations are
 * compared as exact text, so a reworded message in the traversal or the visitors has to be changed
 * here as well. The last tests cover the logging helpers alone: text formatting, and when an entry
 * becomes readable.
 */
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTreeTraversal.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/CollectAllVisitor.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchSceneTesting.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchVisitor.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark {
namespace {

using platform::log::Level;
using MatchType = JSONPathHintComponent::MatchType;

// Must equal the category the search logger writes under, or the lookups below find nothing.
constexpr const char* kSearchCategory = "Ulmark.ElementSearch";

// Holds the scene and a clock that never moves.
class AXTreeTraversalTest : public ::testing::Test {
protected:
    // Uses the still clock, so a slow run cannot time out. The options' first-match switch is
    // fixed to true; the tests choose whether to stop through the visitor instead.
    AXTraversalExecutionPolicy policy(bool scanAll, double timeout = 30.0) {
        return AXTraversalExecutionPolicy{AXTraversalOptions{timeout, scanAll, true}, still.function()};
    }

    testing::SearchDesktop scene;
    testing::SteppingClock still;
};

// The button is visited in both passes, but AXButton is not a container role, so only the full
// scan goes below it.
TEST_F(AXTreeTraversalTest, OnlyContainerRolesAreEnteredUnlessEverythingIsScanned) {
    testing::outsideEveryDomain([&] {
        const std::vector<Criterion> inside = {Criterion("AXTitle", "Inside")};
        for (const bool scanAll : {false, true}) {
            const auto visitor = std::make_shared<SearchVisitor>(inside, MatchType::exact, true, true, 10);
            const std::int64_t visited = runTraversal(scene.shape("shapes"), *visitor, 0, 10, policy(scanAll));
            // The static text below the button is reached only by a walk that enters the button.
            EXPECT_EQ(visitor->foundElement(), scanAll ? std::optional(scene.shape("buttonChild")) : std::nullopt);
            // The text is the last of the sixteen elements in pre-order, so stopping at it still
            // counts 16. Without the full scan it is the only one missed, which gives 15.
            EXPECT_EQ(visited, scanAll ? 16 : 15);
        }
    });
    // Guards against a role being added or dropped unnoticed.
    EXPECT_EQ(containerRoles().size(), 18u);
}

TEST_F(AXTreeTraversalTest, ASearchThatDoesNotStopKeepsEveryMatchInVisitingOrder) {
    testing::outsideEveryDomain([&] {
        // The `false` is the visitor's own switch for stopping at the first match. The policy's
        // options say true, and the search still goes on, because the walk does not look at that
        // field.
        const auto visitor = std::make_shared<SearchVisitor>(std::vector<Criterion>{Criterion("AXRole", "AXStaticText")},
                                                             MatchType::exact, true, false, 10);
        runTraversal(scene.shape("shapes"), *visitor, 0, 10, policy(true));
        // "leaf" can be reached by two ways but is listed once, since a second arrival is not a
        // second visit.
        EXPECT_EQ(visitor->allFoundElements(), scene.shapeList({"leaf", "loopA", "loopB", "buttonChild"}));
        // When the search goes on after a match, `foundElement` ends up as the latest one.
        EXPECT_EQ(visitor->foundElement(), scene.shape("buttonChild"));
        // The depth of "leaf" on the long way through "deep".
        EXPECT_EQ(visitor->deepestDepthReached(), 7);

        // After a reset the same visitor searches again from elsewhere.
        visitor->reset();
        // Matches and depth must all be cleared, or the second search would mix in results from
        // the first.
        EXPECT_EQ(visitor->foundElement(), std::nullopt);
        EXPECT_TRUE(visitor->allFoundElements().empty());
        EXPECT_EQ(visitor->deepestDepthReached(), 0);
        runTraversal(scene.shape("loop"), *visitor, 0, 10, policy(true));
        EXPECT_EQ(visitor->allFoundElements(), scene.shapeList({"loopA", "loopB"}));
        // Depth counts from the new start: "loop" is 0 and "loopA" is 2.
        EXPECT_EQ(visitor->deepestDepthReached(), 2);
    });
}

// Two limits are in play: the visitor's own, 1, and the walk's, 10. The visitor's is the tighter
// one and works by answering that children be skipped.
TEST_F(AXTreeTraversalTest, AVisitorDeeperThanItsOwnLimitSkipsAndSaysSo) {
    testing::outsideEveryDomain([&] {
        const auto visitor = std::make_shared<SearchVisitor>(std::vector<Criterion>{Criterion("AXTitle", "Leaf")},
                                                             MatchType::exact, true, true, 1);
        const std::int64_t visited = runTraversal(scene.shape("deep"), *visitor, 0, 10, policy(true));
        EXPECT_EQ(visitor->foundElement(), std::nullopt);
        // "deep" and "b" are within its limit; "c" is visited and skipped.
        EXPECT_EQ(visited, 3);
        // The depth of "c" counts although it lies past the visitor's limit.
        EXPECT_EQ(visitor->deepestDepthReached(), 2);
    });
    const auto lines = scene.searchMessages(kSearchCategory, "SearchVisitor: Max depth");
    // One line only: nothing below "c" was queued, so no other element went past the limit.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "SearchVisitor: Max depth 1 reached internally at [" + scene.brief(scene.shape("c")) +
                            "], Skipping");
}

// The records are compared as a whole, so order, level and number all matter. Each element gives
// the visitor's lines first and the walk's line after them.
TEST_F(AXTreeTraversalTest, TheWalkNarratesEachVerdictAndTheVisitorsMatches) {
    testing::outsideEveryDomain([&] {
        const auto visitor = std::make_shared<SearchVisitor>(std::vector<Criterion>{Criterion("AXValue", "B")},
                                                             MatchType::exact, true, true, 5);
        // Only containers are entered here. "loopA" is a static text whose children stay unqueued,
        // yet its line below still says "Processing children", because it is written before the
        // role is checked.
        runTraversal(scene.shape("loop"), *visitor, 0, 5, policy(false));
    });
    const std::string loop = scene.brief(scene.shape("loop"));
    const std::string inner = scene.brief(scene.shape("loopInner"));
    const std::string b = scene.brief(scene.shape("loopB"));
    // "loop" is listed once although "loopInner" leads back to it: a repeated arrival makes no
    // visit and so no line. The STOP line ends after the depth, as only a CONTINUE carries the
    // extra segment.
    const std::vector<std::pair<Level, std::string>> expected = {
        {Level::debug, "SearchVisitor Init: Criteria: [AXValue:B, match:exact], StopAtFirst: true, MaxDepth: 5, "
                       "MatchType: exact, MatchAll: true"},
        {Level::debug, "SV: [" + loop + "] @0 C:1"},
        {Level::debug, "SV: \u2717 [" + loop + "] @0"},
        {Level::debug, "Traverse: Visitor requested CONTINUE at [" + loop + "], depth 0, Processing children"},
        {Level::debug, "SV: [" + inner + "] @1 C:1"},
        {Level::debug, "SV: \u2717 [" + inner + "] @1"},
        {Level::debug, "Traverse: Visitor requested CONTINUE at [" + inner + "], depth 1, Processing children"},
        {Level::debug, "SV: [" + scene.brief(scene.shape("loopA")) + "] @2 C:1"},
        {Level::debug, "SV: \u2717 [" + scene.brief(scene.shape("loopA")) + "] @2"},
        {Level::debug, "Traverse: Visitor requested CONTINUE at [" + scene.brief(scene.shape("loopA")) +
                           "], depth 2, Processing children"},
        {Level::debug, "SV: [" + b + "] @1 C:1"},
        {Level::debug, "SV: \u2713 [" + b + "] @1"},
        {Level::debug, "SV: Stop (first match)"},
        {Level::debug, "Traverse: Visitor requested STOP at [" + b + "], depth 1"},
    };
    EXPECT_EQ(scene.searchRecords(kSearchCategory), expected);
}

// Here the stepping clock goes into the policy directly, since the fixture's still one would never
// run out.
TEST_F(AXTreeTraversalTest, ARunOutBudgetWarnsAndCountsWhatWasVisited) {
    testing::SteppingClock clock(3);
    const std::int64_t visited = testing::outsideEveryDomain([&] {
        const auto visitor = std::make_shared<SearchVisitor>(std::vector<Criterion>{Criterion("AXTitle", "Leaf")},
                                                             MatchType::exact, true, true, 10);
        return runTraversal(scene.shape("shapes"), *visitor, 0, 10,
                            AXTraversalExecutionPolicy{AXTraversalOptions{2.5, true, true}, clock.function()});
    });
    // Readings 100 (the start), 100, 100, 101, 102, then 103: past 102.5 at the fifth element.
    EXPECT_EQ(visited, 4);
    EXPECT_EQ(scene.searchMessages(kSearchCategory, "Traverse: search timeout"),
              std::vector<std::string>{"Traverse: search timeout (2.5s) reached. Aborting traversal."});
    // The warning is the last record because the walk ends right after it.
    EXPECT_EQ(scene.searchRecords(kSearchCategory).back().first, Level::warning);
}

// The same tree is collected four times, with and without ignored elements and with and without
// criteria; the log checks at the end rely on that order.
TEST_F(AXTreeTraversalTest, CollectingLeavesHiddenSubtreesOutUnlessAskedAndMatchesAllCriteria) {
    testing::outsideEveryDomain([&] {
        const AXTraversalOptions options{30, true, true};
        const Element catalog = scene.shape("catalog");
        const auto everything = collectAllElements(catalog, std::nullopt, 5, true, options);
        const auto visible = collectAllElements(catalog, std::nullopt, 5, false, options);
        // The scene has exactly one element that only `includeIgnored` brings in, "hiddenText".
        EXPECT_EQ(everything.size(), visible.size() + 1);
        EXPECT_EQ(std::count(everything.begin(), everything.end(), scene.shape("hiddenText")), 1);
        EXPECT_EQ(std::count(visible.begin(), visible.end(), scene.shape("hiddenText")), 0);
        // The start element is a candidate like any other and comes first.
        EXPECT_EQ(everything.front(), catalog);

        // Both criteria must hold, each with its own way of matching: the role exactly, the title
        // by its first letter.
        const std::vector<Criterion> texts = {Criterion("AXRole", "AXStaticText"), Criterion("AXTitle", "O", MatchType::prefix)};
        EXPECT_EQ(collectAllElements(catalog, texts, 5, false, options), scene.shapeList({"noPid"}));
        // Collecting does not stop at the first match, whatever the options say.
        EXPECT_EQ(collectAllElements(catalog, std::vector<Criterion>{Criterion("AXRole", "AXStaticText")}, 5, true,
                                     options),
                  scene.shapeList({"hiddenText", "noPid"}));
    });
    const auto lines = scene.searchMessages(kSearchCategory, "CA: ");
    // Four collections with two lines each, one before and one after the walk. The visitor's own
    // lines start with "CAV: " and are not among them.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "CA: From [" + scene.brief(scene.shape("catalog")) + "], C=[all], D=5, I=true");
    // Index 4 opens the third collection, the one with two criteria, and index 5 is its result.
    // Without criteria the text is "all", as in the first line.
    EXPECT_EQ(lines[4], "CA: From [" + scene.brief(scene.shape("catalog")) +
                            "], C=[AXRole:AXStaticText(exact), AXTitle:O(prefix)], D=5, I=false");
    EXPECT_EQ(lines[5], "CA: Found 1");
    // One line for each of the two collections that leave ignored elements out.
    EXPECT_EQ(scene.searchMessages(kSearchCategory, "CAV: Skip ignored"),
              (std::vector<std::string>{"CAV: Skip ignored [" + scene.brief(scene.shape("hiddenText")) + "]",
                                        "CAV: Skip ignored [" + scene.brief(scene.shape("hiddenText")) + "]"}));
}

// Fixes the exact text of the helpers that the messages above are built from, including their
// empty cases.
TEST(SearchLogging, TextHelpersJoinAndDescribe) {
    EXPECT_EQ(describeCriteria({}), "none");
    EXPECT_EQ(describeCriteria({Criterion("AXRole", "AXButton"), Criterion("AXTitle", "OK", MatchType::suffix)}),
              "[AXRole:AXButton, match:exact], [AXTitle:OK, match:suffix]");
    EXPECT_EQ(describePid(std::nullopt), "PID system");
    EXPECT_EQ(describePid(42), "PID 42");
    // The two joiners differ only in what they put between the parts here: a comma for one, a bar
    // for the other.
    EXPECT_EQ(logSegments({"a", "b", "c"}), "a, b, c");
    EXPECT_EQ(formatLogSegments({"a", "b"}), "a | b");
    EXPECT_EQ(formatLogSegments(std::vector<std::string>{}), "");
    EXPECT_EQ(describeTextMap({}), "[:]");
    // Keys come out sorted, AXRole before AXTitle, whatever order they were given in. Quotes and
    // line breaks are escaped, so the text stays on one line.
    EXPECT_EQ(describeTextMap({{"AXTitle", "Say \"hi\"\n"}, {"AXRole", "AXButton"}}),
              "[\"AXRole\": \"AXButton\", \"AXTitle\": \"Say \\\"hi\\\"\\n\"]");
}

// Covers logging from the main domain, where the entry has to be readable at once.
TEST(SearchLogging, EntriesAreInTheLogWhenTheCallReturns) {
    testing::ScopedAXLogCapture log;
    platform::MainActor::run([] { logCritical("SearchLogging: critical"); });
    // Read as the store holds them, without a drain: the call has already drained.
    const auto entries = axGetLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, AXLogLevel::critical);
    EXPECT_EQ(entries[0].message, "SearchLogging: critical");
    // The file is recorded by its bare name without folders, so renaming this file means changing
    // this line.
    EXPECT_EQ(entries[0].file, "AXTreeTraversalTests.cpp");
    EXPECT_EQ(entries[0].details, std::nullopt);
    // Only the presence of a line number is checked, so edits above do not break the test.
    ASSERT_TRUE(entries[0].line.has_value());
}

// A search on a read lane never waits for the main domain to log: its entry is queued, and the
// next drain there keeps it, as it was made.
TEST(SearchLogging, EntriesMadeOutsideEveryDomainWaitForTheNextDrain) {
    testing::ScopedAXLogCapture log;
    testing::outsideEveryDomain([] { logWarning("SearchLogging: from a lane"); });
    // Nothing between the two calls logs from the main domain, so this read through the capture
    // has to bring the queued entry in.
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "SearchLogging: from a lane");
}

} // namespace
} // namespace ulmark
