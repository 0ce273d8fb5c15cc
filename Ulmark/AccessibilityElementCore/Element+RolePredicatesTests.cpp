#include "Ulmark/AccessibilityElementCore/Element.hpp"

#include <gtest/gtest.h>

#include <set>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::testing::Desktop;

struct Predicate {
    const char* name;
    bool (Element::*test)() const;
};

const Predicate kPredicates[] = {
    {"isDialog", &Element::isDialog},
    {"isStandardWindow", &Element::isStandardWindow},
    {"isButton", &Element::isButton},
    {"isTextField", &Element::isTextField},
    {"isSecureTextField", &Element::isSecureTextField},
    {"isSearchField", &Element::isSearchField},
    {"isTextArea", &Element::isTextArea},
    {"isTextInput", &Element::isTextInput},
    {"isStaticText", &Element::isStaticText},
    {"isLink", &Element::isLink},
    {"isCheckBox", &Element::isCheckBox},
    {"isRadioButton", &Element::isRadioButton},
    {"isComboBox", &Element::isComboBox},
    {"isPopUpButton", &Element::isPopUpButton},
    {"isSlider", &Element::isSlider},
    {"isMenu", &Element::isMenu},
    {"isMenuItem", &Element::isMenuItem},
    {"isSeparatorMenuItem", &Element::isSeparatorMenuItem},
    {"isMenuBar", &Element::isMenuBar},
    {"isMenuButton", &Element::isMenuButton},
    {"isScrollArea", &Element::isScrollArea},
    {"isScrollBar", &Element::isScrollBar},
    {"isList", &Element::isList},
    {"isTable", &Element::isTable},
    {"isOutline", &Element::isOutline},
    {"isGroup", &Element::isGroup},
    {"isTabGroup", &Element::isTabGroup},
    {"isDockItem", &Element::isDockItem},
    {"isSeparator", &Element::isSeparator},
    {"canAcceptTextInput", &Element::canAcceptTextInput},
    {"isScrollable", &Element::isScrollable},
};

Desktop::NodeSpec node(std::string name, std::string role, std::optional<std::string> subrole = std::nullopt,
                       std::map<std::string, Value> attributes = {}) {
    Desktop::NodeSpec spec;
    spec.name = std::move(name);
    spec.role = std::move(role);
    spec.subrole = std::move(subrole);
    spec.attributes = std::move(attributes);
    return spec;
}

class RolePredicatesTest : public ::testing::Test {
protected:
    RolePredicatesTest() : backends_(desktop.backends()) {}

    // The names of the predicates that hold for the element.
    std::set<std::string> holding(const Element& element) {
        return testing::outsideEveryDomain([&] {
            std::set<std::string> names;
            for (const auto& predicate : kPredicates) {
                if ((element.*predicate.test)())
                    names.insert(predicate.name);
            }
            return names;
        });
    }

    std::vector<std::string> platformReads() const {
        std::vector<std::string> reads;
        for (const auto& call : desktop.callLog()) {
            if (call.function == "copyAttributeValue")
                reads.push_back(call.detail);
        }
        return reads;
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
};

TEST_F(RolePredicatesTest, EachElementSatisfiesExactlyItsPredicates) {
    const Value someScrollBar = Value::element(platform::ax::ElementRef::node(1, 1, 1));
    struct Case {
        Desktop::NodeSpec spec;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {node("button", "AXButton"), {"isButton"}},
        {node("field", "AXTextField"), {"isTextField", "isTextInput", "canAcceptTextInput"}},
        {node("secure", "AXTextField", "AXSecureTextField"),
         {"isTextField", "isSecureTextField", "isTextInput", "canAcceptTextInput"}},
        {node("disabledSearch", "AXTextField", "AXSearchField", {{"AXEnabled", Value::boolean(false)}}),
         {"isTextField", "isSearchField", "isTextInput"}},
        // "AXEnabled" that cannot be read counts as enabled.
        {node("area", "AXTextArea", std::nullopt, {{"AXEnabled", Value::null()}}),
         {"isTextArea", "isTextInput", "canAcceptTextInput"}},
        {node("text", "AXStaticText"), {"isStaticText"}},
        {node("link", "AXLink"), {"isLink"}},
        {node("check", "AXCheckBox"), {"isCheckBox"}},
        {node("radio", "AXRadioButton"), {"isRadioButton"}},
        {node("combo", "AXComboBox"), {"isComboBox"}},
        {node("popUp", "AXPopUpButton"), {"isPopUpButton"}},
        {node("slider", "AXSlider"), {"isSlider"}},
        {node("menu", "AXMenu"), {"isMenu"}},
        {node("item", "AXMenuItem"), {"isMenuItem"}},
        {node("separatorItem", "AXMenuItem", "AXSeparatorMenuItem"), {"isMenuItem", "isSeparatorMenuItem"}},
        {node("menuBar", "AXMenuBar"), {"isMenuBar"}},
        {node("menuButton", "AXMenuButton"), {"isMenuButton"}},
        {node("scrollArea", "AXScrollArea"), {"isScrollArea", "isScrollable"}},
        {node("scrollBar", "AXScrollBar"), {"isScrollBar"}},
        {node("list", "AXList"), {"isList"}},
        {node("table", "AXTable"), {"isTable"}},
        {node("outline", "AXOutline"), {"isOutline"}},
        {node("group", "AXGroup"), {"isGroup"}},
        {node("tabs", "AXTabGroup"), {"isTabGroup"}},
        // A dialog subrole makes a dialog only of a window.
        {node("dialogGroup", "AXGroup", "AXDialog"), {"isGroup"}},
        // Dock items are known by subrole alone.
        {node("dockApp", "AXImage", "AXApplicationDockItem"), {"isDockItem"}},
        {node("dockFolder", "AXButton", "AXFolderDockItem"), {"isButton", "isDockItem"}},
        {node("dockFile", "AXGroup", "AXFileDockItem"), {"isGroup", "isDockItem"}},
        {node("dockURL", "AXUnknown", "AXURLDockItem"), {"isDockItem"}},
        {node("dockWindow", "AXUnknown", "AXMinimizedWindowDockItem"), {"isDockItem"}},
        {node("separatorRole", "AXSeparator"), {"isSeparator"}},
        {node("separatorSubrole", "AXGroup", "AXSeparator"), {"isGroup", "isSeparator"}},
        {node("scrolledGroup", "AXGroup", std::nullopt, {{"AXHorizontalScrollBar", someScrollBar}}),
         {"isGroup", "isScrollable"}},
        // Without a readable role no role test holds, yet a scroll bar still makes it scrollable.
        {node("roleless", "AXGroup", "AXSecureTextField",
              {{"AXRole", Value::null()}, {"AXVerticalScrollBar", someScrollBar}}),
         {"isScrollable"}},
    };

    Desktop::WindowSpec window;
    window.name = "all";
    window.frame = platform::Rect(0, 30, 800, 600);
    window.chrome = false;
    for (const auto& c : cases)
        window.children.push_back(c.spec);
    Desktop::AppSpec app;
    app.name = "Roles";
    app.windows = {window};
    const std::int32_t pid = desktop.launch(app);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.name);
        EXPECT_EQ(holding(Element(*desktop.element(pid, c.spec.name))), c.expected);
    }
}

TEST_F(RolePredicatesTest, WindowsByTheirSubrole) {
    Desktop::AppSpec app;
    app.name = "Windows";
    const std::int32_t pid = desktop.launch(app);
    const auto windowWith = [&](std::string subrole) {
        Desktop::WindowSpec window;
        window.name = subrole;
        window.frame = platform::Rect(0, 30, 200, 200);
        window.subrole = std::move(subrole);
        return Element(*desktop.windowElement(desktop.openWindow(pid, window)));
    };
    EXPECT_EQ(holding(windowWith("AXStandardWindow")), std::set<std::string>{"isStandardWindow"});
    EXPECT_EQ(holding(windowWith("AXDialog")), std::set<std::string>{"isDialog"});
    EXPECT_EQ(holding(windowWith("AXSystemDialog")), std::set<std::string>{"isDialog"});
    EXPECT_EQ(holding(windowWith("AXFloatingWindow")), std::set<std::string>{});
}

TEST_F(RolePredicatesTest, ReadsStopAtTheFirstTestThatDecides) {
    Desktop::WindowSpec window;
    window.name = "w";
    window.frame = platform::Rect(0, 30, 400, 400);
    window.children = {
        node("button", "AXButton", "AXSecureTextField"),
        node("area", "AXTextArea"),
        node("scrollArea", "AXScrollArea"),
        node("scrolled", "AXGroup", std::nullopt,
             {{"AXHorizontalScrollBar", Value::element(platform::ax::ElementRef::node(1, 1, 1))}}),
        node("separator", "AXSeparator", "AXSeparator"),
    };
    Desktop::AppSpec app;
    app.name = "Reads";
    app.windows = {window};
    const std::int32_t pid = desktop.launch(app);
    const auto readsOf = [&](const std::string& name, bool (Element::*test)() const) {
        const Element element(*desktop.element(pid, name));
        desktop.clearCallLog();
        testing::outsideEveryDomain([&] { return (element.*test)(); });
        return platformReads();
    };
    using Reads = std::vector<std::string>;
    // Another role: the subrole is never read.
    EXPECT_EQ(readsOf("button", &Element::isSecureTextField), Reads{"AXRole"});
    EXPECT_EQ(readsOf("button", &Element::isDialog), Reads{"AXRole"});
    EXPECT_EQ(readsOf("area", &Element::isTextInput), Reads{"AXRole"});
    EXPECT_EQ(readsOf("area", &Element::canAcceptTextInput), (Reads{"AXRole", "AXEnabled"}));
    EXPECT_EQ(readsOf("button", &Element::canAcceptTextInput), Reads{"AXRole"});
    EXPECT_EQ(readsOf("button", &Element::isDockItem), Reads{"AXSubrole"});
    EXPECT_EQ(readsOf("separator", &Element::isSeparator), Reads{"AXRole"});
    EXPECT_EQ(readsOf("button", &Element::isSeparator), (Reads{"AXRole", "AXSubrole"}));
    EXPECT_EQ(readsOf("scrollArea", &Element::isScrollable), Reads{"AXRole"});
    EXPECT_EQ(readsOf("scrolled", &Element::isScrollable), (Reads{"AXRole", "AXHorizontalScrollBar"}));
    EXPECT_EQ(readsOf("button", &Element::isScrollable),
              (Reads{"AXRole", "AXHorizontalScrollBar", "AXVerticalScrollBar"}));
}

TEST_F(RolePredicatesTest, Interactivity) {
    auto pressableGroup = node("pressableGroup", "AXGroup");
    pressableGroup.actions["AXPress"] = {};
    Desktop::WindowSpec window;
    window.name = "w";
    window.frame = platform::Rect(0, 30, 400, 400);
    window.children = {
        node("button", "AXButton", std::nullopt, {{"AXEnabled", Value::null()}}),
        node("disabledButton", "AXButton", std::nullopt, {{"AXEnabled", Value::boolean(false)}}),
        node("slider", "AXSlider"),
        pressableGroup,
        node("group", "AXGroup"),
        node("text", "AXStaticText"),
    };
    Desktop::AppSpec app;
    app.name = "Interactive";
    app.windows = {window};
    const std::int32_t pid = desktop.launch(app);
    const auto interactive = [&](const std::string& name) {
        const Element element(*desktop.element(pid, name));
        return testing::outsideEveryDomain([&] { return element.isInteractive(); });
    };
    EXPECT_TRUE(interactive("button"));
    EXPECT_FALSE(interactive("disabledButton"));
    EXPECT_TRUE(interactive("slider"));
    EXPECT_TRUE(interactive("pressableGroup"));
    EXPECT_FALSE(interactive("group"));
    EXPECT_FALSE(interactive("text"));
}

TEST_F(RolePredicatesTest, APrefetchedRoleIsUsedWithoutAPlatformRead) {
    Desktop::WindowSpec window;
    window.name = "w";
    window.frame = platform::Rect(0, 30, 400, 400);
    window.children = {node("button", "AXButton")};
    Desktop::AppSpec app;
    app.name = "Cache";
    app.windows = {window};
    const std::int32_t pid = desktop.launch(app);
    const Element cached(*desktop.element(pid, "button"),
                         std::map<std::string, AttributeValue>{{"AXRole", AttributeValue::string("AXLink")}},
                         std::nullopt, std::nullopt);
    desktop.clearCallLog();
    EXPECT_EQ(holding(cached).count("isLink"), 1U);
    EXPECT_EQ(holding(cached).count("isButton"), 0U);
    for (const auto& read : platformReads())
        EXPECT_NE(read, "AXRole");
}

} // namespace
} // namespace ulmark
