/*
 * Checks the window-list filters on hand-built lists, then the live queries against a scripted
 * backend. The list tests place entries on and just past each limit, so a changed constant or
 * comparison shows up as a missing or extra window number. The live test installs its backend
 * before the first query, then compares the recorded read options and swaps in unreadable lists.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarTesting.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarWindowCatalog.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using platform::Value;
using testing::menuBarScreen;
using testing::menuBarWindow;
using testing::MenuBarWindowEntry;
using testing::primaryMenuBarScreen;

using Catalog = ObservationMenuBarWindowCatalog;

// Keeps the numbers in the order the candidates come back, so the expectations check order as well
// as membership.
std::vector<std::int64_t> bandIDs(const std::vector<Value>& list, double preferredX,
                                  const std::vector<ScreenInfo>& screens) {
    std::vector<std::int64_t> ids;
    for (const auto& candidate : Catalog::bandCandidates(list, preferredX, screens))
        ids.push_back(candidate.windowID);
    return ids;
}

// With a preferred x of 500 and the 1440 × 900 screen, the limits are x 240 and 760, height 765
// and top edge 73.
TEST(ObservationMenuBarWindowCatalog, BandKeepsWindowsNearTheXPositionThatHangFromTheMenuBar) {
    // Transparent, off screen and on layer 25 all at once: if it is kept, none of the three was
    // looked at.
    MenuBarWindowEntry invisible = menuBarWindow(7, {400, 30, 200, 200});
    invisible.alpha = 0;
    invisible.onScreen = false;
    invisible.layer = 25;
    // Exactly 40 points high, the least height allowed, and wide enough to cross the whole band.
    MenuBarWindowEntry menuBar = menuBarWindow(8, {0, 0, 1440, 40});
    menuBar.owner = "Window Server";
    menuBar.name = "Menubar";
    const std::vector<Value> list{
        menuBarWindow(1, {40, 30, 200, 200}).value(),     // maxX exactly 240: kept
        menuBarWindow(2, {39.5, 30, 200, 200}).value(),   // maxX 239.5: outside
        menuBarWindow(3, {760, 30, 200, 200}).value(),    // minX exactly 760: kept
        menuBarWindow(4, {760.5, 30, 200, 200}).value(),  // minX 760.5: outside
        menuBarWindow(5, {400, 30, 39.5, 200}).value(),   // too narrow
        menuBarWindow(6, {400, 0, 200, 765}).value(),     // 0.85 of the screen: kept
        menuBarWindow(16, {400, 0, 200, 765.5}).value(),  // higher: dropped
        invisible.value(),                                // no visibility or layer test
        menuBar.value(),                                  // nor a menu-bar window test
        menuBarWindow(9, {400, 73, 200, 200}).value(),    // top edge at H + 48: kept
        menuBarWindow(10, {400, 73.5, 200, 200}).value(), // lower: dropped
        menuBarWindow(0, {400, 30, 200, 200}).value(),    // number 0
        [] {
            // Has a valid number and owner, so the missing bounds are the only reason to drop it.
            MenuBarWindowEntry unbounded = menuBarWindow(11, {});
            unbounded.bounds.reset();
            return unbounded.value();
        }(),
    };
    EXPECT_EQ(bandIDs(list, 500, {primaryMenuBarScreen()}), (std::vector<std::int64_t>{1, 3, 6, 7, 8, 9}));
    // Without a screen holding them, no height or depth test applies.
    EXPECT_EQ(bandIDs(list, 500, {}), (std::vector<std::int64_t>{1, 3, 6, 16, 7, 8, 9, 10}));
    EXPECT_TRUE(Catalog::bandCandidates({}, 500, {primaryMenuBarScreen()}).empty());

    // A screen without a menu bar of its own falls back to 24: the depth limit is 72.
    const std::vector<ScreenInfo> flat{menuBarScreen({0, 0, 1440, 900}, {0, 0, 1440, 900})};
    EXPECT_EQ(bandIDs({menuBarWindow(1, {400, 72, 200, 200}).value(),
                       menuBarWindow(2, {400, 72.5, 200, 200}).value()},
                      500, flat),
              std::vector<std::int64_t>{1});
    // On a second screen the depth counts from its own visible top (global y 145).
    const std::vector<ScreenInfo> two{primaryMenuBarScreen(), testing::lowerSecondMenuBarScreen()};
    // The second screen's visible top is at -300 + 1055 = 755 in AppKit space, which is 900 - 755
    // = 145 in global space. The deepest top edge kept is then 145 + 48 = 193, and 194 is dropped.
    // The global limit of 73 could keep neither window.
    EXPECT_EQ(bandIDs({menuBarWindow(1, {1600, 193, 200, 200}).value(),
                       menuBarWindow(2, {1600, 194, 200, 200}).value()},
                      1700, two),
              std::vector<std::int64_t>{1});
}

// The owner narrows the candidates but not the names, and the names also cover windows that are no
// popover candidates.
TEST(ObservationMenuBarWindowCatalog, SnapshotKeepsOneOwnersCandidatesAndEveryWindowsNames) {
    MenuBarWindowEntry battery = menuBarWindow(1, {100, 25, 300, 200});
    battery.owner = "Control Center";
    battery.name = "Battery";
    // Placed like a popover but owned by process 43, so it is a candidate only when no owner is
    // asked for.
    MenuBarWindowEntry other = menuBarWindow(2, {500, 25, 300, 200});
    other.pid = Value::integer(43);
    other.owner = "Clock";
    // Its top edge at 400 is far below the menu bar: no candidate, yet its names must be listed.
    MenuBarWindowEntry document = menuBarWindow(3, {100, 400, 300, 300});
    document.owner = "Notes";
    document.name = "Untitled";
    // Repeats number 3 later in the list, so the map must end up with this name and not
    // "Untitled".
    MenuBarWindowEntry renamed = menuBarWindow(3, {100, 400, 300, 300});
    renamed.owner = "Notes";
    renamed.name = "Renamed";
    // Shares the battery window's bounds and process; only the number 0 keeps it out of both the
    // candidates and the names.
    MenuBarWindowEntry unnumbered = menuBarWindow(0, {100, 25, 300, 200});
    unnumbered.owner = "Ghost";
    const std::vector<Value> list{battery.value(), other.value(), document.value(), renamed.value(),
                                  unnumbered.value()};

    const ObservationMenuBarPopoverSnapshot snapshot = Catalog::snapshot(list, {primaryMenuBarScreen()}, 42);
    ASSERT_EQ(snapshot.candidates.size(), 1U);
    EXPECT_EQ(snapshot.candidates[0].windowID, 1U);
    // The clock entry carries no window name, which must come back as unset, not as an empty
    // string.
    const std::map<std::int64_t, ObservationMenuBarPopoverWindowInfo> names{
        {1, {"Control Center", "Battery"}}, {2, {"Clock", std::nullopt}}, {3, {"Notes", "Renamed"}}};
    EXPECT_EQ(snapshot.windowInfoByID, names);
    // Without an owner, windows 1 and 2 both count.
    EXPECT_EQ(Catalog::snapshot(list, {primaryMenuBarScreen()}, std::nullopt).candidates.size(), 2U);
    EXPECT_EQ(Catalog::snapshot({}, {primaryMenuBarScreen()}, std::nullopt),
              ObservationMenuBarPopoverSnapshot{});
}

TEST(ObservationMenuBarWindowCatalog, IDQueriesMatchTheOwnerOrLowercasedNamesAndDropNumberZero) {
    MenuBarWindowEntry notes = menuBarWindow(1, {0, 0, 10, 10});
    notes.owner = "Notes";
    // Belongs to process 43, so the query for 42 must miss it while the name query finds it
    // through its title alone.
    MenuBarWindowEntry titled = menuBarWindow(2, {0, 0, 10, 10});
    titled.pid = Value::integer(43);
    titled.name = "My NOTES list";
    // An entry without an owner reads as process -1, which is why the query for -1 below returns
    // it.
    MenuBarWindowEntry ownerless = menuBarWindow(3, {0, 0, 10, 10});
    ownerless.pid.reset();
    // 4294967296 is 2^32, one more than 32 bits can hold. Its process and owner name would both
    // match, yet neither query may list it.
    MenuBarWindowEntry huge = menuBarWindow(4294967296, {0, 0, 10, 10});
    huge.owner = "Notes";
    MenuBarWindowEntry zero = menuBarWindow(0, {0, 0, 10, 10});
    zero.owner = "Notes";
    const std::vector<Value> list{notes.value(), titled.value(), ownerless.value(),
                                  huge.value(),  zero.value(),   menuBarWindow(5, {0, 0, 10, 10}).value()};
    EXPECT_EQ(Catalog::windowIDsForPID(42, list), (std::vector<std::int64_t>{1, 5}));
    EXPECT_EQ(Catalog::windowIDsForPID(-1, list), std::vector<std::int64_t>{3});
    // The odd casing shows that the query is lowercased as well as the names; one match comes from
    // an owner name, the other from a title.
    EXPECT_EQ(Catalog::windowIDsMatchingOwnerNameOrTitle("nOtEs", list), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(Catalog::windowIDsMatchingOwnerNameOrTitle("mail", list).empty());
    // "My NOTES list" holds a space, and every name the empty query.
    for (const std::string blank : {"", " ", " \n\t"})
        EXPECT_TRUE(Catalog::windowIDsMatchingOwnerNameOrTitle(blank, list).empty()) << '"' << blank << '"';
    EXPECT_TRUE(Catalog::windowIDsForPID(42, {}).empty());
}

// The live window list from a script, recording the options of every read.
class ScriptedMenuBarWindowList final : public platform::cg::WindowListBackend {
public:
    // Unset stands for a read that fails.
    std::optional<Value> list;
    // Grows by one element per read, in call order, and is not cleared between queries.
    std::vector<std::uint32_t> options;

    std::optional<Value> copyWindowInfo(std::uint32_t readOptions, std::uint32_t relativeToWindow) override {
        EXPECT_EQ(relativeToWindow, platform::cg::kCGNullWindowID);
        // Recorded before the list is returned, so a read that yields nothing is counted too.
        options.push_back(readOptions);
        return list;
    }
};

TEST(ObservationMenuBarWindowCatalog, LiveQueriesReadTheWindowListWithTheirOptions) {
    // The test keeps its own pointer to the backend so that it can change the list and inspect the
    // options after installing it.
    const auto windows = std::make_shared<ScriptedMenuBarWindowList>();
    platform::Backends backends;
    backends.windowList = windows;
    // The queries reach the scripted list through the installed backends, so this has to come
    // before the first of them.
    const platform::ScopedBackends installed(backends);
    MenuBarWindowEntry popover = menuBarWindow(1, {100, 25, 300, 200});
    popover.owner = "Control Center";
    windows->list = Value::array({popover.value()});

    const std::vector<ScreenInfo> screens{primaryMenuBarScreen()};
    EXPECT_EQ(Catalog::currentPopoverSnapshot(screens, std::nullopt, false).candidates.size(), 1U);
    // Process 7 owns no window here, so the single entry shows that the names ignore the owner.
    EXPECT_EQ(Catalog::currentPopoverSnapshot(screens, 7, true).windowInfoByID.size(), 1U);
    EXPECT_EQ(Catalog::currentBandCandidates(200, screens).size(), 1U);
    EXPECT_EQ(Catalog::currentWindowIDs(42), std::vector<std::int64_t>{1});
    EXPECT_EQ(Catalog::currentWindowIDs(std::string("control")), std::vector<std::int64_t>{1});
    using namespace platform::cg;
    // One element for each of the five calls above, in order; only the first and third reads are
    // limited to on-screen windows.
    EXPECT_EQ(windows->options,
              (std::vector<std::uint32_t>{
                  kCGWindowListExcludeDesktopElements | kCGWindowListOptionOnScreenOnly,
                  kCGWindowListExcludeDesktopElements,
                  kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                  kCGWindowListExcludeDesktopElements, kCGWindowListExcludeDesktopElements}));

    // An unreadable list, or one holding something other than entries, counts as empty.
    for (const std::optional<Value>& unreadable :
         {std::optional<Value>{}, std::optional<Value>{Value::string("list")},
          std::optional<Value>{Value::array({popover.value(), Value::integer(3)})}}) {
        // In the last case one stray integer makes the whole list unreadable; the valid popover
        // beside it is not salvaged.
        windows->list = unreadable;
        EXPECT_EQ(Catalog::currentPopoverSnapshot(screens, std::nullopt, false),
                  ObservationMenuBarPopoverSnapshot{});
        EXPECT_TRUE(Catalog::currentBandCandidates(200, screens).empty());
        EXPECT_TRUE(Catalog::currentWindowIDs(42).empty());
        EXPECT_TRUE(Catalog::currentWindowIDs(std::string("control")).empty());
    }
}

} // namespace
} // namespace tovik::automation
