/*
 * Tests the resolver together with the window-list helper it builds on, using a simulated desktop
 * with an editor of two windows, a viewer of one and an idle application without any. Most tests
 * compare ids, elements and records with what the desktop reports for the same window. Where the
 * server's answer itself is the subject, its backend is swapped for one that returns fixed rows.
 * One test hangs an application and drives the read clock by hand, to show that waiting ends with
 * the budget and leaves the main domain free.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityElementCore/AXWindowResolver.hpp"
#include "Ulmark/AccessibilityElementCore/WindowInfoHelper.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::MainActor;
using platform::Rect;
using platform::Value;
using platform::testing::Desktop;

// The name serves as the title too, so a test can look a window up by the same text it expects as
// its title.
Desktop::WindowSpec window(std::string name, Rect frame) {
    Desktop::WindowSpec spec;
    spec.name = name;
    spec.title = name;
    spec.frame = frame;
    return spec;
}

Desktop::AppSpec app(std::string bundleIdentifier, std::string name, std::vector<Desktop::WindowSpec> windows) {
    Desktop::AppSpec spec;
    spec.bundleIdentifier = std::move(bundleIdentifier);
    spec.name = std::move(name);
    spec.windows = std::move(windows);
    return spec;
}

// A window server that answers every request with the same rows.
class FixedWindowList final : public platform::cg::WindowListBackend {
public:
    // Nothing instead of rows plays a request that failed, as opposed to an empty array, which is
    // an answer without windows.
    explicit FixedWindowList(std::optional<Value> rows) : rows_(std::move(rows)) {}
    std::optional<Value> copyWindowInfo(std::uint32_t, std::uint32_t) override { return rows_; }

private:
    std::optional<Value> rows_;
};

// A number or owner that is not given is left out of the dictionary altogether, so the reader
// meets a missing key. Bounds are present in every row, though they may be incomplete.
Value row(std::optional<std::int64_t> number, std::optional<std::int64_t> owner, Value::Dictionary bounds) {
    Value::Dictionary entries;
    if (number)
        entries.emplace_back(Value::string("kCGWindowNumber"), Value::integer(*number));
    if (owner)
        entries.emplace_back(Value::string("kCGWindowOwnerPID"), Value::integer(*owner));
    entries.emplace_back(Value::string("kCGWindowBounds"), Value::dictionary(std::move(bounds)));
    return Value::dictionary(std::move(entries));
}

// The order of the entries matters to the tests below, which remove the width by erasing the third
// one.
Value::Dictionary bounds(double x, double y, double width, double height) {
    return {{Value::string("X"), Value::real(x)},
            {Value::string("Y"), Value::real(y)},
            {Value::string("Width"), Value::real(width)},
            {Value::string("Height"), Value::real(height)}};
}

// The desktop is declared first, since its backends and the three launches are initialised from
// it. The editor's windows are given front to back.
class AXWindowResolverTest : public ::testing::Test {
protected:
    AXWindowResolverTest()
        : backends_(desktop.backends()),
          editor(desktop.launch(app("com.example.Editor", "Editor",
                                    {window("front", Rect(100, 100, 400, 300)), window("back", Rect(150, 150, 400, 300))}))),
          viewer(desktop.launch(app("com.example.Viewer", "Viewer", {window("viewer", Rect(600, 100, 300, 200))}))),
          idle(desktop.launch(app("com.example.Idle", "Idle", {}))) {
        // The platform gives other applications' window titles only with this permission, and the
        // records below are compared with their titles.
        desktop.setScreenRecordingAllowed(true);
    }

    // The window must exist: the result is dereferenced unchecked, as in the element lookup below.
    std::uint32_t id(std::int32_t pid, const std::string& name) const { return *desktop.windowID(pid, name); }
    Element windowElement(std::int32_t pid, const std::string& name) const {
        return Element(*desktop.windowElement(id(pid, name)));
    }
    AXWindowResolver::Application application(std::int32_t pid) const {
        return platform::workspace::backend()->runningApplication(pid);
    }

    // Runs `body` against a window server that always answers `rows`, outside every domain, as
    // a read lane would.
    template <typename Body> void withWindowList(std::optional<Value> rows, Body body) {
        // Only the window list is replaced; accessibility and workspace questions still reach the
        // desktop, so the two views can be made to disagree.
        auto backends = desktop.backends();
        backends.windowList = std::make_shared<FixedWindowList>(std::move(rows));
        // Replaces the fixture's backends for as long as `body` runs; they are back in force when
        // this scope ends.
        platform::ScopedBackends scoped(backends);
        testing::outsideEveryDomain(body);
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t editor;
    std::int32_t viewer;
    std::int32_t idle;
};

TEST_F(AXWindowResolverTest, IdsOfAccessibilityWindows) {
    platform::testing::LogCapture log;
    const AXWindowResolver resolver;
    MainActor::run([&] {
        EXPECT_EQ(resolver.windowID(windowElement(editor, "back")), id(editor, "back"));
        EXPECT_EQ(resolver.windowID(windowElement(viewer, "viewer").underlyingElement), id(viewer, "viewer"));
        // An application element is not a window, so it has no id. This is the read behind the
        // single log record expected below.
        EXPECT_EQ(resolver.windowID(Element(platform::ax::ElementRef::application(editor))), std::nullopt);
    });
    const std::vector<platform::log::Record> expected = {
        {platform::log::Level::error, "app.tovik.ulmark", "AXWindowResolver", "Failed to get window ID from AXUIElement, error: -25200"}};
    // The whole record is compared, with level and category; the two successful reads must have
    // added nothing.
    EXPECT_EQ(log.records(), expected);
}

// A hung application keeps its window's number from the main domain only as long as the
// message's budget, and the main domain meanwhile answers for the other applications.
TEST_F(AXWindowResolverTest, AHungApplicationsWindowHasNoIdOnceItsBudgetPassesAndTheMainDomainStaysFree) {
    platform::testing::LogCapture log;
    const AXWindowResolver resolver;
    // Fetched while the editor still answers, as is the budget for its messages.
    const Element front = windowElement(editor, "front");
    const double budget = BoundedApplicationRead::budget(front.underlyingElement);
    const auto& clock = desktop.readBudgetClock();
    const auto start = clock->now();
    // Lasts until the test ends, so the second half meets the same hung application.
    const testing::ScopedHang hang(desktop, editor);
    // Runs in a task of its own because the call waits for the editor; made directly, it would
    // keep the test from moving the clock.
    const auto read = platform::Task<std::optional<std::uint32_t>>::detached(
        [&] { return MainActor::run([&] { return resolver.windowID(front); }); });
    // Without this wait the viewer could be asked before the editor's read has begun to hang, and
    // the check that the main domain is free would prove nothing.
    desktop.waitUntilBlocked(editor, 1);

    // Also runs on the main domain, so it can return only if the hung read does not occupy it.
    EXPECT_EQ(MainActor::run([&] { return resolver.windowID(windowElement(viewer, "viewer")); }), id(viewer, "viewer"));
    // Time passes on the desktop's read clock, measured from before the hang, so the test does not
    // depend on real waiting.
    testing::passReadBudget(clock, start, budget);
    EXPECT_EQ(read.value(), std::nullopt);
    const std::vector<platform::log::Record> expected = {
        {platform::log::Level::error, "app.tovik.ulmark", "AXWindowResolver", "Failed to get window ID from AXUIElement, error: -25204"}};
    EXPECT_EQ(log.records(), expected);

    // The window server describes the window all the same; the names the owner does not give
    // in time are left out, as for an owner that is not running.
    const auto named = clock->now();
    const auto info = platform::Task<std::optional<AXWindowResolver::WindowInfo>>::detached(
        [&] { return MainActor::run([&] { return resolver.windowInfo(id(editor, "front")); }); });
    // The window-number read from the first half counts as one; the second is the read of the
    // names.
    desktop.waitUntilBlocked(editor, 2);
    // The names are no message to a particular element, so the budget without an element applies.
    testing::passReadBudget(clock, named, BoundedApplicationRead::budget());
    // Title, bounds and owner come from the window server and are complete; the two absent values
    // are the application's names.
    const AXWindowResolver::WindowInfo described{id(editor, "front"), "front", Rect(100, 100, 400, 300), editor,
                                                 std::nullopt, std::nullopt, 0, 1.0};
    EXPECT_EQ(info.value(), described);
}

TEST_F(AXWindowResolverTest, WindowsFoundByIdWithTheirApplication) {
    const AXWindowResolver resolver;
    MainActor::run([&] {
        // Takes the short way, as the desktop's server lists the window with its owner.
        const auto found = resolver.findWindow(id(viewer, "viewer"));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->first, windowElement(viewer, "viewer"));
        EXPECT_EQ(found->second->processIdentifier(), viewer);
        // The same id is tried with its owner, with an application that has other windows, and
        // with one that has none: an id matches only within the application given.
        EXPECT_EQ(resolver.findWindow(id(editor, "back"), application(editor)), windowElement(editor, "back"));
        EXPECT_EQ(resolver.findWindow(id(editor, "back"), application(viewer)), std::nullopt);
        EXPECT_EQ(resolver.findWindow(id(editor, "back"), application(idle)), std::nullopt);
        // Neither the server nor the scan through all three applications knows this id.
        EXPECT_EQ(resolver.findWindow(999999), std::nullopt);
        EXPECT_FALSE(resolver.windowExists(999999));
    });
}

TEST_F(AXWindowResolverTest, AWindowTheServerDoesNotListIsFoundByTheFullScan) {
    const AXWindowResolver resolver;
    // With no rows there is no owner to start from, so the match can come only from asking the
    // running applications.
    withWindowList(Value::array({}), [&] {
        const auto found = resolver.findWindow(id(editor, "back"));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->first, windowElement(editor, "back"));
        EXPECT_EQ(found->second->processIdentifier(), editor);
    });
}

TEST_F(AXWindowResolverTest, RecordsDescribeWindowsOnAndOffScreen) {
    const AXWindowResolver resolver;
    // Minimising takes the window off screen while it still exists. The assertion leaves only the
    // lambda, so the test would continue after a failure.
    testing::outsideEveryDomain([&] { ASSERT_TRUE(windowElement(editor, "back").minimizeWindow()); });
    const auto back = id(editor, "back");
    MainActor::run([&] {
        const AXWindowResolver::WindowInfo expected{back, "back", Rect(150, 150, 400, 300), editor,
                                                    "Editor", "com.example.Editor", 0, 1.0};
        // The resolver asks for this window by id and therefore still gets its record, with bounds
        // unchanged by minimising.
        EXPECT_EQ(resolver.windowInfo(back), expected);
        EXPECT_TRUE(resolver.windowExists(back));
        // The helper's single-value questions cover windows on screen only, so all of them come
        // back empty for the same id.
        EXPECT_EQ(WindowInfoHelper::getWindowBounds(back), std::nullopt);
        EXPECT_EQ(WindowInfoHelper::getOwnerPID(back), std::nullopt);
        EXPECT_EQ(WindowInfoHelper::getWindowName(back), std::nullopt);
        EXPECT_FALSE(WindowInfoHelper::isWindowOnScreen(back));

        // The counterpart: the same questions about a window that is on screen are answered in
        // full.
        const auto front = id(editor, "front");
        EXPECT_EQ(WindowInfoHelper::getWindowBounds(front), Rect(100, 100, 400, 300));
        EXPECT_EQ(WindowInfoHelper::getOwnerPID(front), editor);
        EXPECT_EQ(WindowInfoHelper::getWindowName(front), "front");
        EXPECT_TRUE(WindowInfoHelper::isWindowOnScreen(front));
    });
}

TEST_F(AXWindowResolverTest, RecordDefaultsForMissingValuesAndUnknownOwners) {
    const AXWindowResolver resolver;
    Value::Dictionary noWidth = bounds(1, 2, 3, 4);
    // Erases the third entry, the width, and leaves X, Y and Height.
    noWidth.erase(noWidth.begin() + 2);
    withWindowList(Value::array({row(5, std::nullopt, noWidth)}), [&] {
        // The missing width becomes 0 while the other three numbers stay, and the missing owner
        // becomes pid 0, for which no names are found.
        const AXWindowResolver::WindowInfo expected{5, std::nullopt, Rect(1, 2, 0, 4), 0, std::nullopt, std::nullopt, 0, 1.0};
        EXPECT_EQ(resolver.windowInfo(5), expected);
        // Stricter than the record: the helper gives no bounds at all when one of the four numbers
        // is missing.
        EXPECT_EQ(WindowInfoHelper::getWindowBounds(5), std::nullopt);
    });
    // No process 4242 is running, so the pid is passed on as the server gave it and the names stay
    // absent.
    withWindowList(Value::array({row(5, 4242, bounds(1, 2, 3, 4))}), [&] {
        const auto record = resolver.windowInfo(5);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->ownerPID, 4242);
        EXPECT_EQ(record->applicationName, std::nullopt);
        EXPECT_EQ(record->bundleIdentifier, std::nullopt);
    });
}

TEST_F(AXWindowResolverTest, ListsAreWhatTheServerGives) {
    MainActor::run([&] {
        // An application without windows has an empty list, which is kept apart from a list that
        // could not be had.
        const auto idleWindows = WindowInfoHelper::getWindows(idle);
        ASSERT_TRUE(idleWindows);
        EXPECT_TRUE(idleWindows->empty());
        const auto editorWindows = WindowInfoHelper::getWindows(editor);
        ASSERT_TRUE(editorWindows);
        ASSERT_EQ(editorWindows->size(), 2u);
        // The first row is the front-most window, the order that matching by frame relies on
        // further down.
        EXPECT_EQ(editorWindows->front().at("kCGWindowNumber").int64Value(), id(editor, "front"));
        // Two windows of the editor and one of the viewer; the idle application adds none.
        EXPECT_EQ(WindowInfoHelper::getVisibleWindows()->size(), 3u);
    });
    // A failed request is passed on as nothing and does not turn into an empty list.
    withWindowList(std::nullopt, [] { EXPECT_EQ(WindowInfoHelper::getAllWindowsOnScreen(), std::nullopt); });
    // One row that is not a dictionary makes the whole list unusable.
    withWindowList(Value::array({Value::string("not a window")}),
                   [] { EXPECT_EQ(WindowInfoHelper::getVisibleWindows(), std::nullopt); });
}

TEST_F(AXWindowResolverTest, IdByFrameWithinLessThanOnePoint) {
    // First with the desktop's own list, where the accessibility frame and the server's bounds
    // agree exactly.
    testing::outsideEveryDomain(
        [&] { EXPECT_EQ(WindowInfoHelper::getWindowID(windowElement(editor, "front")), id(editor, "front")); });

    // The accessibility frame of "front" is (100, 100, 400, 300).
    Value::Dictionary noWidth = bounds(100, 100, 400, 300);
    noWidth.erase(noWidth.begin() + 2);
    struct Case {
        const char* name;
        std::vector<Value> rows;
        std::optional<std::uint32_t> expected;
    };
    // A row matches when its numbers differ from the frame by less than one point: x 101 against
    // 100 is exactly 1 and fails, while 100.99 and a height of 300.99 are each 0.99 off and pass.
    // Rows are tried in order and the first match wins, so 11, half a point off, beats the exact
    // 12. A row without a width or without a number is passed over and the search goes on; a row
    // of another process does not count, however well it fits.
    const std::vector<Case> cases = {
        {"exactly one point off", {row(7, editor, bounds(101, 100, 400, 300))}, std::nullopt},
        {"0.99 points off", {row(8, editor, bounds(100.99, 100, 400, 300.99))}, 8},
        {"a width missing is skipped", {row(9, editor, noWidth), row(10, editor, bounds(100, 100, 400, 300))}, 10},
        {"the front-most of two close frames", {row(11, editor, bounds(100.5, 100, 400, 300)), row(12, editor, bounds(100, 100, 400, 300))}, 11},
        {"a match without a number goes on", {row(std::nullopt, editor, bounds(100, 100, 400, 300)), row(13, editor, bounds(100, 100, 400, 300))}, 13},
        {"another process's window", {row(14, viewer, bounds(100, 100, 400, 300))}, std::nullopt},
    };
    for (const auto& c : cases) {
        withWindowList(Value::array(c.rows), [&] {
            // The case's name is added to the failure text, as all cases share this one line.
            EXPECT_EQ(WindowInfoHelper::getWindowID(windowElement(editor, "front")), c.expected) << c.name;
        });
    }
}

TEST_F(AXWindowResolverTest, IdByFrameOnlyForWindows) {
    testing::ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] {
        // The application element is turned away for what it is, although its process does have
        // windows.
        EXPECT_EQ(WindowInfoHelper::getWindowID(Element(platform::ax::ElementRef::application(editor))), std::nullopt);
    });
    const auto messages = capture.messages();
    // Only the last line is fixed, so lines logged by reads before the refusal do not matter.
    EXPECT_EQ(messages.back(), "Element is not a window, cannot get window ID");
}

} // namespace
} // namespace ulmark
