#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/RewiredAXBackend.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::testing::Desktop;

// A window holding `levels` groups, each inside the one before, titled "L1" to "L<levels>".
Desktop::AppSpec chainApp(int levels) {
    Desktop::NodeSpec innermost;
    for (int level = levels; level >= 1; --level) {
        Desktop::NodeSpec group;
        group.name = "L" + std::to_string(level);
        group.role = "AXGroup";
        group.title = group.name;
        group.frame = platform::Rect(1, 1, 10, 10);
        if (level < levels)
            group.children = {innermost};
        innermost = group;
    }
    Desktop::WindowSpec window;
    window.name = "chain";
    window.title = "Chain";
    window.frame = platform::Rect(0, 100, 300, 300);
    window.chrome = false;
    window.children = {innermost};
    Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Chain";
    app.name = "Chain";
    app.windows = {window};
    return app;
}

std::vector<std::string> warnings(const testing::ScopedAXLogCapture& capture) {
    std::vector<std::string> result;
    for (const auto& line : capture.lines()) {
        if (line.level == AXLogLevel::warning)
            result.push_back(line.message);
    }
    return result;
}

class ElementPathTest : public ::testing::Test {
protected:
    ElementPathTest()
        : ax_(std::make_shared<testing::RewiredAXBackend>(desktop.backends().ax)), backends_(withRewiredAX()),
          editor_(desktop.launch(platform::testing::editorApp())) {}

    platform::Backends withRewiredAX() const {
        auto backends = desktop.backends();
        backends.ax = ax_;
        return backends;
    }

    Element node(const std::string& name) const { return Element(*desktop.element(editor_, name)); }
    Element window() const { return Element(*desktop.windowElement(*desktop.windowID(editor_, "document"))); }
    Element app() const { return Element(platform::ax::ElementRef::application(editor_)); }
    static std::string brief(const Element& element) { return element.briefDescription(ValueFormatOption::smart); }

    Desktop desktop;
    std::shared_ptr<testing::RewiredAXBackend> ax_;
    platform::ScopedBackends backends_;
    std::int32_t editor_;
};

TEST_F(ElementPathTest, APathRunsFromTheWindowUnderTheApplicationDownToTheElement) {
    testing::ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] {
        const std::string pid = platform::text::describe(editor_);
        EXPECT_EQ(node("fill").generatePathString(std::nullopt),
                  "Role: AXWindow, PID: " + pid + ", Title: 'Untitled' -> Role: AXGroup, PID: " + pid +
                      " -> Role: AXButton, PID: " + pid + ", Title: 'Fill'");
    });
    const std::string stop = testing::outsideEveryDomain([&] { return "Stopping at Window under App: " + brief(window()); });
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), stop), messages.end());
    EXPECT_TRUE(warnings(capture).empty());
}

TEST_F(ElementPathTest, AnAncestorEndsThePathAndLetsItPassTheWindow) {
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(node("fill").generatePathString(app()),
                  brief(app()) + " -> " + brief(window()) + " -> " + brief(node("group")) + " -> " + brief(node("fill")));
        EXPECT_EQ(node("fill").generatePathString(node("group")), brief(node("group")) + " -> " + brief(node("fill")));
        EXPECT_EQ(node("fill").generatePathString(node("fill")), brief(node("fill")));
    });
}

TEST_F(ElementPathTest, TheApplicationIsItsOwnPath) {
    testing::ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] { EXPECT_EQ(app().generatePathString(std::nullopt), brief(app())); });
    const std::string stop = testing::outsideEveryDomain([&] { return "Stopping at Application: " + brief(app()); });
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), stop), messages.end());
}

TEST_F(ElementPathTest, AnOrphanStandsFirstWithItsRole) {
    ax_->setParent(*desktop.element(editor_, "group"), std::nullopt);
    testing::ScopedAXLogCapture capture;
    const std::string orphan = testing::outsideEveryDomain([&] {
        return "< Orphaned element path component: " + brief(node("group")) + " (role: AXGroup) >";
    });
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(node("fill").generatePathString(std::nullopt),
                  orphan + " -> " + brief(node("group")) + " -> " + brief(node("fill")));
    });
    EXPECT_EQ(warnings(capture), std::vector<std::string>{"Unexpected orphan in path generation: " + orphan});
}

TEST_F(ElementPathTest, AnOrphanWithoutARoleShowsNil) {
    const auto fill = *desktop.element(editor_, "fill");
    ax_->setParent(fill, std::nullopt);
    ax_->setAttribute(fill, "AXRole", std::nullopt);
    testing::outsideEveryDomain([&] {
        const std::string description = brief(node("fill"));
        EXPECT_EQ(node("fill").generatePathString(std::nullopt),
                  "< Orphaned element path component: " + description + " (role: nil) > -> " + description);
    });
}

TEST_F(ElementPathTest, ALongChainIsCutAfterTwentyFiveElements) {
    const auto chain = desktop.launch(chainApp(30));
    testing::ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] {
        const Element deepest(*desktop.element(chain, "L30"));
        std::string expected = "<...max_depth_reached...>";
        for (int level = 6; level <= 30; ++level)
            expected += " -> " + brief(Element(*desktop.element(chain, "L" + std::to_string(level))));
        EXPECT_EQ(deepest.generatePathString(std::nullopt), expected);
        // A chain of exactly 25 to the window is whole.
        const Element twentyFifth(*desktop.element(chain, "L24"));
        EXPECT_EQ(twentyFifth.generatePathString(std::nullopt).rfind("Role: AXWindow", 0), 0U);
    });
    EXPECT_EQ(warnings(capture),
              std::vector<std::string>{"Reached max depth (25) for path generation. Path might be truncated."});
}

TEST_F(ElementPathTest, AParentChainThatLoopsEndsAtTheFirstRepeat) {
    ax_->setParent(*desktop.element(editor_, "group"), *desktop.element(editor_, "fill"));
    testing::ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(node("fill").generatePathString(std::nullopt),
                  "<...parent_cycle...> -> " + brief(node("group")) + " -> " + brief(node("fill")));
    });
    EXPECT_EQ(warnings(capture).size(), 1U);
}

TEST_F(ElementPathTest, ThePathArrayPutsEachDumpBeforeItsDescription) {
    testing::outsideEveryDomain([&] {
        const std::vector<std::string> expected = {window().dump(), brief(window())};
        EXPECT_EQ(window().generatePathArray(std::nullopt), expected);
        const std::vector<std::string> withGroup = {window().dump(), brief(window()), node("group").dump(),
                                                    brief(node("group"))};
        EXPECT_EQ(node("group").generatePathArray(std::nullopt), withGroup);
    });
}

} // namespace
} // namespace ulmark
