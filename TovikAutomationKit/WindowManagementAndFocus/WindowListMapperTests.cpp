#include "TovikAutomationKit/WindowManagementAndFocus/WindowListMapper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureTesting.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::Value;
using platform::sim::Desktop;

// Two applications: the editor with two documents, and a palette in front of it.
struct WindowListMapperTest : testing::LegacyCaptureTest {
    WindowListMapperTest() {
        editorPid = desktop.launch(Desktop::AppSpec{
            .bundleIdentifier = "com.example.editor",
            .name = "Editor",
            .windows = {
                Desktop::WindowSpec{
                    .name = "report", .title = "Quarterly Report", .frame = {100, 100, 400, 300}},
                Desktop::WindowSpec{.name = "notes", .title = "Notes", .frame = {200, 200, 400, 300}}}});
        palettePid = desktop.launch(
            Desktop::AppSpec{.bundleIdentifier = "com.example.palette",
                             .name = "Palette",
                             .windows = {Desktop::WindowSpec{
                                 .name = "tools", .title = "Report Tools", .frame = {50, 50, 100, 300}}}});
        desktop.activate(palettePid);
        report = *desktop.windowID(editorPid, "report");
        notes = *desktop.windowID(editorPid, "notes");
        tools = *desktop.windowID(palettePid, "tools");
    }

    template <typename F> auto onGate(F work) { return bound(work); }
    std::int64_t screenCaptureKitCalls() const { return desktop.screenCaptureKitCalls().started; }

    static bool lists(const std::vector<CGWindowDescriptor>& windows, std::uint32_t id) {
        return std::ranges::any_of(windows,
                                   [&](const CGWindowDescriptor& window) { return window.windowID == id; });
    }
    static bool lists(const std::vector<SCWindowDescriptor>& windows, std::uint32_t id) {
        return std::ranges::any_of(windows,
                                   [&](const SCWindowDescriptor& window) { return window.windowID == id; });
    }

    platform::testing::ScopedLocale locale{"en_US"};
    std::int32_t editorPid = 0;
    std::int32_t palettePid = 0;
    std::uint32_t report = 0;
    std::uint32_t notes = 0;
    std::uint32_t tools = 0;
};

TEST_F(WindowListMapperTest, BothListsComeFromTheirSourcesInOrder) {
    WindowListMapper mapper(1.5, clock);
    const WindowListSnapshot snapshot = onGate([&] { return mapper.snapshot(false); });

    ASSERT_TRUE(lists(snapshot.cgWindows, report));
    for (const CGWindowDescriptor& window : snapshot.cgWindows) {
        if (window.windowID == report) {
            EXPECT_EQ(window, (CGWindowDescriptor{report, editorPid, "Quarterly Report"}));
        }
    }
    std::vector<SCWindowDescriptor> expectedSC;
    for (const platform::sck::SCWindow& window :
         onGate([] { return ScreenCaptureKitCaptureGate::shareableContent(false, false); }).windows) {
        expectedSC.push_back({window.windowID, window.owningApplication->processID, window.title});
    }
    EXPECT_EQ(snapshot.scWindows, expectedSC);
    EXPECT_TRUE(lists(snapshot.scWindows, tools));
}

// Each row stores both lists, closes a window of its own, moves the clock and asks again.
TEST_F(WindowListMapperTest, AListIsServedOnlyWhileYoungerThanItsLifetime) {
    struct Row {
        const char* name;
        double ttl;
        std::chrono::nanoseconds after;
        bool forceRefresh;
        bool served;
    };
    const std::vector<Row> rows{
        {"within the lifetime", 1.5, 1499ms, false, true},
        {"exactly the lifetime old", 1.5, 1500ms, false, false},
        {"a lifetime of 0", 0, 0ms, false, false},
        {"a forced refresh", 1.5, 0ms, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t pid = desktop.launch(Desktop::AppSpec{
            .name = "Probe",
            .windows = {Desktop::WindowSpec{.name = "probe", .title = "Probe", .frame = {0, 0, 50, 50}}}});
        const std::uint32_t probe = *desktop.windowID(pid, "probe");
        WindowListMapper mapper(row.ttl, clock);
        const auto first = onGate([&] { return mapper.snapshot(false); });
        ASSERT_TRUE(lists(first.cgWindows, probe));
        ASSERT_TRUE(lists(first.scWindows, probe));
        desktop.closeWindow(probe);
        clock->advance(row.after);
        const std::int64_t before = screenCaptureKitCalls();

        const auto second = onGate([&] { return mapper.snapshot(row.forceRefresh); });
        EXPECT_EQ(lists(second.cgWindows, probe), row.served);
        EXPECT_EQ(lists(second.scWindows, probe), row.served);
        EXPECT_EQ(screenCaptureKitCalls() - before, row.served ? 0 : 1);
        if (row.forceRefresh) {
            // The forced read is stored: the next plain call within the lifetime serves it.
            EXPECT_EQ(onGate([&] { return mapper.snapshot(false); }), second);
            EXPECT_EQ(screenCaptureKitCalls() - before, 1);
        }
    }
}

TEST_F(WindowListMapperTest, AgesFollowTheContinuousClockAloneAndAnEmptyListIsKept) {
    // Ages are counted on the continuous clock alone: only its 1.5 s make the mapper read again.
    WindowListMapper mapper(1.5, clock);
    const auto stored = onGate([&] { return mapper.scWindows(false); });
    desktop.closeWindow(tools);
    clock->advance(1400ms);
    EXPECT_EQ(onGate([&] { return mapper.scWindows(false); }), stored);
    clock->advance(100ms);
    EXPECT_FALSE(lists(onGate([&] { return mapper.scWindows(false); }), tools));

    // An empty window-server list is cached like any other.
    auto empty = desktop.backends();
    struct NoWindowList final : platform::cg::WindowListBackend {
        std::optional<Value> copyWindowInfo(std::uint32_t, std::uint32_t) override { return std::nullopt; }
    };
    empty.windowList = std::make_shared<NoWindowList>();
    {
        platform::ScopedBackends unavailable(empty);
        EXPECT_TRUE(mapper.cgWindows(true).empty());
    }
    EXPECT_TRUE(mapper.cgWindows(false).empty()) << "the empty list is served within its lifetime";
    clock->advance(1500ms);
    EXPECT_TRUE(lists(mapper.cgWindows(false), report));
}

TEST_F(WindowListMapperTest, AFailedScreenCaptureKitQueryKeepsItsCacheButTheWindowServerListIsRefreshed) {
    WindowListMapper mapper(1.5, clock);
    ASSERT_TRUE(lists(onGate([&] { return mapper.snapshot(false); }).scWindows, notes));
    desktop.closeWindow(notes);
    desktop.setScreenCaptureKitFaults({.contentFailureCode = -3801});
    EXPECT_THROW(onGate([&] { return mapper.snapshot(true); }), platform::Error);

    desktop.setScreenCaptureKitFaults({});
    const std::int64_t before = screenCaptureKitCalls();
    EXPECT_FALSE(lists(mapper.cgWindows(false), notes))
        << "the failed snapshot stored the new window-server list";
    // The forced query that failed left the stored ScreenCaptureKit list as it was: served, closed
    // window and all, within its lifetime and without a query.
    EXPECT_TRUE(lists(onGate([&] { return mapper.scWindows(false); }), notes));
    EXPECT_EQ(screenCaptureKitCalls() - before, 0);
    // Past its lifetime it is read again.
    clock->advance(1500ms);
    EXPECT_FALSE(lists(onGate([&] { return mapper.scWindows(false); }), notes));
    EXPECT_EQ(screenCaptureKitCalls() - before, 1);
}

TEST_F(WindowListMapperTest, WindowServerEntriesWithoutANumberOrAnOwnerAreLeftOut) {
    auto rows = desktop.backends();
    auto row = [](std::optional<std::int64_t> number, std::optional<std::int64_t> owner,
                  std::optional<Value> name) {
        Value::Dictionary entry;
        if (number)
            entry.emplace_back(Value::string("kCGWindowNumber"), Value::integer(*number));
        if (owner)
            entry.emplace_back(Value::string("kCGWindowOwnerPID"), Value::integer(*owner));
        if (name)
            entry.emplace_back(Value::string("kCGWindowName"), *name);
        return Value::dictionary(std::move(entry));
    };
    struct FixedRows final : platform::cg::WindowListBackend {
        explicit FixedRows(Value list) : list_(std::move(list)) {}
        std::optional<Value> copyWindowInfo(std::uint32_t options, std::uint32_t relativeTo) override {
            EXPECT_EQ(options, platform::cg::kCGWindowListExcludeDesktopElements);
            EXPECT_EQ(relativeTo, 0U);
            return list_;
        }
        Value list_;
    };
    rows.windowList = std::make_shared<FixedRows>(Value::array({
        row(7, 40, Value::string("Kept")),
        row(std::nullopt, 40, Value::string("No number")),
        row(8, std::nullopt, Value::string("No owner")),
        row(4294967296, 40, Value::string("Out of range")),
        row(9, 41, Value::integer(3)),
        row(10, 42, std::nullopt),
    }));
    platform::ScopedBackends fixed(rows);
    WindowListMapper mapper(1.5, clock);
    EXPECT_EQ(mapper.cgWindows(false), (std::vector<CGWindowDescriptor>{
                                           {7, 40, "Kept"}, {9, 41, std::nullopt}, {10, 42, std::nullopt}}));
}

TEST_F(WindowListMapperTest, ATitleFragmentMapsToTheOwnersScreenCaptureKitWindowThroughItsId) {
    WindowListMapper mapper(1.5, clock);
    const WindowListSnapshot snapshot = onGate([&] { return mapper.snapshot(false); });
    const auto paletteIndex = WindowListMapper::scWindowIndex(tools, snapshot.scWindows);
    const auto reportIndex = WindowListMapper::scWindowIndex(report, snapshot.scWindows);
    ASSERT_TRUE(paletteIndex && reportIndex);
    ASSERT_LT(*paletteIndex, *reportIndex) << "another owner's window precedes the editor's";

    EXPECT_EQ(WindowListMapper::cgWindowID(editorPid, "  quarterly\n", snapshot.cgWindows), report);
    EXPECT_EQ(WindowListMapper::cgWindowID(palettePid, "report", snapshot.cgWindows), tools)
        << "only the given owner's windows are considered";
    const auto editorWindows = WindowListMapper::scWindows(editorPid, snapshot.scWindows);
    const auto index = WindowListMapper::scWindowIndex(editorPid, "REPORT", snapshot);
    ASSERT_TRUE(index);
    EXPECT_EQ(editorWindows.at(static_cast<std::size_t>(*index)).windowID, report)
        << "the index counts only the owner's windows";
    EXPECT_LT(*index, *reportIndex);

    for (const std::string fragment : {"", "  \n\t", "Spreadsheet"}) {
        EXPECT_EQ(WindowListMapper::cgWindowID(editorPid, fragment, snapshot.cgWindows), std::nullopt)
            << fragment;
        EXPECT_EQ(WindowListMapper::scWindowIndex(fragment, snapshot.scWindows), std::nullopt) << fragment;
        EXPECT_EQ(WindowListMapper::scWindowIndex(editorPid, fragment, snapshot), std::nullopt) << fragment;
    }
    // The first match in list order wins; the title form searches the whole list.
    EXPECT_EQ(WindowListMapper::scWindowIndex("report", snapshot.scWindows), paletteIndex);
}

TEST_F(WindowListMapperTest, ListsThatDisagreeMapToNothing) {
    // The window missing from ScreenCaptureKit, then listed without an owning application.
    for (const Desktop::ScreenCaptureKitFaults& faults :
         {Desktop::ScreenCaptureKitFaults{.windowsMissing = {report}},
          Desktop::ScreenCaptureKitFaults{.windowsWithoutOwner = {report}}}) {
        desktop.setScreenCaptureKitFaults(faults);
        WindowListMapper mapper(1.5, clock);
        const WindowListSnapshot snapshot = onGate([&] { return mapper.snapshot(false); });
        ASSERT_EQ(WindowListMapper::cgWindowID(editorPid, "Quarterly", snapshot.cgWindows), report);
        EXPECT_EQ(WindowListMapper::scWindowIndex(editorPid, "Quarterly", snapshot), std::nullopt);
        EXPECT_FALSE(lists(WindowListMapper::scWindows(editorPid, snapshot.scWindows), report));
        if (!faults.windowsWithoutOwner.empty()) {
            ASSERT_TRUE(lists(snapshot.scWindows, report));
            EXPECT_EQ(snapshot.scWindows
                          .at(static_cast<std::size_t>(
                              *WindowListMapper::scWindowIndex(report, snapshot.scWindows)))
                          .ownerPID,
                      std::nullopt);
        }
        EXPECT_EQ(WindowListMapper::scWindowIndex(editorPid, "Notes", snapshot), 0)
            << "the owner's other window still maps";
    }
}

TEST_F(WindowListMapperTest, AnAccessibilityWindowIsFoundByItsNumber) {
    std::vector<ServiceWindowInfo> records(3);
    records[0].windowID = 5;
    records[1].windowID = 4294967295;
    records[2].windowID = 4294967295;
    EXPECT_EQ(WindowListMapper::axWindowIndex(4294967295U, records), 1);
    EXPECT_EQ(WindowListMapper::axWindowIndex(6, records), std::nullopt);
    EXPECT_EQ(WindowListMapper::scWindowIndex(6U, {}), std::nullopt);
}


} // namespace
} // namespace tovik::automation
