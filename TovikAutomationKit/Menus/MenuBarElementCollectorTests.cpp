/*
 * Runs the collector against menu bars built in a simulated desktop and checks the ids, labels and
 * attributes it appends, along with the limits it reports. The fixture launches an application
 * with the given menus and reads its bar back as an accessibility element, which the tests pass to
 * the collector together with a list that may already hold window elements. Budgets are written as
 * three positional numbers: depth, element count, then children per node.
 */
#include "TovikAutomationKit/Menus/MenuBarElementCollector.hpp"

#include <gtest/gtest.h>

#include "Platform/Sim/Desktop.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {
namespace menu_bar_element_collector_tests {
namespace {

using Sim = platform::sim::Desktop;
using Node = Sim::NodeSpec;
using platform::Value;

class MenuBarElementCollectorTest : public ::testing::Test {
protected:
    ulmark::Element barOf(std::vector<Node> menus) {
        const auto pid = desktop.launch(
            {.name = "Editor", .menuBar = Node{.role = "AXMenuBar", .children = std::move(menus)}});
        // Read on the test's own thread: the application may keep its reader waiting.
        auto bar = ulmark::AXApp::make(pid)->element.menuBarWithTimeout(1.0f);
        EXPECT_TRUE(bar);
        return *bar;
    }
    // Stands in for elements found before the menu bar is read. Only the id is filled in, because
    // the collector's numbering and count limit depend on how many entries the list holds, not on
    // what they contain.
    static std::vector<DetectedElement> windowElements(std::int64_t count) {
        std::vector<DetectedElement> elements;
        for (std::int64_t i = 0; i < count; ++i) {
            DetectedElement element;
            element.id = "elem_" + std::to_string(i);
            elements.push_back(element);
        }
        return elements;
    }

    Sim desktop;
    // Must stay declared after desktop: members are initialised in declaration order, and this
    // initialiser calls into desktop. Destruction runs in reverse, so the backends go away before
    // the desktop behind them.
    platform::ScopedBackends backends{desktop.backends()};
};

// The collection runs outside every domain, as it does where the application may keep it
// waiting.
std::optional<DetectionTruncationInfo> append(const ulmark::Element& bar,
                                              std::vector<DetectedElement>& elements,
                                              std::map<std::string, DetectedElement>& byID,
                                              const std::optional<AXTraversalBudget>& budget) {
    return MenuBarElementCollector::appendMenuBar(bar, elements, byID, budget);
}

// Each of the five items covers one case: no title at all, disabled, a description holding the
// command glyph, a description holding only the shift glyph, and a title that is present but
// empty.
Node fileMenu() {
    Node untitled{.role = "AXMenuItem"};
    Node disabled{
        .role = "AXMenuItem", .title = "Revert", .attributes = {{"AXEnabled", Value::boolean(false)}}};
    Node described{.role = "AXMenuItem",
                   .title = "Copy",
                   .attributes = {{"AXDescription", Value::string("Copy \u2318C")}}};
    Node shifted{.role = "AXMenuItem",
                 .title = "Shift",
                 .attributes = {{"AXDescription", Value::string("Up \u21E7")}}};
    Node empty{.role = "AXMenuItem", .title = ""};
    return Node{.role = "AXMenuBarItem",
                .title = "File",
                .frame = {10, 0, 40, 24},
                .menu = {untitled, disabled, described, shifted, empty}};
}

TEST_F(MenuBarElementCollectorTest, AppendsMenusAndItemsContinuingTheCallersIds) {
    // The second menu has neither title nor children, so it adds a single element and shows the
    // fallback label for menus.
    const auto bar = barOf(
        {fileMenu(), Node{.role = "AXMenuBarItem", .attributes = {{"AXEnabled", Value::boolean(false)}}}});
    auto elements = windowElements(40);
    std::map<std::string, DetectedElement> byID;
    EXPECT_EQ(append(bar, elements, byID, std::nullopt), std::nullopt);
    // The 40 elements of the caller, the File menu, its container, its five items and the second
    // menu make 48.
    ASSERT_EQ(elements.size(), 40U + 1 + 1 + 5 + 1);
    const auto& file = elements[40];
    // The number is the size of the list when the element is appended, and both prefixes share it:
    // menu_40 is followed by menuitem_41, not menuitem_0.
    EXPECT_EQ(file.id, "menu_40");
    EXPECT_EQ(file.type, ElementType::menu);
    EXPECT_EQ(file.label, "File");
    EXPECT_EQ(file.bounds, (platform::Rect{10, 0, 40, 24}));
    EXPECT_TRUE(file.isEnabled);
    EXPECT_EQ(file.attributes,
              (std::map<std::string, std::string>{{"role", "AXMenu"}, {"source", "applicationMenuBar"}}));
    EXPECT_EQ(elements[41].id, "menuitem_41"); // the menu container
    EXPECT_EQ(elements[41].label, "Menu Item");
    const auto& untitled = elements[42];
    // An absent title yields the fallback label and no title attribute, while the empty title
    // checked below is kept as an empty label and an empty attribute.
    EXPECT_EQ(untitled.label, "Menu Item");
    EXPECT_EQ(untitled.attributes.count("title"), 0U);
    EXPECT_EQ(elements[43].attributes.at("isEnabled"), "false");
    EXPECT_FALSE(elements[43].isEnabled);
    EXPECT_EQ(elements[44].attributes.at("keyboardShortcut"), "Copy \u2318C");
    EXPECT_EQ(elements[45].attributes.count("keyboardShortcut"), 0U); // the shift glyph alone does not count
    EXPECT_EQ(elements[46].label, "");
    EXPECT_EQ(elements[46].attributes.at("title"), "");
    EXPECT_EQ(elements[47].label, "Menu");
    EXPECT_FALSE(elements[47].isEnabled);
    // Only collected elements enter the map: 48 in the list less the 40 that the caller brought.
    EXPECT_EQ(byID.size(), 8U);
    EXPECT_EQ(byID.at("menuitem_44"), elements[44]);
}

TEST_F(MenuBarElementCollectorTest, ReportsEachLimitThatCutsTheCollection) {
    std::vector<Node> menus;
    for (int i = 0; i < 12; ++i)
        menus.push_back(Node{.role = "AXMenuBarItem", .title = "M" + std::to_string(i)});
    const auto bar = barOf(menus);
    const auto run = [&](AXTraversalBudget budget, std::int64_t existing, std::int64_t& appended) {
        auto elements = windowElements(existing);
        std::map<std::string, DetectedElement> byID;
        const auto info = append(bar, elements, byID, budget);
        appended = static_cast<std::int64_t>(elements.size()) - existing;
        // A missing report becomes one with no flag set, so a run that wrongly reports nothing
        // still fails the comparisons below.
        return info.value_or(DetectionTruncationInfo{});
    };
    std::int64_t appended = 0;
    // Twelve menus against ten children per node: the first limit that bites drops two of them.
    auto info = run({12, 1000, 10}, 0, appended);
    EXPECT_EQ(appended, 10);
    EXPECT_EQ(info, (DetectionTruncationInfo{.maxChildrenPerNodeReached = true}));
    // The count limit includes the elements already in the list, so five existing ones use up a
    // limit of five and no menu fits.
    info = run({12, 5, 250}, 5, appended);
    EXPECT_EQ(appended, 0);
    EXPECT_EQ(info, (DetectionTruncationInfo{.maxElementCountReached = true}));
    // A full list does not hide the other limit: twelve menus also exceed three per node, and both
    // flags are set.
    info = run({12, 5, 3}, 5, appended);
    EXPECT_EQ(info,
              (DetectionTruncationInfo{.maxElementCountReached = true, .maxChildrenPerNodeReached = true}));
    // Limits of zero are honoured as zero, here for depth and below for children per node, instead
    // of being replaced by a default.
    info = run({0, 1000, 250}, 0, appended);
    EXPECT_EQ(appended, 0);
    EXPECT_EQ(info, (DetectionTruncationInfo{.maxDepthReached = true}));
    info = run({12, 1000, 0}, 0, appended);
    EXPECT_EQ(appended, 0);
    EXPECT_EQ(info, (DetectionTruncationInfo{.maxChildrenPerNodeReached = true}));
}

TEST_F(MenuBarElementCollectorTest, DepthOneKeepsOnlyTheMenus) {
    const auto bar = barOf({fileMenu()});
    std::vector<DetectedElement> elements;
    std::map<std::string, DetectedElement> byID;
    // Top-level menus sit at depth 1, their container at depth 2 and the items at depth 3. With a
    // limit of 1 the File menu is kept, and the flag tells that something below it was left out.
    const auto info = append(bar, elements, byID, AXTraversalBudget{1, 1000, 250});
    ASSERT_EQ(elements.size(), 1U);
    EXPECT_EQ(elements[0].id, "menu_0");
    EXPECT_EQ(info, (DetectionTruncationInfo{.maxDepthReached = true}));
    // Depth 2 reaches the container but not its items.
    elements.clear();
    byID.clear();
    EXPECT_EQ(append(bar, elements, byID, AXTraversalBudget{2, 1000, 250}),
              (DetectionTruncationInfo{.maxDepthReached = true}));
    EXPECT_EQ(elements.size(), 2U);
}

} // namespace
} // namespace menu_bar_element_collector_tests
} // namespace tovik::automation
