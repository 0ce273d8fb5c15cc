#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"

namespace tovik::automation {
namespace {

using Mode = WindowFiltering::Mode;

// A plain capturable window: on screen, opaque, large enough, titled, not frontmost or key.
ServiceWindowInfo window(std::int64_t id, std::int64_t index = 0) {
    ServiceWindowInfo info;
    info.windowID = id;
    info.index = index;
    info.title = "Doc " + std::to_string(id);
    info.bounds = platform::Rect(0, 0, 800, 600);
    info.alpha = 1.0;
    info.isOnScreen = true;
    return info;
}

TEST(ObservationTargetResolver, FiltersEachModeAndDropsLaterDuplicates) {
    struct Row {
        std::string name;
        std::function<void(ServiceWindowInfo&)> change;
        bool capture;
        bool list;
    };
    const std::vector<Row> rows = {
        {"plain", [](ServiceWindowInfo&) {}, true, true},
        {"minimized", [](ServiceWindowInfo& w) { w.isMinimized = true; }, false, true},
        {"alpha 0.01", [](ServiceWindowInfo& w) { w.alpha = 0.01; }, false, true},
        {"alpha 0.02", [](ServiceWindowInfo& w) { w.alpha = 0.02; }, true, true},
        {"alpha 0", [](ServiceWindowInfo& w) { w.alpha = 0; }, false, false},
        {"exactly 80 by 40", [](ServiceWindowInfo& w) { w.bounds = platform::Rect(0, 0, 80, 40); }, true, false},
        {"79.9 wide", [](ServiceWindowInfo& w) { w.bounds = platform::Rect(0, 0, 79.9, 600); }, false, true},
        {"60 by 60", [](ServiceWindowInfo& w) { w.bounds = platform::Rect(0, 0, 60, 60); }, false, true},
        {"not shared", [](ServiceWindowInfo& w) { w.sharingState = WindowSharingState::none; }, false, true},
        {"off screen", [](ServiceWindowInfo& w) { w.isOnScreen = false; }, false, true},
        {"layer 1", [](ServiceWindowInfo& w) { w.layer = 1; }, false, false},
        {"not in the Windows menu", [](ServiceWindowInfo& w) { w.isExcludedFromWindowsMenu = true; }, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceWindowInfo w = window(1);
        row.change(w);
        EXPECT_EQ(ObservationTargetResolver::filteredWindows({w}, Mode::capture).size(), row.capture ? 1u : 0u);
        EXPECT_EQ(ObservationTargetResolver::filteredWindows({w}, Mode::list).size(), row.list ? 1u : 0u);
    }

    ServiceWindowInfo again = window(1, 5);
    again.title = "Second copy";
    EXPECT_EQ(ObservationTargetResolver::captureCandidates({window(1), window(2), again, window(3)}),
              (std::vector<ServiceWindowInfo>{window(1), window(2), window(3)}));
    EXPECT_TRUE(ObservationTargetResolver::filteredWindows({}, Mode::list).empty());
}

TEST(ObservationTargetResolver, BestWindowRanksFrontmostKeyTitleAndThenIndexAndOrder) {
    EXPECT_EQ(ObservationTargetResolver::bestWindow({}), std::nullopt);
    ServiceWindowInfo minimized = window(1);
    minimized.isMinimized = true;
    EXPECT_EQ(ObservationTargetResolver::bestWindow({minimized}), std::nullopt);

    ServiceWindowInfo key = window(1);
    key.isKeyWindow = true;
    ServiceWindowInfo front = window(2);
    front.isFrontmost = true;
    EXPECT_EQ(ObservationTargetResolver::bestWindow({key, front})->windowID, 2);

    // A title of only spaces counts as untitled, and an absent "key" flag is not a true one.
    ServiceWindowInfo blank = window(3);
    blank.title = "   ";
    ServiceWindowInfo titled = window(4);
    titled.bounds = platform::Rect(0, 0, 300, 200); // 2800 less for its size, still ahead
    EXPECT_EQ(ObservationTargetResolver::bestWindow({blank, titled})->windowID, 4);

    // Equal scores: the lower index wins; equal index too, the earlier entry stays.
    ServiceWindowInfo far = window(5, 20);
    ServiceWindowInfo farther = window(6, 30);
    EXPECT_EQ(ObservationTargetResolver::bestWindow({farther, far})->windowID, 5) << "both earn nothing for position";
    EXPECT_EQ(ObservationTargetResolver::bestWindow({window(7, 2), window(8, 2)})->windowID, 7);
    EXPECT_EQ(ObservationTargetResolver::bestWindow({window(9, 2), window(10, 1)})->windowID, 10);

    // The duplicate id is dropped before ranking, so its better second entry never counts.
    ServiceWindowInfo betterCopy = window(11);
    betterCopy.isFrontmost = true;
    EXPECT_EQ(ObservationTargetResolver::bestWindow({window(11), window(12), betterCopy})->windowID, 11);

    // Size counts up to 600,000 square points.
    ServiceWindowInfo huge = window(13);
    huge.bounds = platform::Rect(0, 0, 2000, 2000);
    ServiceWindowInfo big = window(14);
    big.bounds = platform::Rect(0, 0, 1000, 600);
    EXPECT_EQ(ObservationTargetResolver::bestWindow({big, huge})->windowID, 14);
}

TEST(ObservationTargetResolver, CaptureCandidateSummaryNamesEachWindowAndItsReason) {
    EXPECT_EQ(ObservationTargetResolver::captureCandidateSummary({}, 5), "no windows returned");

    ServiceWindowInfo strip = window(4411, 2);
    strip.title = " \n";
    strip.bounds = platform::Rect(0, 0, 1200.9, 30.7);
    ServiceWindowInfo doc = window(812, 0);
    doc.title = "  Inbox ";
    doc.alpha = 0.555;
    EXPECT_EQ(ObservationTargetResolver::captureCandidateSummary({strip, doc, window(3)}, 2),
              "#2 id=4411 '<untitled>' 1200x30 alpha=1.00 reason=window too small; "
              "#0 id=812 'Inbox' 800x600 alpha=0.56 reason=capture candidate");
    EXPECT_EQ(ObservationTargetResolver::captureCandidateSummary({strip}, 0), "");

    ServiceWindowInfo odd = window(5);
    odd.bounds = platform::Rect(0, 0, std::numeric_limits<double>::quiet_NaN(), -10.5);
    EXPECT_EQ(ObservationTargetResolver::captureCandidateSummary({odd}, 1),
              "#0 id=5 'Doc 5' nanx-10 alpha=1.00 reason=window too small");
}

} // namespace
} // namespace tovik::automation
