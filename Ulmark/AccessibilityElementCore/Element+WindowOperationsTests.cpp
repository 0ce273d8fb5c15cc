#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"
#include "Ulmark/AccessibilityVocabulary/AXValue.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace ulmark {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::SimDisplays;
using platform::testing::Desktop;
namespace ax = platform::ax;

// The simulated accessibility service, refusing writes of the attributes named with a general
// failure (as a window that will not move does).
class RefusingWrites final : public platform::testing::ForwardingAXBackend {
public:
    RefusingWrites(std::shared_ptr<ax::Backend> inner, std::set<std::string> refused)
        : ForwardingAXBackend(std::move(inner)), refused_(std::move(refused)) {}

    std::int32_t setAttributeValue(const ax::ElementRef& element, std::string_view attribute,
                                   const Value& value) override {
        if (refused_.count(std::string(attribute)) != 0)
            return ax::error::failure;
        return inner_->setAttributeValue(element, attribute, value);
    }

private:
    std::set<std::string> refused_;
};

// The warnings and errors logged, leaving out the reads' own debug entries.
std::vector<std::string> warnings(const testing::ScopedAXLogCapture& capture) {
    std::vector<std::string> result;
    for (const auto& line : capture.lines()) {
        if (line.level == AXLogLevel::warning || line.level == AXLogLevel::error)
            result.push_back(line.message);
    }
    return result;
}

// The debug entries that speak of `topic`.
std::vector<std::string> debugAbout(const testing::ScopedAXLogCapture& capture, const std::string& topic) {
    std::vector<std::string> result;
    for (const auto& line : capture.lines()) {
        if (line.level == AXLogLevel::debug && line.message.find(topic) != std::string::npos)
            result.push_back(line.message);
    }
    return result;
}

Desktop::WindowSpec window(std::string name, Rect frame, bool chrome) {
    Desktop::WindowSpec spec;
    spec.name = name;
    spec.title = name;
    spec.frame = frame;
    spec.chrome = chrome;
    return spec;
}

// A "front" window with its buttons over a bare "back" one; the front window holds a text field.
Desktop::AppSpec windowsApp(bool hidden = false) {
    Desktop::NodeSpec field;
    field.name = "field";
    field.role = "AXTextField";
    field.frame = Rect(10, 40, 200, 24);
    field.text = "";
    field.settable = {"AXValue"};

    auto front = window("front", Rect(100, 100, 400, 300), true);
    front.children = {field};
    Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Windows";
    app.name = "Windows";
    app.hidden = hidden;
    app.windows = {front, window("back", Rect(200, 150, 400, 300), false)};
    return app;
}

class ElementWindowOperationsTest : public ::testing::Test {
protected:
    ElementWindowOperationsTest() : backends_(desktop.backends()), pid(desktop.launch(windowsApp())) {}

    std::uint32_t id(const std::string& name) const { return *desktop.windowID(pid, name); }
    Element windowNamed(const std::string& name) const { return Element(*desktop.windowElement(id(name))); }
    Element node(const std::string& name) const { return Element(*desktop.element(pid, name)); }
    Element application() const { return Element(ax::ElementRef::application(pid)); }

    // The writes and actions sent to the platform, in order.
    std::vector<Desktop::CallRecord> changes() const {
        std::vector<Desktop::CallRecord> result;
        for (const auto& call : desktop.callLog()) {
            if (call.function == "setAttributeValue" || call.function == "performAction")
                result.push_back(call);
        }
        return result;
    }

    // Runs with the accessibility service refusing writes of `refused`.
    template <typename Body> void refusing(std::set<std::string> refused, Body body) {
        auto backends = desktop.backends();
        backends.ax = std::make_shared<RefusingWrites>(backends.ax, std::move(refused));
        platform::ScopedBackends scoped(backends);
        testing::outsideEveryDomain(body);
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;
};

TEST_F(ElementWindowOperationsTest, WriteBridgesEachKindOfValue) {
    const auto text = node("field");
    struct Case {
        const char* name;
        AttributeWriteValue value;
        Value written;
    };
    const std::vector<Case> cases = {
        {"text", AttributeWriteValue("abc"), Value::string("abc")},
        {"number", AttributeWriteValue(Value::integer(7)), Value::integer(7)},
        {"boolean", AttributeWriteValue(Value::boolean(true)), Value::boolean(true)},
        {"element", AttributeWriteValue(text), Value::element(text.underlyingElement)},
        {"object", AttributeWriteValue(Value::box(*AXValue::create(platform::Point{1, 2}))),
         Value::box(*AXValue::create(platform::Point{1, 2}))},
    };
    testing::outsideEveryDomain([&] {
        for (const auto& c : cases) {
            std::optional<Value> seen;
            std::string attributeSeen;
            text.setAttributeValue(c.value, "AXSomething", [&](const ax::ElementRef& target, std::string_view name,
                                                             const Value& value) {
                EXPECT_TRUE(target == text.underlyingElement) << c.name;
                attributeSeen = name;
                seen = value;
                return ax::error::success;
            });
            EXPECT_EQ(attributeSeen, "AXSomething") << c.name;
            EXPECT_EQ(seen, c.written) << c.name;
        }
    });
}

TEST_F(ElementWindowOperationsTest, ValueWithoutObjectIsRefusedBeforeThePlatform) {
    testing::ScopedAXLogCapture capture;
    const auto text = node("field");
    testing::outsideEveryDomain([&] {
        for (const auto& value : {AttributeWriteValue(), AttributeWriteValue(Value::null())}) {
            bool called = false;
            try {
                text.setAttributeValue(value, "AXValue", [&](auto&&...) {
                    called = true;
                    return ax::error::success;
                });
                ADD_FAILURE() << "the write went through";
            } catch (const AccessibilitySystemError& error) {
                EXPECT_EQ(error.axError(), AXError::illegalArgument);
            }
            EXPECT_FALSE(called);
        }
    });
    desktop.clearCallLog();
    capture.clear();
    testing::outsideEveryDomain([&] { EXPECT_FALSE(text.setValue(AttributeWriteValue(), "AXValue")); });
    EXPECT_TRUE(changes().empty());
    const std::vector<testing::LoggedLine> expected = {
        {AXLogLevel::error, "Failed to set attribute 'AXValue': Illegal argument", "setValue"}};
    auto lines = capture.lines();
    for (auto& line : lines)
        line.function = line.function ? std::optional<std::string>("setValue") : std::nullopt;
    EXPECT_EQ(lines, expected);
}

TEST_F(ElementWindowOperationsTest, WritesReachThePlatformAndReportItsRefusal) {
    testing::ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] { node("field").setValue(std::string("hello")); });
    EXPECT_EQ(desktop.text(pid, "field"), "hello");
    // The element's description is read once, between the two; its own reads log too.
    std::vector<std::string> writeLines;
    for (const auto& message : capture.messages()) {
        if (message.find("attribute 'AXValue'") != std::string::npos)
            writeLines.push_back(message);
    }
    ASSERT_EQ(writeLines.size(), 2u);
    const std::string description = writeLines[0].substr(std::string("Setting attribute 'AXValue' on element: ").size());
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(writeLines[0], "Setting attribute 'AXValue' on element: " + description);
    EXPECT_EQ(writeLines[1], "Successfully set attribute 'AXValue' on element: " + description);

    capture.clear();
    refusing({"AXValue"}, [&] {
        try {
            node("field").setValue(std::string("lost"));
            ADD_FAILURE() << "the refused write reported success";
        } catch (const AccessibilitySystemError& error) {
            EXPECT_EQ(error.axError(), AXError::failure);
        }
        EXPECT_FALSE(node("field").setValue(AttributeWriteValue("lost"), "AXValue"));
    });
    EXPECT_EQ(desktop.text(pid, "field"), "hello");
}

TEST_F(ElementWindowOperationsTest, OperationsOfAnotherRoleTouchNothing) {
    const auto field = node("field");
    const auto front = windowNamed("front");
    desktop.clearCallLog();
    testing::outsideEveryDomain([&] {
        EXPECT_FALSE(field.isWindow());
        EXPECT_FALSE(field.isWindowMinimized());
        EXPECT_FALSE(field.isOnAnyScreen());
        EXPECT_EQ(field.windowScreen(), std::nullopt);
        EXPECT_FALSE(field.minimizeWindow());
        EXPECT_FALSE(field.unminimizeWindow());
        EXPECT_FALSE(field.maximizeWindow());
        EXPECT_FALSE(field.closeWindow());
        EXPECT_FALSE(field.raiseWindow());
        EXPECT_FALSE(field.showWindow());
        EXPECT_FALSE(field.focusWindow());
        EXPECT_FALSE(field.moveWindow({0, 0}));
        EXPECT_FALSE(field.resizeWindow({10, 10}));
        EXPECT_FALSE(field.setWindowBounds(Rect(0, 0, 10, 10)));
        EXPECT_FALSE(front.isApplication());
        EXPECT_FALSE(front.activateApplication());
        EXPECT_EQ(front.applicationWindows(), std::nullopt);
        EXPECT_EQ(front.applicationMainWindow(), std::nullopt);
        EXPECT_EQ(front.applicationFocusedWindow(), std::nullopt);
    });
    EXPECT_TRUE(changes().empty());
}

// The primary display at the origin and a shorter one to its right, raised above it: in screen
// space (bottom-left origin) the second display sits at y 600..1200, in the window's space at
// y -300..300.
class ElementWindowScreensTest : public ElementWindowOperationsTest {
protected:
    ElementWindowScreensTest() {
        desktop.displays()->configure({
            SimDisplays::Configuration{.id = 1, .bounds = Rect(0, 0, 1440, 900), .backingScaleFactor = 1, .rotation = 0, .visibleBounds = Rect(0, 24, 1440, 876)},
            SimDisplays::Configuration{.id = 2, .bounds = Rect(1440, -300, 1000, 600), .backingScaleFactor = 1, .rotation = 0, .visibleBounds = std::nullopt},
        });
    }
};

TEST_F(ElementWindowScreensTest, ScreensAreComparedInTheWindowsSpace) {
    struct Case {
        const char* name;
        platform::Point origin;
        platform::Size size;
        bool onAny;
        bool fully;
        std::optional<std::uint32_t> screen;
    };
    const std::vector<Case> cases = {
        {"inside the raised display", {1600, -200}, {300, 200}, true, true, 2},
        {"centre on the raised display, overlapping the primary", {1300, 100}, {400, 100}, true, false, 2},
        {"inside the primary", {100, 100}, {400, 300}, true, true, 1},
        {"below the raised display, right of the primary", {1600, 400}, {300, 200}, false, false, std::nullopt},
    };
    const auto front = windowNamed("front");
    testing::outsideEveryDomain([&] {
        for (const auto& c : cases) {
            ASSERT_EQ(front.setPosition(c.origin), AXError::success) << c.name;
            ASSERT_EQ(front.setSize(c.size), AXError::success) << c.name;
            EXPECT_EQ(front.isOnAnyScreen(), c.onAny) << c.name;
            EXPECT_EQ(front.isFullyOnScreen(), c.fully) << c.name;
            const auto screen = front.windowScreen();
            EXPECT_EQ(screen ? screen->displayID : std::nullopt, c.screen) << c.name;
        }
    });
}

TEST_F(ElementWindowScreensTest, NoScreensMeansNowhere) {
    desktop.displays()->configure({});
    testing::outsideEveryDomain([&] {
        EXPECT_FALSE(windowNamed("front").isOnAnyScreen());
        EXPECT_FALSE(windowNamed("front").isWindowVisible());
        EXPECT_EQ(windowNamed("front").windowScreen(), std::nullopt);
    });
}

TEST_F(ElementWindowScreensTest, MaximizeFallbackFillsTheVisibleFrameAndReportsRefusal) {
    testing::ScopedAXLogCapture capture;
    // No zoom or full-screen button, and the simulated window takes no full-screen write.
    testing::outsideEveryDomain([&] { EXPECT_TRUE(windowNamed("back").maximizeWindow()); });
    EXPECT_EQ(desktop.windowFrame(id("back")), Rect(0, 24, 1440, 876));
    EXPECT_TRUE(warnings(capture).empty());

    testing::outsideEveryDomain([&] { ASSERT_TRUE(windowNamed("back").setWindowBounds(Rect(50, 60, 300, 200))); });
    refusing({"AXPosition"}, [&] { EXPECT_FALSE(windowNamed("back").maximizeWindow()); });
    EXPECT_EQ(warnings(capture), std::vector<std::string>{"Failed to maximize window"});
    // The size still took: a refused move does not keep the resize from being tried.
    EXPECT_EQ(desktop.windowFrame(id("back")), Rect(50, 60, 1440, 876));

    capture.clear();
    desktop.displays()->configure({});
    testing::outsideEveryDomain([&] { EXPECT_FALSE(windowNamed("back").maximizeWindow()); });
    EXPECT_EQ(warnings(capture), std::vector<std::string>{"Failed to maximize window"});
}

TEST_F(ElementWindowOperationsTest, MaximizePressesTheZoomButtonFirst) {
    desktop.clearCallLog();
    testing::outsideEveryDomain([&] { EXPECT_TRUE(windowNamed("front").maximizeWindow()); });
    const std::vector<Desktop::CallRecord> expected = {{"performAction", pid, "AXPress", 0, false}};
    EXPECT_EQ(changes(), expected);
}

TEST_F(ElementWindowOperationsTest, BoundsAreSetOnlyWhenBothWritesTake) {
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(windowNamed("back").setWindowBounds(Rect(10, 30, 500, 400)));
        EXPECT_TRUE(windowNamed("back").moveWindow({20, 40}));
        EXPECT_TRUE(windowNamed("back").resizeWindow({600, 420}));
    });
    EXPECT_EQ(desktop.windowFrame(id("back")), Rect(20, 40, 600, 420));
    refusing({"AXSize"}, [&] {
        EXPECT_FALSE(windowNamed("back").setWindowBounds(Rect(0, 30, 100, 100)));
        EXPECT_FALSE(windowNamed("back").resizeWindow({100, 100}));
    });
    EXPECT_EQ(desktop.windowFrame(id("back")), Rect(0, 30, 600, 420));
}

TEST_F(ElementWindowOperationsTest, MinimizeAndRestore) {
    desktop.clearCallLog();
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(windowNamed("front").minimizeWindow());
        EXPECT_TRUE(windowNamed("front").isWindowMinimized());
        EXPECT_FALSE(windowNamed("front").isWindowVisible());
        EXPECT_TRUE(windowNamed("back").minimizeWindow());
    });
    const std::vector<Desktop::CallRecord> expected = {{"performAction", pid, "AXPress", 0, false},
                                                       {"setAttributeValue", pid, "AXMinimized", 0, false}};
    EXPECT_EQ(changes(), expected);
    testing::ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(windowNamed("back").unminimizeWindow());
        EXPECT_FALSE(windowNamed("back").isWindowMinimized());
    });
    refusing({"AXMinimized"}, [&] { EXPECT_FALSE(windowNamed("back").unminimizeWindow()); });
    EXPECT_EQ(warnings(capture), std::vector<std::string>{"Failed to unminimize window"});
}

TEST_F(ElementWindowOperationsTest, CloseFallsBackToTheCloseActionAndLogsBothFailures) {
    testing::outsideEveryDomain([&] { EXPECT_TRUE(windowNamed("front").closeWindow()); });
    EXPECT_EQ(desktop.windowID(pid, "front"), std::nullopt);

    testing::ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] { EXPECT_FALSE(windowNamed("back").closeWindow()); });
    EXPECT_EQ(debugAbout(capture, "close"), std::vector<std::string>{"Failed to perform close action: Action is not supported"});
    EXPECT_EQ(warnings(capture), std::vector<std::string>{"Failed to close window"});
}

TEST_F(ElementWindowOperationsTest, ShowRestoresUnhidesAndRaises) {
    testing::outsideEveryDomain([&] { ASSERT_TRUE(windowNamed("back").minimizeWindow()); });
    ASSERT_TRUE(platform::workspace::backend()->runningApplication(pid)->hide());
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(windowNamed("back").isWindowHidden());
        EXPECT_TRUE(windowNamed("back").showWindow());
        EXPECT_FALSE(windowNamed("back").isWindowMinimized());
        EXPECT_FALSE(windowNamed("back").isWindowHidden());
        EXPECT_TRUE(windowNamed("back").isWindowVisible());
    });
    EXPECT_EQ(desktop.windowsFrontToBack().front(), id("back"));
}

TEST_F(ElementWindowOperationsTest, FocusActivatesTheApplicationAndRaisesTheWindow) {
    const auto other = desktop.launch(Desktop::AppSpec{.bundleIdentifier = "com.example.Other", .name = "Other"});
    desktop.activate(other);
    testing::outsideEveryDomain([&] { EXPECT_TRUE(windowNamed("back").focusWindow()); });
    EXPECT_EQ(desktop.frontmostPid(), pid);
    EXPECT_EQ(desktop.windowsFrontToBack().front(), id("back"));
}

TEST_F(ElementWindowOperationsTest, ApplicationOperations) {
    const auto other = desktop.launch(Desktop::AppSpec{.bundleIdentifier = "com.example.Other", .name = "Other"});
    desktop.activate(other);
    testing::outsideEveryDomain([&] {
        const auto app = application();
        EXPECT_TRUE(app.isApplication());
        EXPECT_TRUE(app.activateApplication());
        EXPECT_EQ(app.applicationWindows()->size(), 2u);
        ASSERT_TRUE(windowNamed("back").raiseWindow());
        EXPECT_EQ(app.applicationMainWindow(), windowNamed("back"));
        EXPECT_EQ(app.applicationFocusedWindow(), windowNamed("back"));
    });
    EXPECT_EQ(desktop.frontmostPid(), pid);
}

} // namespace
} // namespace ulmark
