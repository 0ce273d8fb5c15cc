#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/RewiredAXBackend.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::Rect;
using platform::Value;
using platform::testing::Desktop;

Desktop::NodeSpec node(std::string name, std::string role, std::optional<std::string> title, Rect frame) {
    Desktop::NodeSpec spec;
    spec.name = std::move(name);
    spec.role = std::move(role);
    spec.title = std::move(title);
    spec.frame = frame;
    return spec;
}

// main (window) ─┬ toolbar ─┬ save ("Save", id "save-button")
//                │          ├ hiddenButton ("Secret Save", hidden) ── inner ("Save inside hidden")
//                │          └ bare (no role, "Bare save")
//                ├ form (disabled, "Form group") ── name (text field "Café", placeholder "Your name")
//                ├ help (link, help "Opens the manual")
//                └ volume (slider, value 5) ── knob
Desktop::AppSpec searchApp() {
    auto save = node("save", "AXButton", "Save", Rect(10, 10, 80, 30));
    save.attributes["AXIdentifier"] = Value::string("save-button");
    auto inner = node("inner", "AXStaticText", std::nullopt, Rect(100, 10, 50, 20));
    inner.value = Value::string("Save inside hidden");
    auto hidden = node("hiddenButton", "AXButton", "Secret Save", Rect(100, 10, 80, 30));
    hidden.attributes["AXHidden"] = Value::boolean(true);
    hidden.children = {inner};
    auto bare = node("bare", "AXUnknown", "Bare save", Rect(200, 10, 80, 30));
    bare.attributes["AXRole"] = Value::null();
    auto toolbar = node("toolbar", "AXGroup", std::nullopt, Rect(0, 0, 600, 50));
    toolbar.children = {save, hidden, bare};

    auto name = node("name", "AXTextField", std::nullopt, Rect(10, 70, 200, 24));
    name.text = "Caf\xC3\xA9";
    name.attributes["AXPlaceholderValue"] = Value::string("Your name");
    auto form = node("form", "AXGroup", std::nullopt, Rect(0, 60, 600, 100));
    form.attributes["AXEnabled"] = Value::boolean(false);
    form.attributes["AXDescription"] = Value::string("Form group");
    form.children = {name};

    auto help = node("help", "AXLink", "Help", Rect(10, 200, 60, 20));
    help.attributes["AXHelp"] = Value::string("Opens the manual");
    auto knob = node("knob", "AXValueIndicator", "Knob", Rect(20, 250, 10, 10));
    auto volume = node("volume", "AXSlider", std::nullopt, Rect(10, 240, 200, 30));
    volume.value = Value::integer(5);
    volume.children = {knob};

    Desktop::WindowSpec window;
    window.name = "main";
    window.title = "Main";
    window.frame = Rect(100, 100, 600, 400);
    window.chrome = false;
    window.children = {toolbar, form, help, volume};

    Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Search";
    app.name = "Search";
    app.windows = {window};
    return app;
}

class ElementSearchTest : public ::testing::Test {
protected:
    ElementSearchTest()
        : ax_(std::make_shared<testing::RewiredAXBackend>(desktop.backends().ax)), backends_(withRewiredAX()),
          pid_(desktop.launch(searchApp())) {}

    platform::Backends withRewiredAX() const {
        auto backends = desktop.backends();
        backends.ax = ax_;
        return backends;
    }

    platform::ax::ElementRef ref(const std::string& name) const {
        if (name == "main")
            return *desktop.windowElement(*desktop.windowID(pid_, "main"));
        return *desktop.element(pid_, name);
    }
    Element element(const std::string& name) const { return Element(ref(name)); }
    Element window() const { return element("main"); }

    std::vector<Element> elements(const std::vector<std::string>& names) const {
        std::vector<Element> result;
        for (const auto& name : names)
            result.push_back(element(name));
        return result;
    }

    std::int64_t childReads() const {
        std::int64_t n = 0;
        for (const auto& call : desktop.callLog())
            n += call.function == "copyAttributeValue" && call.detail == "AXChildren" ? 1 : 0;
        return n;
    }

    Desktop desktop;
    std::shared_ptr<testing::RewiredAXBackend> ax_;
    platform::ScopedBackends backends_;
    std::int32_t pid_;
};

TEST_F(ElementSearchTest, TextSearchFindsMatchesInVisitingOrder) {
    struct Case {
        const char* label;
        std::string query;
        ElementSearchOptions options;
        std::vector<std::string> expected;
    };
    const auto with = [](auto change) {
        ElementSearchOptions options;
        change(options);
        return options;
    };
    const std::vector<Case> cases = {
        {"title, text value and a role-less title", "save", {}, {"save", "hiddenButton", "inner", "bare"}},
        {"capitals against lower case", "SECRET", with([](auto& o) { o.caseInsensitive = false; }), {}},
        {"exact case", "Secret", with([](auto& o) { o.caseInsensitive = false; }), {"hiddenButton"}},
        {"empty query", "", {}, {}},
        {"a blank query, though many texts hold a space", " ", {}, {}},
        {"two spaces", "  ", {}, {}},
        {"blank across lines", " \n\t", {}, {}},
        {"a space inside a query still counts", "t s", {}, {"hiddenButton"}},
        {"placeholder", "your name", {}, {"name"}},
        {"description", "form", {}, {"form"}},
        {"help", "manual", {}, {"help"}},
        {"identifier", "-button", {}, {"save"}},
        {"window title", "main", {}, {"main"}},
        {"decomposed query, composed text", "cafe\xCC\x81", {}, {"name"}},
        {"full lower-casing of the query", "CAF\xC3\x89", {}, {"name"}},
        {"a base letter is not its accented form", "cafe", {}, {}},
        {"hidden left out, its subtree still searched", "save", with([](auto& o) { o.visibleOnly = true; }),
         {"save", "inner", "bare"}},
        {"disabled left out, its subtree still searched", "o", with([](auto& o) { o.enabledOnly = true; }),
         {"save", "name", "help", "knob"}},
        {"included roles; no role passes", "save", with([](auto& o) { o.includeRoles = {"AXButton"}; }),
         {"save", "hiddenButton", "bare"}},
        {"excluded roles", "save", with([](auto& o) { o.excludeRoles = {"AXButton"}; }), {"inner", "bare"}},
        {"depth limit", "save", with([](auto& o) { o.maxDepth = 2; }), {"save", "hiddenButton", "bare"}},
        {"depth limit of 1", "save", with([](auto& o) { o.maxDepth = 1; }), {}},
        {"no limit below 0", "knob", with([](auto& o) { o.maxDepth = -1; }), {"knob"}},
    };
    testing::outsideEveryDomain([&] {
        for (const auto& c : cases)
            EXPECT_EQ(window().searchElements(c.query, c.options), elements(c.expected)) << c.label;
    });
}

TEST_F(ElementSearchTest, MatchesTestsOneElementOnly) {
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(element("save").matches("save", {}));
        EXPECT_FALSE(element("toolbar").matches("save", {}));
        ElementSearchOptions visible;
        visible.visibleOnly = true;
        EXPECT_FALSE(element("hiddenButton").matches("secret", visible));
        // The start element is tested like any other and can be the only result.
        EXPECT_EQ(element("form").searchElements("group", {}), elements({"form"}));
        EXPECT_EQ(element("form").searchElements("caf", {}), elements({"name"}));
    });
}

TEST_F(ElementSearchTest, FindElementStopsAtTheFirstMatch) {
    testing::outsideEveryDomain([&] {
        desktop.clearCallLog();
        EXPECT_EQ(window().findElement("save", {}), element("save"));
        // The window and the toolbar were expanded; nothing after "save" was.
        EXPECT_EQ(childReads(), 2);
        EXPECT_EQ(window().findElement("nothing like this", {}), std::nullopt);
        ElementSearchOptions shallow;
        shallow.maxDepth = 1;
        EXPECT_EQ(window().findElement("manual", shallow), element("help"));
        EXPECT_EQ(window().findElement("knob", shallow), std::nullopt);
    });
}

TEST_F(ElementSearchTest, RoleSearchSkipsWholeSubtreesOfHiddenOrDisabledElements) {
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(window().findAllButtons(), elements({"save", "hiddenButton"}));
        EXPECT_EQ(window().findAllTextFields(), elements({"name"}));
        EXPECT_EQ(window().findAllLinks(), elements({"help"}));
        EXPECT_EQ(window().searchElementsByRole("axbutton", {}), elements({}));
        ElementSearchOptions options;
        EXPECT_EQ(window().searchElementsByRole("AXStaticText", options), elements({"inner"}));
        options.visibleOnly = true;
        EXPECT_EQ(window().searchElementsByRole("AXStaticText", options), elements({}));
        options = {};
        options.enabledOnly = true;
        EXPECT_EQ(window().searchElementsByRole("AXTextField", options), elements({}));
        // Case and role filters play no part in the role search.
        options = {};
        options.caseInsensitive = false;
        options.excludeRoles = {"AXButton"};
        EXPECT_EQ(window().searchElementsByRole("AXButton", options), elements({"save", "hiddenButton"}));
        options.maxDepth = 1;
        EXPECT_EQ(window().searchElementsByRole("AXLink", options), elements({"help"}));
        EXPECT_EQ(window().searchElementsByRole("AXButton", options), elements({}));
    });
}

TEST_F(ElementSearchTest, IdentifierSearchIsExactAndUnlimited) {
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(window().findElementByIdentifier("save-button"), element("save"));
        EXPECT_EQ(window().findElementByIdentifier("save"), std::nullopt);
        EXPECT_EQ(window().findElementByIdentifier("SAVE-BUTTON"), std::nullopt);
    });
}

TEST_F(ElementSearchTest, AttributeSearchNeedsEveryGivenCriterion) {
    using S = std::optional<std::string>;
    const S none;
    struct Case {
        const char* label;
        S role, title, label_, value, identifier;
        std::int64_t maxDepth;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"role", "AXButton", none, none, none, none, 5, {"save", "hiddenButton"}},
        {"depth 0 is the start element only", "AXButton", none, none, none, none, 0, {}},
        {"start element at depth 0", "AXWindow", none, none, none, none, 0, {"main"}},
        {"negative depth counts as 0", "AXWindow", none, none, none, none, -3, {"main"}},
        {"no criteria collects everything within the limit", none, none, none, none, none, 1,
         {"main", "toolbar", "form", "help", "volume"}},
        {"label is the description", none, none, "Form group", none, none, 5, {"form"}},
        {"text value", none, none, none, "Caf\xC3\xA9", none, 5, {"name"}},
        {"a number value never matches", none, none, none, "5", none, 5, {}},
        {"title and identifier together", "AXButton", "Save", none, none, "save-button", 5, {"save"}},
        {"one failing criterion", "AXButton", "Save", none, none, "other", 5, {}},
        {"exact case", none, "save", none, none, none, 5, {}},
    };
    testing::outsideEveryDomain([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(window().findElements(c.role, c.title, c.label_, c.value, c.identifier, c.maxDepth),
                      elements(c.expected))
                << c.label;
        }
    });
}

TEST_F(ElementSearchTest, AnElementUnderTwoParentsIsTestedOnce) {
    ax_->addChild(ref("form"), ref("save"));
    // A child list that leads back up must not send the walk round forever.
    ax_->addChild(ref("inner"), ref("main"));
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(window().searchElements("save", {}), elements({"save", "hiddenButton", "inner", "bare"}));
        ElementSearchOptions options;
        EXPECT_EQ(window().searchElementsByRole("AXWindow", options), elements({"main"}));
    });
}

TEST_F(ElementSearchTest, AnElementReachedAgainShallowerIsExpandedAgain) {
    // "volume" is first reached at depth 3 under the hidden button, where the limit keeps its
    // children out; reached again at depth 1, its child at depth 2 is searched.
    ax_->addChild(ref("hiddenButton"), ref("volume"));
    ElementSearchOptions options;
    options.maxDepth = 3;
    testing::outsideEveryDomain([&] { EXPECT_EQ(window().searchElements("knob", options), elements({"knob"})); });
}

TEST_F(ElementSearchTest, ElementAtAPointClimbsToTheRoleAsked) {
    // "save" sits at (10, 10) in the window at (100, 100).
    const platform::Point onSave{115, 115};
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(Element::elementAt(onSave, std::nullopt), element("save"));
        EXPECT_EQ(Element::elementAt(onSave, "AXButton"), element("save"));
        EXPECT_EQ(Element::elementAt(onSave, "AXGroup"), element("toolbar"));
        EXPECT_EQ(Element::elementAt(onSave, "AXWindow"), element("main"));
        EXPECT_EQ(Element::elementAt(onSave, "AXTable"), std::nullopt);
        EXPECT_EQ(Element::elementAt({5000, 5000}, std::nullopt), std::nullopt);
    });
}

TEST_F(ElementSearchTest, ElementAtStopsOnAParentChainThatLoops) {
    ax_->setParent(ref("toolbar"), ref("save"));
    testing::ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] { EXPECT_EQ(Element::elementAt({115, 115}, "AXWindow"), std::nullopt); });
    std::int64_t warnings = 0;
    for (const auto& line : capture.lines())
        warnings += line.level == AXLogLevel::warning && line.message.rfind("elementAt: parent chain loops back to ", 0) == 0;
    EXPECT_EQ(warnings, 1);
}

} // namespace
} // namespace ulmark
