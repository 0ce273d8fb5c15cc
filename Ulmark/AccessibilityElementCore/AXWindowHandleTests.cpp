/*
 * Checks an application handle and a window handle against a simulated editor. Handles are made
 * first and read afterwards outside every domain, including after the application has quit, which
 * shows that they hold no copy of the windows.
 */
#include "Ulmark/AccessibilityElementCore/AXWindowHandle.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using platform::testing::Desktop;

// The desktop comes first because both its backends and the launch in the constructor depend on
// it.
class AXWindowHandleTest : public ::testing::Test {
protected:
    AXWindowHandleTest() : backends_(desktop.backends()), pid(desktop.launch(platform::testing::editorApp())) {}
    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;
};

TEST_F(AXWindowHandleTest, AppsByProcessId) {
    EXPECT_FALSE(AXApp::make(999999).has_value());
    const auto app = AXApp::make(pid);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->pid(), pid);
    EXPECT_EQ(app->bundleIdentifier(), "com.example.Editor");
    EXPECT_EQ(app->localizedName(), "Editor");
    testing::outsideEveryDomain([&] {
        // On failure this leaves only the lambda; the test itself goes on with the quit below.
        ASSERT_EQ(app->windows()->size(), 1U);
        EXPECT_EQ(app->windows()->front().title(), "Untitled");
    });
    // The handle outlives its process: it remains usable, and its reads turn into nothing.
    desktop.quit(pid);
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(app->windows(), std::nullopt);
        EXPECT_EQ(app->focusedWindow(), std::nullopt);
    });
}

TEST_F(AXWindowHandleTest, WindowFacts) {
    // The negative x places the window left of the main display's origin, so a frame that was
    // clamped or shifted on the way would show.
    const std::uint32_t id = desktop.openWindow(pid, Desktop::WindowSpec{.name = "left", .title = "Left",
                                                                        .frame = platform::Rect(-1440, 25, 800, 600)});
    const auto app = *AXApp::make(pid);
    const AXWindowHandle handle(app, Element(*desktop.windowElement(id)));
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(handle.title(), "Left");
        EXPECT_EQ(handle.role(), "AXWindow");
        EXPECT_EQ(handle.frame(), platform::Rect(-1440, 25, 800, 600));
        EXPECT_EQ(handle.windowID(), id);
    });
    // Opened only now, so the successful reads above are not part of what is compared.
    platform::testing::LogCapture log;
    const AXWindowHandle notAWindow(app, Element(*desktop.element(pid, "fileMenu"))); // in no window
    testing::outsideEveryDomain([&] { EXPECT_EQ(notAWindow.windowID(), std::nullopt); });
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Failed to get window ID from AXUIElement, error: -25200"}));
}

} // namespace
} // namespace ulmark
