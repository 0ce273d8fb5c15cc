#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::testing::Desktop;

// One window with a "probe" whose position reads but whose size does not, a "mover" that takes
// a size but refuses a move, a "blank" holding an empty string and a "link" with a URL text.
Desktop::AppSpec propertiesApp() {
    Desktop::NodeSpec probe;
    probe.name = "probe";
    probe.role = "AXGroup";
    probe.frame = platform::Rect(10, 20, 30, 40);
    probe.attributes["AXSize"] = Value::null();

    Desktop::NodeSpec mover;
    mover.name = "mover";
    mover.role = "AXGroup";
    mover.frame = platform::Rect(50, 20, 30, 40);
    mover.settable = {"AXSize"};

    Desktop::NodeSpec blank;
    blank.name = "blank";
    blank.role = "AXStaticText";
    blank.attributes["AXLabel"] = Value::string("");
    blank.attributes["AXURL"] = Value::string("https://example.com");

    Desktop::NodeSpec link;
    link.name = "link";
    link.role = "AXLink";
    link.attributes["AXURL"] = Value::url("https://example.com/a");

    Desktop::WindowSpec window;
    window.name = "window";
    window.title = "Window";
    window.frame = platform::Rect(100, 100, 400, 300);
    window.chrome = false;
    window.children = {probe, mover, blank, link};

    Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Properties";
    app.name = "Properties";
    app.windows = {window};
    return app;
}

class ElementPropertiesTest : public ::testing::Test {
protected:
    ElementPropertiesTest() : backends_(desktop.backends()), pid(desktop.launch(propertiesApp())) {}

    Element node(const std::string& name) const { return Element(*desktop.element(pid, name)); }
    Element application() const { return Element(platform::ax::ElementRef::application(pid)); }

    std::vector<Desktop::CallRecord> writes() const {
        std::vector<Desktop::CallRecord> result;
        for (const auto& call : desktop.callLog()) {
            if (call.function == "setAttributeValue")
                result.push_back(call);
        }
        return result;
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;
};

TEST_F(ElementPropertiesTest, FrameNeedsBothPositionAndSize) {
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(node("probe").position(), (platform::Point{110, 120}));
        EXPECT_EQ(node("probe").size(), std::nullopt);
        EXPECT_EQ(node("probe").frame(), std::nullopt);
        EXPECT_EQ(node("mover").frame(), (platform::Rect{150, 120, 30, 40}));
    });
}

TEST_F(ElementPropertiesTest, SetFrameResizesEvenWhenTheMoveIsRefused) {
    desktop.clearCallLog();
    testing::outsideEveryDomain([&] { node("mover").setFrame(platform::Rect{0, 0, 70, 80}); });
    const std::vector<Desktop::CallRecord> expected = {
        {"setAttributeValue", pid, "AXPosition", -25200, false},
        {"setAttributeValue", pid, "AXSize", 0, false},
    };
    EXPECT_EQ(writes(), expected);
    testing::outsideEveryDomain([&] { EXPECT_EQ(node("mover").size(), (platform::Size{70, 80})); });
}

TEST_F(ElementPropertiesTest, SettersAnswerThePlatformCode) {
    const auto window = Element(*desktop.windowElement(*desktop.windowID(pid, "window")));
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(window.setPosition({5, 6}), AXError::success);
        EXPECT_EQ(window.setMinimized(true), AXError::success);
        EXPECT_EQ(window.isMinimized(), true);
        EXPECT_EQ(window.setFullScreen(true), AXError::attributeUnsupported);
        EXPECT_EQ(node("probe").setSelectedTextRange({0, 1}), AXError::attributeUnsupported);
    });
    EXPECT_EQ(desktop.windowFrame(*desktop.windowID(pid, "window"))->origin, (platform::Point{5, 6}));
}

TEST_F(ElementPropertiesTest, HiddenReadsWithAndWithoutTheAttribute) {
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(node("probe").isHidden(), std::nullopt);
        EXPECT_FALSE(node("probe").isIgnored());
        EXPECT_EQ(application().isHidden(), false);
        EXPECT_EQ(application().setMinimized(true), AXError::attributeUnsupported);
    });
}

TEST_F(ElementPropertiesTest, ElementListsAreEmptyOrAbsent) {
    const std::int32_t empty = desktop.launch(Desktop::AppSpec{});
    testing::outsideEveryDomain([&] {
        const auto none = Element(platform::ax::ElementRef::application(empty)).windows();
        ASSERT_TRUE(none.has_value());
        EXPECT_TRUE(none->empty());
        EXPECT_EQ(node("probe").windows(), std::nullopt);
        const auto windows = application().windows();
        ASSERT_TRUE(windows.has_value());
        ASSERT_EQ(windows->size(), 1U);
        EXPECT_EQ(windows->front().title(), "Window");
        EXPECT_EQ(windows->front().attributes, std::nullopt);
    });
}

TEST_F(ElementPropertiesTest, UrlOnlyFromUrlObjects) {
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(node("link").url(), "https://example.com/a");
        EXPECT_EQ(node("blank").url(), std::nullopt);
        // The cache is never consulted for it.
        Element cached(*desktop.element(pid, "blank"),
                       std::map<std::string, AttributeValue>{{"AXURL", AttributeValue::string("https://x")}},
                       std::nullopt, std::nullopt);
        EXPECT_EQ(cached.url(), std::nullopt);
    });
}

TEST_F(ElementPropertiesTest, ActionAndAttributeNamesComeFromThePlatform) {
    testing::ScopedAXLogCapture log;
    testing::outsideEveryDomain([&] {
        const auto window = Element(*desktop.windowElement(*desktop.windowID(pid, "window")));
        EXPECT_EQ(window.supportedActions(), (std::vector<std::string>{"AXRaise"}));
        const auto names = node("link").attributeNames();
        ASSERT_TRUE(names.has_value());
        EXPECT_NE(std::find(names->begin(), names->end(), "AXURL"), names->end());
        EXPECT_EQ(node("link").pid(), pid);
    });
    log.clear();
    const Element gone = node("link");
    desktop.destroyElement(pid, "link");
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(gone.attributeNames(), std::nullopt);
        EXPECT_EQ(Element(platform::ax::ElementRef::systemWide()).pid(), std::nullopt);
    });
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Failed to get attribute names for element: -25202"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Failed to get PID for element: -25201"), messages.end());
}

TEST_F(ElementPropertiesTest, DumpListsSortedAttributesWithTheirValues) {
    const std::string dump = testing::outsideEveryDomain([&] { return node("blank").dump(); });
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = dump.find('\n'); end != std::string::npos; end = dump.find('\n', start)) {
        lines.push_back(dump.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(dump.substr(start));
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines[0], "Dumping AX properties for Element: Role: AXStaticText, PID: " + std::to_string(pid));
    EXPECT_EQ(lines[1], "  Attributes:");
    EXPECT_EQ(lines[2], "    AXChildren: [0 children]");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    AXLabel: \"\" (empty string)"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    AXRole: AXStaticText"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    AXPosition: (100.0, 100.0)"), lines.end());
    EXPECT_EQ(lines.back(), "  Parameterized Attributes: (None)");
    EXPECT_TRUE(std::is_sorted(lines.begin() + 2, lines.end() - 1));
}

TEST_F(ElementPropertiesTest, DumpOfAGoneElementIsThreeLines) {
    const Element gone = node("probe");
    desktop.destroyElement(pid, "probe");
    const std::string dump = testing::outsideEveryDomain([&] { return gone.dump(); });
    EXPECT_EQ(dump, "Dumping AX properties for Element: PID: " + std::to_string(pid) +
                        "\n  Attributes: (Error copying names: AXError(rawValue: -25202) - Code -25202)"
                        "\n  Parameterized Attributes: (Error copying names: AXError(rawValue: -25202) - Code -25202)");
}

TEST_F(ElementPropertiesTest, DumpTriesParametersInTurn) {
    const auto field = Element(*desktop.element(desktop.launch(platform::testing::editorApp()), "field"));
    const std::string dump = testing::outsideEveryDomain([&] { return field.dump(); });
    EXPECT_NE(dump.find("\n    AXLineForIndex(param: 0): 0\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\n    AXBoundsForRange(\u2026): (Error fetching value with common parameters)"),
              std::string::npos)
        << dump;
}

} // namespace
} // namespace ulmark
