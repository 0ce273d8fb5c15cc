#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationWorker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationTesting.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using platform::Value;
using platform::sim::AttributeFault;
using platform::testing::Desktop;
using Worker = DetachedAXObservationWorker;
using testing::node;
namespace axe = platform::ax::error;

std::vector<Desktop::NodeSpec> buttons(int count) {
    std::vector<Desktop::NodeSpec> list;
    for (int index = 0; index < count; ++index) {
        Desktop::NodeSpec button = node("b" + std::to_string(index), "AXButton", Rect(10, 10.0 + 30 * index, 80, 24));
        button.title = "B" + std::to_string(index);
        list.push_back(button);
    }
    return list;
}

std::vector<std::string> idsOf(const std::vector<DetectedElement>& elements) {
    std::vector<std::string> ids;
    for (const DetectedElement& element : elements)
        ids.push_back(element.id + " " + element.attributes.at("role"));
    return ids;
}

class DetachedAXTraversalTest : public testing::ScriptedDesktopTest {
protected:
    // One application whose window holds `children`; returns the window element.
    platform::ax::ElementRef launch(std::vector<Desktop::NodeSpec> children,
                                    std::optional<Desktop::NodeSpec> menuBar = std::nullopt) {
        Desktop::WindowSpec window;
        window.name = "main";
        window.title = "Main";
        window.frame = Rect(0, 30, 800, 600);
        window.chrome = false;
        window.children = std::move(children);
        Desktop::AppSpec app;
        app.name = "Walker";
        app.windows = {window};
        app.menuBar = std::move(menuBar);
        pid = desktop.launch(app);
        return *desktop.windowElement(*desktop.windowID(pid, "main"));
    }
    platform::ax::ElementRef el(const std::string& name) const { return *desktop.element(pid, name); }

    Worker::TraversalState walk(const platform::ax::ElementRef& root, AXTraversalBudget budget,
                                std::optional<std::string> source = std::nullopt) {
        Worker::TraversalState state;
        Worker::process(root, Worker::TraversalRequest{0, clock->now() + 10s, budget, std::move(source)}, state, clock);
        return state;
    }

    std::int32_t pid = 0;
};

TEST_F(DetachedAXTraversalTest, BudgetLimitsStopTheWalkWithTheirFlag) {
    Desktop::NodeSpec trio = node("trio", "AXGroup", Rect(400, 10, 300, 300));
    trio.children = buttons(3);
    for (std::size_t index = 0; index < trio.children.size(); ++index)
        trio.children[index].name = "t" + std::to_string(index);
    std::vector<Desktop::NodeSpec> children = buttons(10);
    const platform::ax::ElementRef root = launch(children);

    // The root and its first two children, then the element limit.
    Worker::TraversalState state = walk(root, {12, 3, 250});
    EXPECT_EQ(idsOf(state.elements), (std::vector<std::string>{"elem_0 AXWindow", "elem_1 AXButton", "elem_2 AXButton"}));
    EXPECT_EQ(state.truncationInfo(), (DetectionTruncationInfo{false, true, false, false, false}));
    EXPECT_EQ(state.visited.size(), 3u);

    state = walk(root, {1, 1000, 250});
    EXPECT_EQ(idsOf(state.elements), std::vector<std::string>{"elem_0 AXWindow"});
    EXPECT_EQ(state.truncationInfo(), (DetectionTruncationInfo{true, false, false, false, false}));

    state = walk(root, {12, 1000, 2});
    EXPECT_EQ(idsOf(state.elements), (std::vector<std::string>{"elem_0 AXWindow", "elem_1 AXButton", "elem_2 AXButton"}));
    EXPECT_EQ(state.truncationInfo(), (DetectionTruncationInfo{false, false, true, false, false}));

    // Negative limits count as 0: no child of any node is visited.
    state = walk(root, {12, 1000, -3});
    EXPECT_EQ(idsOf(state.elements), std::vector<std::string>{"elem_0 AXWindow"});
    EXPECT_EQ(state.truncationInfo(), (DetectionTruncationInfo{false, false, true, false, false}));
    for (const AXTraversalBudget budget : {AXTraversalBudget{-1, 1000, 250}, AXTraversalBudget{12, -1, 250}}) {
        state = walk(root, budget);
        EXPECT_TRUE(state.elements.empty());
        EXPECT_TRUE(state.visited.empty());
    }

    // Complete within generous limits: no truncation at all.
    state = walk(root, {12, 1000, 250});
    EXPECT_EQ(state.elements.size(), 11u);
    EXPECT_EQ(state.truncationInfo(), std::nullopt);
}

TEST_F(DetachedAXTraversalTest, DeadlineIsTestedBeforeEveryNodeAndBetweenSiblings) {
    const platform::ax::ElementRef root = launch(buttons(5));
    backend->descriptorTakes = 100ms;
    Worker::TraversalState state;
    Worker::process(root, Worker::TraversalRequest{0, clock->now() + 250ms, {12, 1000, 250}, std::nullopt}, state, clock);
    EXPECT_EQ(idsOf(state.elements), (std::vector<std::string>{"elem_0 AXWindow", "elem_1 AXButton", "elem_2 AXButton"}));
    EXPECT_EQ(state.truncationInfo(), (DetectionTruncationInfo{false, false, false, true, false}));

    Worker::TraversalState late;
    Worker::process(root, Worker::TraversalRequest{0, clock->now(), {12, 1000, 250}, std::nullopt}, late, clock);
    EXPECT_TRUE(late.visited.empty());
    EXPECT_TRUE(late.deadlineReached);
}

// Each node entered carries the bounded time-out of the time left before its reads.
TEST_F(DetachedAXTraversalTest, EveryNodeIsReadUnderTheBoundedTimeoutOfTheTimeLeft) {
    const platform::ax::ElementRef root = launch(buttons(2));
    backend->descriptorTakes = 60ms;
    Worker::TraversalState state;
    Worker::process(root, Worker::TraversalRequest{0, clock->now() + 100ms, {12, 1000, 250}, std::nullopt}, state, clock);
    std::vector<std::string> timeouts;
    for (const std::string& call : backend->calls()) {
        if (call.starts_with("timeout"))
            timeouts.push_back(call);
    }
    EXPECT_EQ(timeouts, (std::vector<std::string>{"timeout " + std::to_string(0.1f), "timeout " + std::to_string(0.04f)}));
    EXPECT_EQ(state.elements.size(), 2u);
    EXPECT_TRUE(state.deadlineReached);
}

TEST_F(DetachedAXTraversalTest, SharedNodesAreEnteredOnceAndFramelessNodesStillLeadToTheirChildren) {
    Desktop::NodeSpec strip = node("strip", "AXGroup", Rect(10, 10, 300, 2));
    strip.children = buttons(2);
    Desktop::NodeSpec list = node("list", "AXList", Rect(10, 100, 300, 200));
    const platform::ax::ElementRef root = launch({strip, list});
    // The list names its window (a cycle) and a button of the strip (a shared subtree).
    desktop.setAttribute(el("list"), "AXRows", Value::array({Value::element(root), Value::element(el("b1"))}));
    const Worker::TraversalState state = walk(root, {12, 1000, 250});
    EXPECT_EQ(idsOf(state.elements),
              (std::vector<std::string>{"elem_0 AXWindow", "elem_1 AXButton", "elem_2 AXButton", "elem_3 AXList"}));
    // The strip has a node number and no id.
    EXPECT_EQ(state.visited.size(), 5u);
    EXPECT_EQ(state.truncationInfo(), std::nullopt);

    // A node whose descriptor cannot be trusted marks the read incomplete; its children are still walked.
    desktop.setAttributeFault(el("strip"), "AXRole", AttributeFault::errorBox(axe::failure));
    const Worker::TraversalState incomplete = walk(root, {12, 1000, 250});
    EXPECT_EQ(incomplete.elements.size(), 4u);
    EXPECT_EQ(incomplete.truncationInfo(), (DetectionTruncationInfo{false, false, false, false, true}));
}

TEST_F(DetachedAXTraversalTest, ElementsCarryTypeLabelStateAndAttributes) {
    Desktop::NodeSpec field = node("field", "AXTextField", Rect(10, 10, 200, 24));
    field.text = "draft";
    field.attributes["AXPlaceholderValue"] = Value::string("Subject");
    field.attributes["AXHelp"] = Value::string("The subject");
    field.attributes["AXIdentifier"] = Value::string("subject-field");
    Desktop::NodeSpec editable = node("editable", "AXGroup", Rect(10, 40, 200, 60));
    editable.attributes["AXEditable"] = Value::boolean(true);
    Desktop::NodeSpec radio = node("radio", "AXRadioButton", Rect(10, 110, 80, 20));
    radio.value = Value::integer(1);
    Desktop::NodeSpec pressable = node("pressable", "AXGroup", Rect(10, 140, 80, 20));
    pressable.actions["AXPress"] = {};
    Desktop::NodeSpec inert = node("inert", "AXGroup", Rect(10, 170, 80, 20));
    Desktop::NodeSpec named = node("named", "AXButton", Rect(10, 200, 80, 20));
    named.attributes["AXIdentifier"] = Value::string("open-file-button");
    Desktop::NodeSpec unknown = node("unknown", "AXStaticText", Rect(10, 230, 80, 20));
    unknown.value = Value::string("Ready");
    const platform::ax::ElementRef root = launch({field, editable, radio, pressable, inert, named, unknown});
    desktop.setAttributeFault(el("unknown"), "AXEnabled", AttributeFault::error(axe::attributeUnsupported));
    desktop.setAttribute(el("field"), "AXFocused", Value::boolean(true));

    const Worker::TraversalState state = walk(root, {12, 1000, 250});
    ASSERT_EQ(state.elements.size(), 8u);
    const DetectedElement& text = state.elements[1];
    EXPECT_EQ(text, (DetectedElement{"elem_1",
                                     ElementType::textField,
                                     "Subject",
                                     "draft",
                                     Rect(10, 40, 200, 24),
                                     true,
                                     std::nullopt,
                                     {{"role", "AXTextField"},
                                      {"axEnabledKnown", "true"},
                                      {"help", "The subject"},
                                      {"placeholder", "Subject"},
                                      {"identifier", "subject-field"},
                                      {"isActionable", "true"},
                                      {"isValueSettable", "true"},
                                      {"isFocused", "true"}}}));
    // The key window reports focus too.
    EXPECT_EQ(state.focusedReferences,
              (std::map<std::string, platform::ax::ElementRef>{{"elem_0", root}, {"elem_1", el("field")}}));

    EXPECT_EQ(state.elements[2].type, ElementType::textField);
    EXPECT_EQ(state.elements[3].type, ElementType::checkbox);
    EXPECT_EQ(state.elements[3].isSelected, true);
    EXPECT_EQ(state.elements[4].attributes.at("isActionable"), "true");
    EXPECT_FALSE(state.elements[5].attributes.contains("isActionable"));
    EXPECT_EQ(state.elements[6].label, "open file");
    EXPECT_FALSE(state.elements[7].isEnabled);
    EXPECT_EQ(state.elements[7].attributes.at("axEnabledKnown"), "false");
    EXPECT_EQ(state.elements[7].label, "Ready");

    EXPECT_EQ(Worker::elementType("axmenubar", false), ElementType::menu);
    EXPECT_EQ(Worker::elementType("axgroup", true), ElementType::textField);
    EXPECT_EQ(Worker::elementType("axsecuretextfield", false), ElementType::textField);
    EXPECT_EQ(Worker::elementType("axweblink", false), ElementType::link);
    EXPECT_EQ(Worker::elementType("axtable", true), ElementType::other);
}

// The menu bar continues the id count under its own prefix, and its focus never counts.
TEST_F(DetachedAXTraversalTest, MenuBarElementsContinueTheCountAsMenuItems) {
    Desktop::NodeSpec search = node("menuSearch", "AXTextField", Rect(300, 2, 120, 20));
    search.text = "";
    Desktop::NodeSpec menuBar = node("menuBar", "AXMenuBar", Rect(0, 0, 1440, 24));
    menuBar.children = {search};
    const platform::ax::ElementRef root = launch(buttons(1), menuBar);
    desktop.setAttribute(el("menuSearch"), "AXFocused", Value::boolean(true));

    Worker::TraversalState state;
    const Worker::TraversalRequest request{0, clock->now() + 10s, {12, 1000, 250}, std::nullopt};
    Worker::process(root, request, state, clock);
    Worker::TraversalRequest menu = request;
    menu.source = "applicationMenuBar";
    Worker::process(el("menuBar"), menu, state, clock);
    EXPECT_EQ(idsOf(state.elements), (std::vector<std::string>{"elem_0 AXWindow", "elem_1 AXButton",
                                                               "menuitem_2 AXMenuBar", "menuitem_3 AXTextField"}));
    EXPECT_EQ(state.elements[3].attributes.at("source"), "applicationMenuBar");
    EXPECT_EQ(state.elements[3].attributes.at("isFocused"), "true");
    EXPECT_EQ(state.focusedReferences, (std::map<std::string, platform::ax::ElementRef>{{"elem_0", root}}));
}

} // namespace
} // namespace tovik::automation
