/*
 * Checks how an Element reads its surroundings (children, application factories, hit tests and the
 * chain of parents) against a simulated desktop. The fixture launches one editor and installs the
 * simulation as the platform's back ends, so a test names a node, runs an operation and then
 * compares the answer or counts the recorded accessibility calls. Reads of children, factories and
 * hit tests run inside outsideEveryDomain, while the ancestor walk is called directly.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/Element+AncestorWalk.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::ax::ElementRef;
using platform::testing::Desktop;

class ElementHierarchyTest : public ::testing::Test {
protected:
    ElementHierarchyTest() : backends_(desktop.backends()), editor(desktop.launch(platform::testing::editorApp())) {}

    // The lookup is dereferenced unchecked, so the name must be one the launched editor has.
    Element node(const std::string& name) const { return Element(*desktop.element(editor, name)); }

    // An empty detail matches every call of the function; otherwise both must be equal.
    std::int64_t calls(const std::string& function, const std::string& detail = {}) const {
        std::int64_t n = 0;
        for (const auto& call : desktop.callLog())
            n += call.function == function && (detail.empty() || call.detail == detail) ? 1 : 0;
        return n;
    }

    // The order matters: the back ends and the editor come from a desktop that must already exist,
    // and members are destroyed in reverse, so the back ends are released before it.
    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t editor;
};

TEST_F(ElementHierarchyTest, PrefetchedChildrenAnswerWithoutThePlatform) {
    // The third argument is a list that is present but empty, which means known to have no
    // children; nullopt there would leave the question open.
    const Element prefetched(*desktop.element(editor, "group"), std::nullopt, std::vector<Element>{}, std::nullopt);
    desktop.clearCallLog();
    const auto children = testing::outsideEveryDomain([&] { return prefetched.children(false); });
    ASSERT_TRUE(children.has_value());
    EXPECT_TRUE(children->empty());
    EXPECT_TRUE(desktop.callLog().empty());
}

TEST_F(ElementHierarchyTest, DirectChildrenInOrderAndNothingForALeaf) {
    testing::outsideEveryDomain([&] {
        const auto children = node("group").children(false);
        ASSERT_TRUE(children.has_value());
        // Vector equality checks the order as well as the members.
        std::vector<Element> expected = {node("field"), node("secret"), node("fill"), node("open"), node("rename")};
        EXPECT_EQ(*children, expected);
        // A leaf gives no list at all, unlike the empty list above.
        EXPECT_EQ(node("fill").children(false), std::nullopt);
    });
}

TEST_F(ElementHierarchyTest, ApplicationWindowsAndFocusAreAddedOnce) {
    const auto window = Element(*desktop.windowElement(*desktop.windowID(editor, "document")));
    testing::outsideEveryDomain([&] {
        const auto app = Element::application(editor);
        ASSERT_TRUE(app.has_value());
        const auto children = app->children(true);
        ASSERT_TRUE(children.has_value());
        // The exact size catches a duplicate: a window added again because it also has the focus
        // would make it 3.
        ASSERT_EQ(children->size(), 2U);
        EXPECT_EQ((*children)[0], window);
        EXPECT_EQ((*children)[1], node("menuBar"));
    });
}

TEST_F(ElementHierarchyTest, StrictSkipsTheAlternativeAttributes) {
    desktop.clearCallLog();
    testing::outsideEveryDomain([&] { node("group").children(true); });
    EXPECT_EQ(calls("copyAttributeValue", "AXWebAreaChildren"), 0);
    // The log is not cleared in between, so the counts of 1 below belong wholly to this second
    // call.
    testing::outsideEveryDomain([&] { node("group").children(false); });
    EXPECT_EQ(calls("copyAttributeValue", "AXWebAreaChildren"), 1);
    EXPECT_EQ(calls("copyAttributeValue", "AXTabs"), 1);
}

TEST_F(ElementHierarchyTest, FactoriesCheckTheRole) {
    testing::ScopedAXLogCapture log;
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(Element::systemWide().role(), "AXSystemWide");
        EXPECT_EQ(Element::application(999999), std::nullopt);
        // focusedApplication() starts from the frontmost application, so the editor has to be that
        // first.
        desktop.activate(editor);
        EXPECT_EQ(Element::focusedApplication(), Element(ElementRef::application(editor)));
    });
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Failed to create a valid application Element for PID 999999. Role check failed."),
              messages.end());
}

TEST_F(ElementHierarchyTest, HitTests) {
    desktop.clearCallLog();
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(Element::elementAtPoint({130, 150}, 0), node("field"));
        EXPECT_EQ(Element::elementAtPoint({130, 150}, editor), node("field"));
        EXPECT_EQ(Element::elementAtPoint({5, 900}, 0), std::nullopt);
        EXPECT_EQ(Element::elementAtPoint({130, 150}, 999999), std::nullopt);
    });
    // Four lookups cause only three platform hit tests: one is settled without asking.
    EXPECT_EQ(calls("copyElementAtPosition"), 3);
}

// A parent chain the application answers in a loop ends after the walk's limit; one that ends, or
// a step that found what it looked for, ends the walk there; and a container found up the chain
// is found through the same walk.
TEST_F(ElementHierarchyTest, AncestorWalksEndAtTheirLimitAtTheirEndOrWhereTheyFound) {
    const Element start = node("group");
    std::int64_t visits = 0;
    // The callback's result is the next element to visit. Returning the current one makes a chain
    // without end, and the start is visited on top of the limit's steps.
    walkAncestors(start, [&](const Element& current) -> std::optional<Element> {
        ++visits;
        return current;
    });
    EXPECT_EQ(visits, kAncestorWalkLimit + 1);

    visits = 0;
    // Visits 1 and 2 hand on an element and visit 3 hands on nothing, which ends the walk at 3.
    walkAncestors(start, [&](const Element&) -> std::optional<Element> {
        ++visits;
        return visits < 3 ? std::optional<Element>(start) : std::nullopt;
    });
    EXPECT_EQ(visits, 3);

    visits = 0;
    walkAncestors(std::nullopt, [&](const Element&) -> std::optional<Element> {
        ++visits;
        return std::nullopt;
    });
    EXPECT_EQ(visits, 0);

    const auto parent = start.parent();
    ASSERT_TRUE(parent.has_value());
    // An element counts as lying in itself; beyond that the relation runs one way, from child to
    // parent.
    EXPECT_TRUE(start.isOrLiesIn(start.underlyingElement));
    EXPECT_TRUE(start.isOrLiesIn(parent->underlyingElement));
    EXPECT_FALSE(parent->isOrLiesIn(start.underlyingElement));
}

TEST(ElementFocusedApplicationTest, NoFrontmostApplicationIsNothing) {
    // Nothing is launched on this desktop, so no application can be frontmost.
    Desktop desktop;
    platform::ScopedBackends backends(desktop.backends());
    testing::ScopedAXLogCapture log;
    testing::outsideEveryDomain([] { EXPECT_EQ(Element::focusedApplication(), std::nullopt); });
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "No frontmost application could be determined."), 1);
}

} // namespace
} // namespace ulmark
