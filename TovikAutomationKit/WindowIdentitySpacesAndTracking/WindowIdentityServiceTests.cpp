/*
 * Exercises the window identity service at two levels. The plain tests feed hand-built catalog
 * entries to its static operations and check the rules for size, layer, alpha and number ranges.
 * The fixture tests launch a simulated editor application and compare what accessibility reads,
 * catalog lookups and the desktop itself say of one window. The last test hangs that application
 * to see that reads of it end without an answer and work again afterwards. The desktop's switches
 * for hanging an owner or withholding the window list are state shared by the steps of a test, so
 * their order matters.
 */
#include "TovikAutomationKit/AccessibilityReading/WindowReadLaneTesting.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace tovik::automation {
namespace {

using platform::Value;

// Builds a catalog entry whose bounds start at the origin. A field passed as nullopt gets no key
// at all, which lets a case tell a missing layer or alpha from one of zero.
Value row(std::optional<Value> number, std::optional<Value> owner, double width, double height,
          std::optional<Value> layer = std::nullopt, std::optional<Value> alpha = std::nullopt) {
    Value::Dictionary entries{{Value::string("kCGWindowBounds"),
                               Value::dictionary({{Value::string("X"), Value::real(0)},
                                                  {Value::string("Y"), Value::real(0)},
                                                  {Value::string("Width"), Value::real(width)},
                                                  {Value::string("Height"), Value::real(height)}})}};
    const auto add = [&entries](const char* key, const std::optional<Value>& value) {
        if (value)
            entries.emplace_back(Value::string(key), *value);
    };
    add("kCGWindowNumber", number);
    add("kCGWindowOwnerPID", owner);
    add("kCGWindowLayer", layer);
    add("kCGWindowAlpha", alpha);
    return Value::dictionary(std::move(entries));
}

TEST(WindowIdentityServiceTest, RenderableEntriesAndTheTopmostOne) {
    struct Case {
        Value entry;
        bool renderable;
    };
    // Each rejected entry breaks one condition, so a failure points at the rule that changed. Both
    // sides must reach 50, and 50 itself passes while 49.9 does not. Layer 3 and alpha 0 are
    // refused, alpha 0.01 is enough, and a missing layer or alpha does not disqualify. Bounds that
    // are not a dictionary fail too.
    const Case cases[] = {
        {row(std::nullopt, std::nullopt, 50, 50, Value::integer(0), Value::real(0.01)), true},
        {row(std::nullopt, std::nullopt, 50, 50), true},
        {row(std::nullopt, std::nullopt, 49.9, 50), false},
        {row(std::nullopt, std::nullopt, 50, 49.9), false},
        {row(std::nullopt, std::nullopt, 80, 80, Value::integer(3)), false},
        {row(std::nullopt, std::nullopt, 80, 80, std::nullopt, Value::real(0)), false},
        {Value::dictionary({{Value::string("kCGWindowBounds"), Value::string("100x100")}}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowIdentityService::isRenderableWindow(c.entry), c.renderable);

    // The owner's first renderable entry decides, even when it has no number.
    const std::vector<Value> list = {row(Value::integer(1), Value::integer(7), 10, 10),
                                     row(Value::integer(2), Value::integer(8), 100, 100),
                                     row(std::nullopt, Value::integer(7), 100, 100),
                                     row(Value::integer(4), Value::integer(7), 100, 100)};
    // For owner 7 the 10 by 10 entry is passed over, owner 8's entry is ignored, and the third
    // entry is renderable but unnumbered. The answer is therefore absent, although window 4
    // further down would qualify. Owner 9 has no entry.
    EXPECT_EQ(WindowIdentityService::topmostRenderableWindowID(8, list), 2u);
    EXPECT_EQ(WindowIdentityService::topmostRenderableWindowID(7, list), std::nullopt);
    EXPECT_EQ(WindowIdentityService::topmostRenderableWindowID(9, list), std::nullopt);
    EXPECT_EQ(WindowIdentityService::exactWindowDictionary(4, list), list[3]);

    WindowIdentityInfo info;
    // The dialog layers run from 10 to 999 with both ends included; the values on either side pin
    // the two limits.
    for (const auto& [layer, dialog] : {std::pair{9, false}, {10, true}, {999, true}, {1000, false}}) {
        info.layer = layer;
        EXPECT_EQ(info.isDialog(), dialog) << layer;
    }
}

// Window numbers outside 0…4294967295 and owners outside the signed 32-bit range count as
// missing; owners of 0 or below are kept in catalog records.
TEST(WindowIdentityServiceTest, CatalogEntriesReadNumbersOnlyInRange) {
    // 4294967296 is one past the largest unsigned 32-bit number and would wrap to 0 if simply
    // truncated; 2147483648 is one past the largest signed one. NaN has no integer value to
    // convert to. The lookup of window 0 below shows that neither bad number turns into 0.
    std::vector<Value> catalog = {row(Value::integer(4294967296), Value::integer(5), 100, 100),
                                  row(Value::integer(3), Value::integer(2147483648), 100, 100),
                                  row(Value::real(std::nan("")), Value::integer(5), 100, 100),
                                  row(Value::integer(6), Value::integer(0), 100, 100)};
    // Ignores the options and window it is asked with and hands back the whole list, so the lookup
    // itself has to pick the matching entry.
    const auto provider = [&catalog](std::uint32_t, std::uint32_t) { return std::optional(catalog); };
    EXPECT_EQ(WindowIdentityService::exactWindowServerInfo(3, provider), std::nullopt);
    EXPECT_EQ(WindowIdentityService::exactWindowDictionary(0, catalog), std::nullopt);

    // The desktop is declared before the backends taken from it, so it outlives their scope when
    // both are destroyed in reverse order.
    platform::testing::Desktop desktop;
    platform::ScopedBackends backends(desktop.backends());
    const auto six = WindowIdentityService::exactWindowServerInfo(6, provider);
    ASSERT_TRUE(six);
    EXPECT_EQ(six->ownerPID, 0);
    EXPECT_EQ(six->bounds, platform::Rect(0, 0, 100, 100));
    // The row carries no alpha, and the record reports a missing one as fully opaque.
    EXPECT_EQ(six->alpha, 1.0);
}

// Members are initialized in declaration order, which the constructor relies on: the backends are
// in place before the editor launches, and `pid` is set before it is used to find the window. The
// window lookup is dereferenced unchecked, so the editor application must come with a window named
// "document".
class WindowIdentityServiceDesktopTest : public ::testing::Test {
protected:
    WindowIdentityServiceDesktopTest()
        : pid(desktop.launch(platform::testing::editorApp())), window(*desktop.windowID(pid, "document")) {}

    platform::testing::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t pid;
    std::uint32_t window;
};

// Starts from the application, finds its window through accessibility and through the catalog, and
// expects both to give the number the desktop assigned. Checks that need a readable window list
// come before the step that withholds it.
TEST_F(WindowIdentityServiceDesktopTest, AccessibilityWindowsAndCatalogEntriesMeet) {
    const auto application = platform::workspace::backend()->runningApplication(pid);
    // What the application says of itself is read here, outside every domain.
    const std::optional<std::string> name = application->localizedName();
    {
        const auto windows = WindowIdentityService().getWindows(application);
        ASSERT_FALSE(windows.empty());
        EXPECT_EQ(windows.front().windowID, window);
        EXPECT_EQ(windows.front().applicationName, name);
    }
    // The accessibility reads are asked on the main actor, which hands them to the owner's lane.
    platform::MainActor::run([&] {
        WindowIdentityService service;
        // A failed ASSERT returns from this lambda alone, which is enough here because nothing
        // follows the main actor block.
        const auto handle = service.findWindow(window, application, 1.0f);
        ASSERT_TRUE(handle);
        EXPECT_EQ(service.getWindowID(handle->element, 1.0f), window);
        EXPECT_EQ(service.focusedWindowID(application, 1.0), window);
        // The same query succeeds with one second, so the absent answers come from the timeout:
        // zero and NaN leave no time to read in.
        EXPECT_EQ(service.focusedWindowID(application, 0.0), std::nullopt);
        EXPECT_EQ(service.focusedWindowID(application, std::nan("")), std::nullopt);

        const auto info = service.getWindowInfo(window);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->windowID, window);
        EXPECT_EQ(info->ownerPID, pid);
        EXPECT_EQ(info->bounds, *desktop.windowFrame(window));
        EXPECT_EQ(info->applicationName, name);
        EXPECT_TRUE(service.windowExists(window));
        EXPECT_TRUE(service.isWindowOnScreen(window));
        EXPECT_TRUE(service.isTopmostRenderableWindow(window));
        EXPECT_FALSE(service.windowExists(window + 1000));

        const auto catalog = WindowIdentityService::readWindowCatalog();
        ASSERT_TRUE(catalog);
        // Looks for membership rather than position, since the catalog may list other windows as
        // well.
        EXPECT_TRUE(std::any_of(catalog->begin(), catalog->end(),
                                [&](const WindowIdentityInfo& entry) { return entry.windowID == window; }));

        // An attribute may be the number itself or a dictionary holding it under
        // `kCGWindowNumber`.
        EXPECT_EQ(service.windowIDFromAttribute(Value::integer(window)), window);
        EXPECT_EQ(service.windowIDFromAttribute(Value::dictionary({{Value::string("kCGWindowNumber"), Value::integer(9)}})),
                  9u);
        // Capturing starts after the two attributes that succeed, so the two expected records
        // belong to the string and the absent value. The string "12" is not parsed as a number.
        platform::testing::LogCapture logs(platform::log::Level::debug);
        EXPECT_EQ(service.windowIDFromAttribute(Value::string("12")), std::nullopt);
        EXPECT_EQ(service.windowIDFromAttribute(std::nullopt), std::nullopt);
        const auto records = logs.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].level, platform::log::Level::debug);
        EXPECT_EQ(records[0].category, "WindowIdentity");
        // `rfind` with position 0 can match at the start alone, so this tests the prefix and
        // leaves the description of the value free to vary.
        EXPECT_EQ(records[0].message.rfind("windowIDFromAttribute: unsupported attribute ", 0), 0u);

        // A list that cannot be read is told apart from an empty one by `readWindowCatalog` alone;
        // the other two calls fall back to an empty list and false.
        desktop.setWindowListAvailable(false);
        EXPECT_EQ(WindowIdentityService::readWindowCatalog(), std::nullopt);
        EXPECT_TRUE(service.getWindows(pid, name, std::nullopt).empty());
        EXPECT_FALSE(service.isTopmostRenderableWindow(window));
    });
}

// An owner that does not answer keeps only its own lane busy: each accessibility read of its
// windows asked on the main actor ends, once its bound passes on the read-budget clock, as the
// absent answer it gives for a window it cannot read, while the main actor stays free.
TEST_F(WindowIdentityServiceDesktopTest, AHungOwnersWindowReadsEndAbsentWhileTheMainActorStaysFree) {
    // The application, element and frame are obtained while the owner still answers, so each case
    // below spends its waiting time on the read under test.
    const auto application = platform::workspace::backend()->runningApplication(pid);
    const ulmark::Element element(*desktop.windowElement(window));
    const platform::Rect frame = *desktop.windowFrame(window);
    // Lets the owner answer again however the test body ends, before the fixture tears the desktop
    // down.
    const platform::ScopeExit release([&] { desktop.setHung(pid, false); });
    WindowIdentityService service;
    struct Case {
        const char* read;
        // True when the read came back with its absent answer; a read that still found the window
        // makes the case fail.
        std::function<bool()> endsAbsent;
    };
    const Case cases[] = {
        {"findWindow", [&] { return !service.findWindow(window, application, 1.0F); }},
        {"getWindowID", [&] { return !service.getWindowID(element, 0.25F); }},
        {"focusedWindowID", [&] { return !service.focusedWindowID(application, 1.0); }},
        // The window server's record stays; only what the owner says of it is missing.
        {"getWindowInfo",
         [&] {
             const auto info = service.getWindowInfo(window);
             return info && info->windowID == window && info->bounds == frame && !info->axIdentifier;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        // Hung anew for each case. The read after the loop needs an answering owner, and it runs
        // before `release` does.
        desktop.setHung(pid, true);
        EXPECT_TRUE(testing::endedWhileTheOwnerHangs(desktop, pid, c.endsAbsent));
    }
    // Answering again, the same reads find the window.
    platform::MainActor::run([&] { EXPECT_EQ(service.getWindowID(element, 0.25F), window); });
}

} // namespace
} // namespace tovik::automation
