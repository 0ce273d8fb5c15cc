/*
 * Checks the lookups of application elements, their windows and the element under a point against
 * a simulated desktop. The fixture puts the desktop's backends in force, so that the free
 * functions under test, which take no backend, read from it. Each test then launches what it needs
 * and compares the answers with the elements the desktop itself hands out. Where a read has to
 * fail, a log capture opened beforehand also pins the text that was logged.
 */
#include "Ulmark/AccessibilityElementCore/AXUIElement.hpp"

#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::ax::ElementRef;
using platform::testing::Desktop;
using testing::LoggedLine;
using testing::ScopedAXLogCapture;

// The desktop is declared before the scope that installs its backends, so it is built first and
// destroyed last; the other order would ask an unbuilt desktop for its backends.
class AXUIElementTest : public ::testing::Test {
protected:
    AXUIElementTest() : backends_(desktop.backends()) {}

    Desktop desktop;
    platform::ScopedBackends backends_;
};

// No process 999999 is launched, yet the element keeps its kind and pid. Only a read on it shows
// that nothing answers.
TEST_F(AXUIElementTest, ApplicationElementsAreMadeForAnyProcess) {
    const ElementRef missing = AXUIElement::application(999999);
    EXPECT_EQ(missing.kind(), ElementRef::Kind::application);
    EXPECT_EQ(missing.pid(), 999999);
    // Asks the backend itself, because the wrapper below reduces the platform's code to nothing.
    EXPECT_NE(platform::ax::backend()->copyAttributeValue(missing, "AXRole").error, 0);
    EXPECT_EQ(AXUIElement::windows(999999), std::nullopt);
    EXPECT_EQ(AXUIElement::systemWide().kind(), ElementRef::Kind::systemWide);
}

TEST_F(AXUIElementTest, WithoutAFrontApplicationEverythingBuiltOnItIsAbsent) {
    ScopedAXLogCapture capture;
    try {
        AXUIElement::focusedApplication();
        // FAIL returns from the test, so the checks further down run only after the throw has been
        // seen.
        FAIL() << "expected a throw";
    } catch (const AccessibilityError& error) {
        EXPECT_EQ(error.description(),
                  "Attribute 'AXFocusedApplication' is not readable on element 'SystemWideElement'.");
    }
    // The same failed read, but here it ends in an empty result instead of an error; the line it
    // logs is the second of the two that are folded below.
    EXPECT_EQ(AXUIElement::focusedWindowInFocusedApplication(), std::nullopt);
    EXPECT_EQ(AXUIElement::frontmostApplication(), std::nullopt);
    EXPECT_EQ(AXUIElement::focusedWindowInFrontmostApplication(), std::nullopt);
    EXPECT_EQ(AXUIElement::mainWindowInFrontmostApplication(), std::nullopt);
    // The reads through the frontmost application add no line of their own: the capture must hold
    // this single one, with its level and function name.
    const LoggedLine failure{AXLogLevel::error,
                             "Failed to get focused application: AXError: -25212 - No value available",
                             "focusedApplication"};
    // Both failed reads logged the same line; the log folds the repeat.
    EXPECT_EQ(capture.lines(), std::vector<LoggedLine>{failure});
}

TEST_F(AXUIElementTest, AnUntrustedProcessGetsTheDisabledCode) {
    // No application is in front here either, so the code changes from -25212 to -25211 only
    // because the trust check comes before the question of a value.
    desktop.setAccessibilityTrusted(false);
    ScopedAXLogCapture capture;
    EXPECT_THROW(AXUIElement::focusedApplication(), AccessibilityError);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{
                  "Failed to get focused application: AXError: -25211 - Accessibility API is disabled"});
}

TEST_F(AXUIElementTest, TheFrontApplicationAndItsWindows) {
    const std::int32_t pid = desktop.launch(platform::testing::editorApp());
    desktop.activate(pid);
    // The inner dereference relies on the editor application having a window named "document"; the
    // outer one is checked by the assertion below.
    const auto window = desktop.windowElement(*desktop.windowID(pid, "document"));
    ASSERT_TRUE(window.has_value());

    // The editor has one window, which is both the focused and the main one, so every route from
    // here on must end at the same two elements.
    EXPECT_EQ(AXUIElement::focusedApplication(), AXUIElement::application(pid));
    EXPECT_EQ(AXUIElement::frontmostApplication(), AXUIElement::application(pid));
    EXPECT_EQ(AXUIElement::focusedWindowInFocusedApplication(), window);
    EXPECT_EQ(AXUIElement::focusedWindowInFrontmostApplication(), window);
    EXPECT_EQ(AXUIElement::mainWindowInFrontmostApplication(), window);
    EXPECT_EQ(AXUIElement::windows(pid), std::vector<ElementRef>{*window});
    // An element that is not a window list holder has no windows.
    EXPECT_EQ(AXUIElement::windows(*desktop.element(pid, "field")), std::nullopt);
    EXPECT_EQ(AXUIElement::focusedWindow(*desktop.element(pid, "field")), std::nullopt);
}

// Three groups carry hand-made "AXWindows" values: a string, an empty array, and an array with one
// element and one integer. The empty array is a valid list with nothing in it, while a single
// entry of another type voids the whole list instead of being dropped.
TEST_F(AXUIElementTest, WindowListsMustBeArraysOfElements) {
    Desktop::NodeSpec notAList;
    notAList.name = "notAList";
    notAList.role = "AXGroup";
    notAList.attributes["AXWindows"] = Value::string("window");
    Desktop::NodeSpec empty;
    empty.name = "empty";
    empty.role = "AXGroup";
    empty.attributes["AXWindows"] = Value::array({});
    Desktop::NodeSpec mixed;
    mixed.name = "mixed";
    mixed.role = "AXGroup";
    // The first entry has the right type, so the integer after it is the only reason for the list
    // to be refused.
    mixed.attributes["AXWindows"] =
        Value::array({Value::element(ElementRef::node(1, 1, 1)), Value::integer(1)});
    Desktop::WindowSpec window;
    window.name = "w";
    window.frame = platform::Rect(0, 30, 300, 300);
    window.children = {notAList, empty, mixed};
    Desktop::AppSpec app;
    app.name = "Lists";
    app.windows = {window};
    const std::int32_t pid = desktop.launch(app);

    EXPECT_EQ(AXUIElement::windows(*desktop.element(pid, "notAList")), std::nullopt);
    EXPECT_EQ(AXUIElement::windows(*desktop.element(pid, "empty")), std::vector<ElementRef>{});
    EXPECT_EQ(AXUIElement::windows(*desktop.element(pid, "mixed")), std::nullopt);
}

TEST_F(AXUIElementTest, HitTesting) {
    const std::int32_t pid = desktop.launch(platform::testing::editorApp());
    desktop.activate(pid);
    // The field sits at (20, 40) inside the window at (100, 100).
    EXPECT_EQ(AXUIElement::elementAtPosition(AXUIElement::systemWide(), 130.0F, 150.0F),
              desktop.element(pid, "field"));

    ScopedAXLogCapture capture;
    // Takes the code from the backend for the same point, so the expected text follows whatever
    // code it gives for a miss.
    const auto expected =
        platform::ax::backend()->copyElementAtPosition(AXUIElement::systemWide(), 5000.5F, -3.0F);
    ASSERT_NE(expected.error, 0) << "nothing lies there";
    EXPECT_EQ(AXUIElement::elementAtPosition(AXUIElement::systemWide(), 5000.5F, -3.0F), std::nullopt);
    // Coordinates are logged with a decimal even when they are whole: -3 appears as -3.0.
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Failed to get element at position (5000.5, -3.0): " +
                                       std::to_string(expected.error)});
}

} // namespace
} // namespace ulmark
