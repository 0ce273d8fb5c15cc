#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolverTesting.hpp"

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

ServiceWindowInfo titled(std::int64_t id, std::int64_t index, std::string title) {
    ServiceWindowInfo info = window(id, index);
    info.title = std::move(title);
    return info;
}

// The refusal `select` throws, as its full description.
std::string refusal(const std::function<void()>& select) {
    try {
        select();
    } catch (const DesktopObservationError& error) {
        return error.description();
    }
    ADD_FAILURE() << "no DesktopObservationError thrown";
    return {};
}

TEST(ObservationTargetResolver, SelectsByIndexIdAndAutomaticallyOnTheUnfilteredList) {
    const ObservationTargetResolver resolver = testing::resolverOver(
        std::make_shared<testing::FakeWindowApplications>(), std::make_shared<testing::MetadataTable>());
    const auto select = [&](const std::vector<ServiceWindowInfo>& windows, const WindowSelection& selection) {
        const platform::testing::ScopedLocale english("en_US");
        return resolver.selectWindow(windows, selection);
    };
    const auto notFound = [](std::string detail) {
        return DesktopObservationError::targetNotFound(std::move(detail)).description();
    };

    // The index field is looked up first, the list position only after it.
    ServiceWindowInfo minimized = window(40, 3);
    minimized.isMinimized = true;
    const std::vector<ServiceWindowInfo> windows = {minimized, window(41, 7), window(42, 8), window(43, 9)};
    EXPECT_EQ(select(windows, WindowSelection::index(3)), minimized) << "a window failing capture is still chosen";
    EXPECT_EQ(select(windows, WindowSelection::index(1)), window(41, 7));
    EXPECT_EQ(select(windows, WindowSelection::index(9)), window(43, 9));
    EXPECT_EQ(refusal([&] { select(windows, WindowSelection::index(4)); }), notFound("window index 4"));
    EXPECT_EQ(refusal([&] { select(windows, WindowSelection::index(-1)); }), notFound("window index -1"));
    EXPECT_EQ(refusal([&] { select({}, WindowSelection::index(0)); }), notFound("window index 0"));

    EXPECT_EQ(select(windows, WindowSelection::id(40)), minimized);
    EXPECT_EQ(refusal([&] { select(windows, WindowSelection::id(4294967295U)); }), notFound("window id 4294967295"));

    EXPECT_EQ(select(windows, WindowSelection::automatic()), window(41, 7)) << "the minimized one is no candidate";
    EXPECT_EQ(select({minimized}, WindowSelection::automatic()), std::nullopt);
    EXPECT_EQ(select(windows, WindowSelection::title("doc 42")), window(42, 8));
}

TEST(ObservationTargetResolver, MatchesTitlesExactlyBeforePartiallyAndRefusesAmbiguity) {
    const auto match = [](const std::string& title, const std::vector<ServiceWindowInfo>& windows,
                          std::string_view locale = "en_US") {
        const platform::testing::ScopedLocale pinned(locale);
        return ObservationTargetResolver::window(title, windows);
    };
    const ServiceWindowInfo inbox = titled(812, 0, "Inbox");
    const ServiceWindowInfo inbox2 = titled(977, 1, "Inbox (2)");
    const ServiceWindowInfo old = titled(978, 2, "Old Inbox");

    EXPECT_EQ(match("inbox", {inbox2, inbox}), inbox) << "one exact match beats any partial match";
    EXPECT_EQ(match("(2)", {inbox, inbox2}), inbox2);
    EXPECT_EQ(match("STRASSE", {titled(1, 0, "Straße")}).windowID, 1) << "exact matching folds case fully";

    EXPECT_EQ(refusal([&] { match("inbox", {inbox2, old}); }),
              DesktopObservationError::ambiguousWindowTitle("inbox", "#1 id=977 'Inbox (2)', #2 id=978 'Old Inbox'")
                  .description());
    EXPECT_EQ(refusal([&] { match("Inbox", {inbox, titled(813, 1, "inbox"), inbox2}); }),
              DesktopObservationError::ambiguousWindowTitle("Inbox", "#0 id=812 'Inbox', #1 id=813 'inbox'")
                  .description())
        << "several exact matches are ambiguous even beside a partial one";
    EXPECT_EQ(refusal([&] { match("Drafts", {inbox, inbox2}); }),
              DesktopObservationError::targetNotFound("window title Drafts").description());

    // Titles are taken untrimmed: a padded one is not an exact match for its trimmed text.
    EXPECT_EQ(refusal([&] { match(" Inbox ", {inbox}); }),
              DesktopObservationError::targetNotFound("window title  Inbox ").description());
    // A blank title names no window: not one titled by the same blanks, not an untitled one and
    // not one holding a space.
    const std::vector<ServiceWindowInfo> spaced = {titled(5, 0, "   "), titled(7, 1, ""), old};
    for (const std::string blank : {"", " ", "   ", "\t", "\u00A0", " \n "}) {
        SCOPED_TRACE("'" + blank + "'");
        EXPECT_EQ(refusal([&] { match(blank, spaced); }),
                  DesktopObservationError::targetNotFound("window title " + blank).description());
    }
    EXPECT_EQ(match("d I", spaced), old);

    // Partial matching follows the pinned locale's case rules; exact matching uses none.
    const ServiceWindowInfo turkish = titled(6, 0, "DİYARBAKIR raporu");
    EXPECT_EQ(match("diyarbakır", {turkish}, "tr_TR"), turkish);
    EXPECT_EQ(refusal([&] { match("diyarbakır", {turkish}, "en_US"); }),
              DesktopObservationError::targetNotFound("window title diyarbakır").description());
}

} // namespace
} // namespace tovik::automation
