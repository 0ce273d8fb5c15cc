#include "Ulmark/AccessibilitySearchAndPathNavigation/ElementSearch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchSceneTesting.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using platform::log::Level;

constexpr const char* kFindCategory = "Ulmark.ElementSearch";

Locator locatorOf(std::string_view json) {
    return platform::json::decode<Locator>(json, platform::json::CoderOptions::plain());
}

class FindTargetElementTest : public ::testing::Test {
protected:
    FindTargetElementResult find(const Locator& locator, std::int64_t maxDepth, AXTraversalOptions options = {},
                                 std::function<double()> clock = {}) {
        if (!clock)
            clock = still.function();
        return testing::outsideEveryDomain([&] { return findTargetElement("TextEditor", locator, maxDepth, options, clock); });
    }
    Element editor(const std::string& name) const { return scene.element(scene.editor, name); }
    std::string applicationRoot() const { return "application root " + scene.brief(scene.application(scene.editor)); }

    // What the criteria search's visitor narrated: the number of elements it tested and the
    // deepest depth among them.
    std::pair<std::int64_t, std::int64_t> visitorCounts() const {
        std::int64_t tested = 0;
        std::int64_t deepest = 0;
        for (const auto& line : scene.searchMessages(kFindCategory, "SV: [")) {
            ++tested;
            const auto at = line.rfind("] @");
            const auto space = line.find(' ', at + 3);
            deepest = std::max(deepest, std::int64_t{std::stoll(line.substr(at + 3, space - at - 3))});
        }
        return {tested, deepest};
    }

    testing::SearchDesktop scene;
    testing::SteppingClock still;
};

TEST_F(FindTargetElementTest, CriteriaAreSearchedFromTheApplicationRoot) {
    const auto bold = find(locatorOf(R"({"criteria":[{"attribute":"AXRole","value":"AXCheckBox"},)"
                                     R"({"attribute":"AXTitle","value":"Bold"}]})"),
                           10);
    EXPECT_EQ(bold.element, editor("bold"));
    EXPECT_EQ(bold.error, std::nullopt);
    EXPECT_EQ(scene.searchMessages(kFindCategory, "FTE: App=").front(),
              "FTE: App='TextEditor', D=10, C=[AXRole:AXCheckBox, match:exact], [AXTitle:Bold, match:exact], PH=0");
    EXPECT_EQ(scene.searchMessages(kFindCategory, "FindTargetEl:").size(), 1u);
}

TEST_F(FindTargetElementTest, ANotFoundTextCarriesTheWalksOwnCounts) {
    const auto nope = find(locatorOf(R"({"criteria":[{"attribute":"AXTitle","value":"Nope"}]})"), 10);
    EXPECT_EQ(nope.element, std::nullopt);
    const auto [tested, deepest] = visitorCounts();
    // The window's web content lies below a scroll area, a web area and a group.
    EXPECT_EQ(deepest, 5);
    EXPECT_GT(tested, 10);
    const std::string expected = "FTE: Not found C=[AXTitle:Nope] from " + applicationRoot() +
                                 ", Max depth visited = " + std::to_string(deepest) +
                                 " of 10, Nodes visited = " + std::to_string(tested);
    EXPECT_EQ(nope.error, expected);
    EXPECT_EQ(scene.searchRecords(kFindCategory).back(), (std::pair<Level, std::string>{Level::warning, expected}));

    // A depth of 0 tests the application element alone.
    const auto shallow = find(locatorOf(R"({"criteria":[{"attribute":"AXTitle","value":"Nope"}]})"), 0);
    EXPECT_EQ(shallow.error, "FTE: Not found C=[AXTitle:Nope] from " + applicationRoot() +
                                 ", Max depth visited = 0 of 0, Nodes visited = 1");
}

TEST_F(FindTargetElementTest, ARunOutBudgetReportsWhatWasVisitedAfterItsWarning) {
    // The start reading and the application's reading agree; the third reading is later.
    testing::SteppingClock clock(2);
    const auto result = find(locatorOf(R"({"criteria":[{"attribute":"AXTitle","value":"Bold"}]})"), 10,
                             AXTraversalOptions{0, false, true}, clock.function());
    EXPECT_EQ(result.error, "FTE: Not found C=[AXTitle:Bold] from " + applicationRoot() +
                                ", Max depth visited = 0 of 10, Nodes visited = 1");
    const auto records = scene.searchRecords(kFindCategory);
    const auto timeout = std::find(records.begin(), records.end(),
                                   std::pair<Level, std::string>{
                                       Level::warning, "Traverse: search timeout (0.0s) reached. Aborting traversal."});
    ASSERT_NE(timeout, records.end());
    EXPECT_EQ(std::distance(timeout, records.end()), 2);
    EXPECT_EQ(records.back().second, *result.error);
}

TEST_F(FindTargetElementTest, APathHintLeadsTheSearchToWhereItStarts) {
    const std::string window = scene.brief(scene.element(scene.editor, "document"));
    const auto missing = find(locatorOf(R"({"path_from_root":[{"attribute":"role","value":"AXWindow"}],)"
                                        R"("criteria":[{"attribute":"AXTitle","value":"Nope"}]})"),
                              3);
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_TRUE(missing.error->starts_with("FTE: Not found C=[AXTitle:Nope] from navigated path element " + window +
                                           ", Max depth visited = "))
        << *missing.error;
    EXPECT_EQ(scene.searchMessages(kFindCategory, "FTE: Path nav OK"),
              std::vector<std::string>{"FTE: Path nav OK -> " + window});

    const auto found = find(locatorOf(R"({"path_from_root":[{"attribute":"ROLE","value":"AXWindow"}],)"
                                      R"("criteria":[{"attribute":"AXTitle","value":"Bold"}]})"),
                            1);
    EXPECT_EQ(found.element, editor("bold"));

    // A hint alone answers where it leads; an accessibility name is used as written.
    const auto hintOnly =
        find(locatorOf(R"({"path_from_root":[{"attribute":"AXTitle","value":"Untitled"}]})"), 3);
    EXPECT_EQ(hintOnly.element, scene.element(scene.editor, "document"));
    EXPECT_EQ(scene.searchMessages(kFindCategory, "FTE: PH only").back(), "FTE: PH only -> " + window);

    const auto lost = find(locatorOf(R"({"path_from_root":[{"attribute":"role","value":"AXWindow"},)"
                                     R"({"attribute":"title","value":"Nowhere","matchType":"contains"}],)"
                                     R"("criteria":[{"attribute":"AXTitle","value":"Bold"}]})"),
                           3);
    EXPECT_EQ(lost.element, std::nullopt);
    EXPECT_EQ(lost.error, "FTE: Path nav failed, at: [AXRole:AXWindow\n    -> AXTitle:Nowhere]");
}

TEST_F(FindTargetElementTest, OnlyAScanOfEveryRoleFindsWhatLiesBelowAButton) {
    const auto locator = locatorOf(R"({"criteria":[{"attribute":"AXTitle","value":"Unsaved"}]})");
    EXPECT_EQ(find(locator, 10, AXTraversalOptions{30, false, true}).element, std::nullopt);
    EXPECT_EQ(find(locator, 10, AXTraversalOptions{30, true, true}).element, editor("saveBadge"));
}

TEST_F(FindTargetElementTest, MatchAllMatchTypesAndFirstMatchFollowTheLocatorAndOptions) {
    // One criterion of several is enough without matchAll.
    const auto any = find(locatorOf(R"({"matchAll":false,"criteria":[{"attribute":"AXTitle","value":"Nope"},)"
                                    R"({"attribute":"AXTitle","value":"Clear"}]})"),
                          10);
    EXPECT_EQ(any.element, editor("clear"));
    const auto all = find(locatorOf(R"({"criteria":[{"attribute":"AXTitle","value":"Nope"},)"
                                    R"({"attribute":"AXTitle","value":"Clear"}]})"),
                          10);
    EXPECT_EQ(all.element, std::nullopt);

    // The first criterion's match type is the default of the others; without one it is exact,
    // whatever later criteria say.
    const auto prefixed = find(locatorOf(R"({"criteria":[{"attribute":"AXRole","value":"AXBut","matchType":"prefix"},)"
                                         R"({"attribute":"AXTitle","value":"Sa"}]})"),
                               10);
    EXPECT_EQ(prefixed.element, editor("save"));
    const auto exactFirst = find(locatorOf(R"({"criteria":[{"attribute":"AXTitle","value":"Sa"},)"
                                           R"({"attribute":"AXRole","value":"AXBut","matchType":"prefix"}]})"),
                                 10);
    EXPECT_EQ(exactFirst.element, std::nullopt);
    EXPECT_EQ(scene.searchMessages(kFindCategory, "FTE: Apply").back(),
              "FTE: Apply C=2 from " + applicationRoot() + ", MA=true, MT=default/exact");

    // Without stopping, the last match in visiting order is the answer.
    const auto buttons =
        locatorOf(R"({"criteria":[{"attribute":"AXTitle","value":"Clear, Save","matchType":"containsAny"}]})");
    EXPECT_EQ(find(buttons, 10).element, editor("clear"));
    EXPECT_EQ(find(buttons, 10, AXTraversalOptions{30, false, false}).element, editor("save"));
}

TEST_F(FindTargetElementTest, AMissingApplicationOrAnEmptyLocatorIsAnError) {
    const auto missing = testing::outsideEveryDomain([] { return findTargetElement("NoSuchApp", Locator{}, 5); });
    EXPECT_EQ(missing.element, std::nullopt);
    EXPECT_EQ(missing.error, "Application not found or not accessible: NoSuchApp");
    EXPECT_EQ(scene.searchRecords(kFindCategory).back(),
              (std::pair<Level, std::string>{Level::error, "FTE: No app element for NoSuchApp"}));

    const auto empty = find(locatorOf(R"({"path_from_root":[]})"), 5);
    EXPECT_EQ(empty.element, std::nullopt);
    EXPECT_EQ(empty.error, "FTE: No criteria, no path hint");
    EXPECT_EQ(scene.searchRecords(kFindCategory).back(),
              (std::pair<Level, std::string>{Level::error, "FTE: No criteria, no path hint"}));
}

TEST_F(FindTargetElementTest, TheFormWithoutOptionsReadsTheDefaults) {
    const auto locator = locatorOf(R"({"criteria":[{"attribute":"AXTitle","value":"Unsaved"}]})");
    EXPECT_EQ(testing::outsideEveryDomain([&] { return findTargetElement("TextEditor", locator, 10); }).element, std::nullopt);
    setUlmkScanAll(true);
    const auto scanned = testing::outsideEveryDomain([&] { return findTargetElement("TextEditor", locator, 10); });
    setUlmkScanAll(false);
    EXPECT_EQ(scanned.element, editor("saveBadge"));
}

} // namespace
} // namespace ulmark
