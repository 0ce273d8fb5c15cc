#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathNavigation.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathHintElementLookup.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathStepNavigation.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchSceneTesting.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/StringPathNavigation.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using platform::log::Level;
using MatchType = JSONPathHintComponent::MatchType;

constexpr const char* kPathCategory = "Ulmark.PathNavigationUtilities";

class PathNavigationTest : public ::testing::Test {
protected:
    Element editor(const std::string& name) const { return scene.element(scene.editor, name); }
    std::string brief(const Element& element) const { return scene.brief(element); }
    bool logged(const std::string& message) const {
        const auto messages = scene.axLog.messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    std::optional<Element> steps(const Element& root, const std::vector<PathStep>& path,
                                 AXTraversalOptions options = {}) {
        return testing::outsideEveryDomain([&] { return findDescendantAtPath(root, path, false, options); });
    }
    std::optional<Element> text(const Element& from, const std::vector<std::string>& hint, std::int64_t maxDepth = 5) {
        return testing::outsideEveryDomain([&] { return navigateToElement(from, hint, maxDepth); });
    }
    std::optional<Element> json(const Element& from, const std::vector<JSONPathHintComponent>& hint,
                                std::int64_t maxDepth = 5) {
        return testing::outsideEveryDomain([&] { return navigateToElementByJSONPathHint(from, hint, maxDepth, "Start"); });
    }
    std::optional<Element> lookup(const std::string& app, const std::vector<PathHintItem>& hint) {
        return testing::outsideEveryDomain([&] { return getElement(app, hint, 5); });
    }

    testing::SearchDesktop scene;
};

TEST_F(PathNavigationTest, ApplicationsAreFoundByIdentifierOrProcessId) {
    const Element application = scene.application(scene.editor);
    EXPECT_EQ(testing::outsideEveryDomain([] { return getApplicationElement("TextEditor"); }), application);
    EXPECT_TRUE(logged("PN/AppEl: Obtained application element for 'TextEditor' (PID: " +
                       platform::text::describe(scene.editor) + "): [" + brief(application) + "]"));

    EXPECT_EQ(testing::outsideEveryDomain([] { return getApplicationElement("NoSuchApp"); }), std::nullopt);
    EXPECT_TRUE(logged("PN/AppEl: Could not find running application for identifier 'NoSuchApp'"));

    const Element shapes = scene.application(scene.shapes);
    EXPECT_EQ(testing::outsideEveryDomain([&] { return getApplicationElement(scene.shapes); }), shapes);
    EXPECT_TRUE(logged("PN/AppEl: Obtained application element for PID " + platform::text::describe(scene.shapes) +
                       " (com.example.Shapes): [" + brief(shapes) + "]"));
    // No process has the id: the element is still made, and named without a bundle.
    const auto nobody = testing::outsideEveryDomain([] { return getApplicationElement(std::int32_t{99999}); });
    ASSERT_TRUE(nobody.has_value());
    EXPECT_TRUE(logged("PN/AppEl: Obtained application element for PID 99999: [" + brief(*nobody) + "]"));
}

TEST_F(PathNavigationTest, EachStepSearchesOneChildsSubtreeAfterAnother) {
    const Element loop = scene.shape("loop");
    const PathStep texts{{Criterion("AXRole", "AXStaticText")}, std::nullopt, std::nullopt, std::nullopt};
    // Depth 1 below each child: the text below the first child wins over the second child itself.
    EXPECT_EQ(steps(loop, {texts}), scene.shape("loopA"));
    const PathStep shallow{{Criterion("AXRole", "AXStaticText")}, std::nullopt, std::nullopt, 0};
    EXPECT_EQ(steps(loop, {shallow}), scene.shape("loopB"));
    // Any one criterion, and a step's match type, when asked.
    const PathStep anyOf{{Criterion("AXValue", "Z"), Criterion("AXValue", "B")}, std::nullopt, false, 0};
    EXPECT_EQ(steps(loop, {anyOf}), scene.shape("loopB"));
    const PathStep prefixed{{Criterion("AXTitle", "Sha")}, MatchType::prefix, std::nullopt, 0};
    EXPECT_EQ(steps(scene.application(scene.shapes), {prefixed}), scene.shape("shapes"));

    // No steps: the root itself, after the opening and closing lines.
    EXPECT_EQ(steps(loop, {}), loop);
    const auto lines = scene.searchMessages(kPathCategory);
    EXPECT_EQ(lines.at(lines.size() - 2),
              "PN/findDescendantAtPath: Starting path navigation. Initial root: " + brief(loop) + ". Path components: 0");
    EXPECT_EQ(lines.back(), "PN/findDescendantAtPath: Successfully navigated full path. Final element: " + brief(loop));
}

TEST_F(PathNavigationTest, AStepWithoutChildrenOrWithoutAMatchEndsTheWalk) {
    const PathStep texts{{Criterion("AXRole", "AXStaticText")}, std::nullopt, std::nullopt, std::nullopt};
    const PathStep nothing{{Criterion("AXTitle", "Nothing")}, std::nullopt, std::nullopt, 2};
    EXPECT_EQ(steps(scene.shape("loop"), {texts, texts}), std::nullopt);
    EXPECT_EQ(scene.searchRecords(kPathCategory).back(),
              (std::pair<Level, std::string>{
                  Level::warning, "PN/findDescendantAtPath: [Component 2] No children found (or list was empty) for " +
                                      brief(scene.shape("loopA")) +
                                      ". Path navigation cannot proceed further down this branch."}));
    EXPECT_EQ(steps(scene.shape("loop"), {nothing}), std::nullopt);
    EXPECT_EQ(scene.searchRecords(kPathCategory).back(),
              (std::pair<Level, std::string>{
                  Level::warning, "PN/findDescendantAtPath: [Component 1] FAILED to find match for component criteria: "
                                  "[Criteria: (AXTitle:Nothing(exact)), MatchType: exact, MatchAll: true, Depth: 2] "
                                  "within children of " +
                                      brief(scene.shape("loop"))}));
}

TEST_F(PathNavigationTest, TextHintsTakeOneSegmentPerStep) {
    const Element application = scene.application(scene.editor);
    EXPECT_EQ(text(application, {"application", "role:AXWindow, AXTitle:Untitled", "AXRole:AXTextField"}),
              editor("search"));
    // A matching current element keeps its place when no child matches.
    EXPECT_EQ(text(application, {"AXTitle:Untitled", "AXTitle:Untitled"}), editor("document"));
    // Class lists compare by contains; short keys outside the families are read as written.
    const Element shapes = scene.application(scene.shapes);
    EXPECT_EQ(text(shapes, {"AXTitle:Catalog", "axdomclasslist:btn-prim"}), scene.shape("listClasses"));
    EXPECT_EQ(text(shapes, {"title:Catalog"}), std::nullopt);
    EXPECT_TRUE(logged("Path component 'title:Catalog' with criteria [\"title\": \"Catalog\"] did not match any "
                       "child or current element [" +
                       brief(shapes) + "]. Path so far: title:Catalog"));

    scene.axLog.clear();
    EXPECT_EQ(text(application, {}), application);
    EXPECT_EQ(scene.axMessages("Navigation successful"),
              std::vector<std::string>{"Navigation successful. Final element: " + brief(application)});
}

TEST_F(PathNavigationTest, TextHintsCountSegmentsAndRefuseWhatDoesNotParse) {
    const Element application = scene.application(scene.editor);
    EXPECT_EQ(text(application, {"APPLICATION"}, 0), application);
    EXPECT_EQ(text(application, {"application", "role:AXWindow", "AXRole:AXButton"}, 2), std::nullopt);
    EXPECT_TRUE(logged("Navigation aborted: Path hint index 2 reached maxDepth 2. Path so far: application -> "
                       "role:AXWindow -> AXRole:AXButton"));
    EXPECT_EQ(text(application, {"role:AXWindow", "application"}), std::nullopt);
    const auto lines = scene.axLog.lines();
    EXPECT_EQ(lines.back().level, AXLogLevel::error);
    EXPECT_EQ(lines.back().message,
              "CRITICAL_NAV_PARSE_FAILURE_MARKER: Empty or unparsable criteria from pathComponentString 'application'");
}

TEST_F(PathNavigationTest, JSONHintsTakeDirectAndDeepSteps) {
    const auto component = [](std::string attribute, std::string value, std::optional<std::int64_t> depth = {},
                              std::optional<MatchType> matchType = {}) {
        return JSONPathHintComponent{std::move(attribute), std::move(value), depth, matchType};
    };
    // Breadth first: the text two levels down in a later branch wins over one three levels down.
    const Element shapes = scene.shape("shapes");
    EXPECT_EQ(json(shapes, {component("role", "AXStaticText", 3)}), scene.shape("loopB"));
    // A deep step takes the current element first; a direct one prefers a child.
    EXPECT_EQ(json(scene.shape("loop"), {component("role", "AXGroup", 2)}), scene.shape("loop"));
    EXPECT_EQ(json(scene.shape("loop"), {component("role", "AXGroup")}), scene.shape("loopInner"));
    EXPECT_EQ(json(scene.shape("loopB"), {component("value", "B", 0)}), scene.shape("loopB"));
    EXPECT_EQ(json(shapes, {component("title", "G", std::nullopt, MatchType::prefix)}), scene.shape("button"));
    EXPECT_EQ(json(shapes, {component("title", "G")}), std::nullopt);
    EXPECT_EQ(json(scene.shape("button"), {component("title", "In", 1, MatchType::prefix)}),
              scene.shape("buttonChild"));
    // Without an alias there are no criteria: the first child, or the element itself.
    EXPECT_EQ(json(shapes, {component("AXRole", "anything")}), scene.shape("deep"));
    EXPECT_EQ(json(scene.shape("loopB"), {component("AXRole", "anything")}), scene.shape("loopB"));
    EXPECT_EQ(json(shapes, {component("AXRole", "anything", 3)}), shapes);
    EXPECT_TRUE(logged("PathNav/JPHN: Converted JSON component to criteria: [:]. MatchType: exact, "
                       "MaxDepthForSearch: 3"));
}

TEST_F(PathNavigationTest, JSONHintsSkipApplicationAndCountComponents) {
    const Element application = scene.application(scene.editor);
    const JSONPathHintComponent untitled{"title", "Untitled"};
    const JSONPathHintComponent anyApp{"Application", "x"};
    const JSONPathHintComponent link{"role", "AXLink", 4};
    EXPECT_EQ(json(application, {untitled, anyApp, link}), editor("link"));
    EXPECT_TRUE(logged("PathNav/JPHN: JSON path component 1 is 'application'. Using current element (app root) as "
                       "context for next component."));
    EXPECT_EQ(json(application, {untitled, link}, 1), std::nullopt);
    EXPECT_TRUE(logged("PathNav/JPHN: Navigation aborted: JSON path hint index 1 reached overallMaxDepth 1. Path so "
                       "far: Start -> AXTitle:Untitled -> AXRole:AXLink"));
    EXPECT_EQ(json(application, {untitled, {"role", "AXLink", 2}}), std::nullopt);
    EXPECT_TRUE(logged("PathNav/JPHN: JSON path component 'AXRole:AXLink' with criteria [\"AXRole\": \"AXLink\"] "
                       "did not match any child or current element [" +
                       brief(editor("document")) +
                       "]. Path so far: Start -> AXTitle:Untitled -> AXRole:AXLink. Search depth was 2."));

    scene.axLog.clear();
    EXPECT_EQ(json(application, {}), application);
    EXPECT_EQ(scene.axMessages("PathNav/JPHN: Navigation successful"),
              std::vector<std::string>{"PathNav/JPHN: Navigation successful. Final element: [" + brief(application) +
                                       "]. Full path: Start"});
}

TEST_F(PathNavigationTest, GetElementRoutesEachKindOfHint) {
    const auto route = [](std::vector<std::string> texts) {
        std::vector<PathHintItem> items;
        for (auto& segment : texts)
            items.push_back(PathHintItem::text(std::move(segment)));
        return items;
    };
    EXPECT_EQ(lookup("TextEditor", route({"application", "role:AXWindow, AXTitle:Untitled", "AXRole:AXTextField"})),
              editor("search"));

    scene.axLog.clear();
    EXPECT_EQ(lookup("TextEditor", {PathHintItem::component({"title", "Untitled"}),
                                    PathHintItem::component({"role", "AXLink", 4})}),
              editor("link"));
    EXPECT_EQ(scene.axMessages("PathNav/JPHN: Navigation successful").back(),
              "PathNav/JPHN: Navigation successful. Final element: [" + brief(editor("link")) +
                  "]. Full path: Application -> AXTitle:Untitled -> AXRole:AXLink");
    EXPECT_TRUE(logged("PN/GetEl: Interpreting path hint as [JSONPathHintComponent]. Count: 2. Hint: "
                       "AXTitle:Untitled -> AXRole:AXLink"));

    scene.axLog.clear();
    EXPECT_EQ(lookup("TextEditor", {PathHintItem::text("role:AXWindow"), PathHintItem::component({"role", "AXLink"})}),
              std::nullopt);
    const auto lines = scene.axLog.lines();
    EXPECT_EQ(lines.back().level, AXLogLevel::error);
    EXPECT_EQ(lines.back().message,
              "PN/GetEl: Path hint type is not [String] or [JSONPathHintComponent]. Hint: [\"role:AXWindow\", "
              "JSONPathHintComponent(attribute: \"role\", value: \"AXLink\", depth: nil, matchType: nil)]. Cannot "
              "navigate.");
    EXPECT_EQ(lookup("TextEditor", {PathHintItem::other("42")}), std::nullopt);
    EXPECT_EQ(scene.axLog.messages().back(),
              "PN/GetEl: Path hint type is not [String] or [JSONPathHintComponent]. Hint: [42]. Cannot navigate.");

    // An empty hint takes the text route and answers the root.
    scene.axLog.clear();
    EXPECT_EQ(lookup("TextEditor", {}), scene.application(scene.editor));
    EXPECT_TRUE(logged("PN/GetEl: Interpreting path hint as [String]. Count: 0. Hint: "));
}

TEST_F(PathNavigationTest, GetElementReadsDecimalIdentifiersAsProcessIds) {
    struct Case {
        std::string identifier;
        std::optional<std::int32_t> pid;
    };
    const std::vector<Case> cases = {
        {"123", 123}, {"+7", 7}, {"2147483648", std::nullopt}, {"12a", std::nullopt}, {"+", std::nullopt},
    };
    for (const auto& c : cases) {
        scene.axLog.clear();
        const auto root = lookup(c.identifier, {});
        if (c.pid) {
            EXPECT_EQ(root, scene.application(*c.pid)) << c.identifier;
            EXPECT_TRUE(scene.axMessages("PN/AppEl: Obtained application element for PID " +
                                         platform::text::describe(*c.pid) + ":")
                            .size() == 1)
                << c.identifier;
            EXPECT_TRUE(scene.axMessages("PN/AppEl: Attempting").empty()) << c.identifier;
        } else {
            EXPECT_EQ(root, std::nullopt) << c.identifier;
            EXPECT_TRUE(logged("PN/AppEl: Could not find running application for identifier '" + c.identifier + "'"))
                << c.identifier;
            EXPECT_TRUE(logged("PN/GetEl: Could not get root application element for '" + c.identifier + "'."))
                << c.identifier;
        }
    }
}

} // namespace
} // namespace ulmark
