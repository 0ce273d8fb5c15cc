#include "Ulmark/AccessibilitySearchAndPathNavigation/TextExtraction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchSceneTesting.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {


// Elements with every combination of text attributes the extraction reads.
constexpr const char* kTextExtractionScene = R"({
  "apps": [{
    "name": "Texts", "bundleIdentifier": "com.example.Texts",
    "windows": [{"name": "texts", "title": "Texts", "frame": [[0, 0], [800, 600]], "chrome": false, "children": [
      {"name": "ok", "role": "AXStaticText", "title": "OK", "value": "OK", "frame": [[0, 0], [10, 10]]},
      {"name": "padded", "role": "AXStaticText", "title": "  padded  ", "frame": [[0, 0], [10, 10]]},
      {"name": "number", "role": "AXSlider", "value": 5, "frame": [[0, 0], [10, 10]]},
      {"name": "parent", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
        {"name": "a", "role": "AXStaticText", "value": "A", "frame": [[0, 0], [10, 10]]},
        {"name": "b", "role": "AXStaticText", "value": "B", "frame": [[0, 0], [10, 10]]}
      ]},
      {"name": "helpOnly", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "attributes": {"AXHelp": "Tip"}},
      {"name": "placeholderOnly", "role": "AXGroup", "frame": [[0, 0], [10, 10]],
       "attributes": {"AXPlaceholderValue": "Type here"}},
      {"name": "outer", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
        {"name": "mid", "role": "AXGroup", "title": "Mid", "frame": [[0, 0], [10, 10]], "children": [
          {"name": "inner", "role": "AXStaticText", "title": "Inner", "frame": [[0, 0], [10, 10]]}
        ]}
      ]},
      {"name": "silent", "role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [
        {"name": "silentA", "role": "AXGroup", "frame": [[0, 0], [10, 10]]},
        {"name": "silentB", "role": "AXGroup", "frame": [[0, 0], [10, 10]]}
      ]}
    ]}]
  }]
})";

class TextExtractionTest : public ::testing::Test {
protected:
    Element text(const std::string& name) const { return scene.element(texts, name); }

    std::optional<std::string> merged(const Element& element, bool includeChildren = true, std::int64_t maxDepth = 5) {
        return testing::outsideEveryDomain([&] { return extractMergedText(element, includeChildren, maxDepth); });
    }
    std::optional<std::string> firstFound(const Element& element, std::int64_t maxDepth = 3) {
        return testing::outsideEveryDomain([&] { return extractTextFromElement(element, maxDepth, 0); });
    }
    std::optional<std::string> direct(const Element& element) {
        return testing::outsideEveryDomain([&] { return extractTextFromElementNonRecursive(element); });
    }

    testing::SearchDesktop scene;
    const std::int32_t texts = platform::sim::Scene::parse(kTextExtractionScene).apply(scene.desktop).at(0);
};

TEST_F(TextExtractionTest, TheTwoFamiliesReadDifferentAttributesInDifferentWays) {
    struct Case {
        const char* element;
        std::optional<std::string> merged;
        std::optional<std::string> firstFound;
        std::optional<std::string> direct;
    };
    const std::vector<Case> cases = {
        {"ok", "OK OK", "OK", "OK"},
        {"padded", "padded", "  padded  ", "  padded  "},
        {"number", std::nullopt, std::nullopt, std::nullopt},
        {"parent", "A B", "A B", std::nullopt},
        {"helpOnly", std::nullopt, "Tip", "Tip"},
        {"placeholderOnly", "Type here", std::nullopt, "Type here"},
        // A descendant with its own text ends the first-found descent on its branch.
        {"outer", "Mid Inner", "Mid", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merged(text(c.element)), c.merged) << c.element;
        EXPECT_EQ(firstFound(text(c.element)), c.firstFound) << c.element;
        EXPECT_EQ(direct(text(c.element)), c.direct) << c.element;
    }
    EXPECT_EQ(merged(text("parent"), false), std::nullopt);
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(TextExtraction::collectDirectText(text("ok")), (std::vector<std::string>{"OK", "OK"}));
        EXPECT_EQ(TextExtraction::joinedText({" ", ""}), std::nullopt);
        EXPECT_EQ(TextExtraction::mergeText("", "x"), "x");
        EXPECT_EQ(TextExtraction::mergeText("a", "b"), "a b");
        EXPECT_EQ(TextExtraction::mergeText(std::nullopt, std::nullopt), std::nullopt);
        EXPECT_EQ(TextExtraction::mergeText("a", ""), "a");
    });
}

TEST_F(TextExtractionTest, DepthLimitsBoundBothFamilies) {
    EXPECT_EQ(merged(text("outer"), true, 0), std::nullopt);
    EXPECT_EQ(merged(text("mid"), true, 0), "Mid");
    EXPECT_EQ(merged(text("outer"), true, 1), "Mid");
    EXPECT_EQ(merged(text("outer"), true, 2), "Mid Inner");
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(TextExtraction::childText(text("parent"), true, 0, 0), std::nullopt);
        EXPECT_EQ(TextExtraction::childText(text("parent"), true, 1, 0), "A B");
    });
    EXPECT_EQ(scene.ax->reads(scene.ref(texts, "parent"), "AXChildren"), 1);

    // Children one level below the limit are looked at, logged and give nothing.
    scene.axLog.clear();
    EXPECT_EQ(firstFound(text("parent"), 0), std::nullopt);
    EXPECT_EQ(scene.axMessages("extractTextFromElement: "),
              (std::vector<std::string>{
                  "extractTextFromElement: Max depth reached for element: " + scene.brief(text("a")),
                  "extractTextFromElement: Max depth reached for element: " + scene.brief(text("b")),
                  "extractTextFromElement: No text found for element: " + scene.brief(text("parent")),
              }));
}

TEST_F(TextExtractionTest, EachChildsResultIsLogged) {
    scene.axLog.clear();
    EXPECT_EQ(merged(text("parent")), "A B");
    EXPECT_EQ(scene.axMessages("TextExtraction/Content: "),
              (std::vector<std::string>{
                  "TextExtraction/Content: Extracted 'A' for element\n" + scene.brief(text("a")) +
                      " (children included: true, depth: 1)",
                  "TextExtraction/Content: Extracted 'B' for element\n" + scene.brief(text("b")) +
                      " (children included: true, depth: 1)",
                  "TextExtraction/Content: Extracted 'A B' for element\n" + scene.brief(text("parent")) +
                      " (children included: true, depth: 0)",
              }));

    scene.axLog.clear();
    EXPECT_EQ(merged(text("silent"), false), std::nullopt);
    EXPECT_EQ(testing::outsideEveryDomain([&] { return TextExtraction::childText(text("silent"), true, 5, 0); }), std::nullopt);
    EXPECT_EQ(scene.axMessages("TextExtraction/Content: "),
              (std::vector<std::string>{
                  "TextExtraction/Content: No direct text found for " + scene.brief(text("silent")) +
                      "\n(children included: false, depth: 0)",
                  "TextExtraction/Content: No direct text found for " + scene.brief(text("silentA")) +
                      "\n(children included: true, depth: 1)",
                  "TextExtraction/Content: No direct text found for " + scene.brief(text("silentB")) +
                      "\n(children included: true, depth: 1)",
              }));
}

TEST_F(TextExtractionTest, ACycleThroughAlternativeChildrenEndsWithTheAnswerOfTheTree) {
    // "loopInner" lists its own parent "loop" among its contents. Without a cycle check a large
    // depth limit would read round the loop until the limit (or the stack) ran out.
    const Element loop = scene.shape("loop");
    const Element inner = scene.shape("loopInner");
    EXPECT_EQ(merged(loop, true, 1'000'000), "A B");
    EXPECT_EQ(firstFound(loop, 1'000'000), "A B");
    EXPECT_EQ(merged(inner, true, 1'000'000), "A B");
    EXPECT_EQ(firstFound(inner, 1'000'000), "A B");
}

} // namespace
} // namespace ulmark
