/*
 * Feeds hand-built window-list rows and accessibility descriptors to mergeWindowInventory and
 * checks the merged windows and the count of leftover accessibility rows. The cgWindow and ax
 * builders share the same default bounds, so a pair fits unless a test changes its id, title or
 * geometry. The cases cover the join by id, the weaker match by title and bounds, the filling of
 * empty titles, and last the duplicates and standalone records. No window server or context object
 * is involved, because the merge is static and works only on its arguments.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/ApplicationLifecycle/WindowEnumerationContext.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using Descriptor = WindowEnumerationContext::AXWindowDescriptor;
using Capability = WindowObservationCapability;

// Capability that cgWindow puts on each row before the merge. It differs from kIncomplete, the
// default that merge passes for unmatched windows, so an expectation of kIncomplete proves that
// the merge wrote the value and did not just leave the input alone.
const Capability kUnmatched =
    Capability::pixelsOnly(Capability::PixelsOnlyReason::noMatchingAccessibilityWindow);
const Capability kIncomplete =
    Capability::unknown(Capability::UnknownReason::accessibilityEnumerationIncomplete);
const Capability kUnverified = Capability::unknown(Capability::UnknownReason::rasterCaptureUnverified);

ServiceWindowInfo cgWindow(std::int64_t id, std::string title, Rect bounds = Rect(100, 100, 800, 600)) {
    ServiceWindowInfo window;
    window.windowID = id;
    window.title = std::move(title);
    window.bounds = bounds;
    window.alpha = 1;
    window.isOnScreen = true;
    window.observationCapability = kUnmatched;
    window.mutationIdentity = WindowMutationIdentity{id, 501, 77, bounds, false};
    // The 1 by 1 rectangle is only a marker. Tests check whether the evidence survives: a window
    // joined by id or given an accessibility title loses it, an untouched one keeps it.
    window.mutationPostconditionEvidence = WindowMutationPostconditionEvidence{true, Rect(0, 0, 1, 1)};
    return window;
}

// With the default bounds a descriptor fits cgWindow's geometry exactly; passing std::nullopt
// takes geometry out of the match.
Descriptor ax(std::optional<std::int64_t> id, std::string title,
              std::optional<Rect> bounds = Rect(100, 100, 800, 600)) {
    Descriptor descriptor;
    descriptor.windowID = id;
    descriptor.title = std::move(title);
    descriptor.bounds = bounds;
    return descriptor;
}

WindowEnumerationContext::WindowMergeResult merge(const std::vector<ServiceWindowInfo>& cg,
                                                  const std::vector<Descriptor>& axs,
                                                  const Capability& unmatched = kIncomplete) {
    return WindowEnumerationContext::mergeWindowInventory(cg, axs, unmatched);
}

TEST(WindowInventoryMergeTests, ASharedIdJoinsTheAccessibilityFactsAndMakesTheWindowCombined) {
    Descriptor descriptor = ax(42, "AX title");
    descriptor.isMainWindow = true;
    descriptor.isKeyWindow = true;
    // False is set explicitly because the field is optional: the check below must see a known
    // false carried over, not an empty value.
    descriptor.isFrontmost = false;
    descriptor.subrole = "AXStandardWindow";
    const auto result = merge({cgWindow(42, "CG title"), cgWindow(43, "Other")}, {descriptor});
    ASSERT_EQ(result.windows.size(), 2U);
    const auto& joined = result.windows[0];
    // A title from the window list wins; the accessibility title is used only when that one is
    // empty, as in the second half of this test.
    EXPECT_EQ(joined.title, "CG title");
    EXPECT_EQ(joined.observationCapability, Capability::combinedEligible());
    EXPECT_TRUE(joined.isMainWindow);
    EXPECT_EQ(joined.isKeyWindow, true);
    EXPECT_EQ(joined.isFrontmost, false);
    EXPECT_EQ(joined.subrole, "AXStandardWindow");
    EXPECT_EQ(joined.mutationPostconditionEvidence, std::nullopt);
    EXPECT_EQ(result.windows[1].observationCapability, kIncomplete);
    EXPECT_NE(result.windows[1].mutationPostconditionEvidence, std::nullopt);
    EXPECT_EQ(result.unmatchedAccessibilityRowCount, 0);

    // An untitled window-list window takes the accessibility title of its id.
    const auto untitled = merge({cgWindow(42, "")}, {ax(42, "From AX")});
    EXPECT_EQ(untitled.windows[0].title, "From AX");
    EXPECT_EQ(untitled.windows[0].observationCapability, Capability::combinedEligible());
}

TEST(WindowInventoryMergeTests, MinimizedStateAndIdentityFollowTheAccessibilityWindow) {
    // An empty axMinimized means accessibility did not say, and then the catalog flag decides. The
    // text in what labels a failing row.
    struct Case {
        const char* what;
        bool cgMinimized;
        std::optional<bool> axMinimized;
        bool minimized;
        bool onScreen;
    };
    const Case cases[] = {
        {"accessibility says minimized", false, true, true, false},
        {"accessibility says restored", true, false, false, true},
        {"accessibility silent, catalog minimized", true, std::nullopt, true, false},
        {"accessibility silent, catalog visible", false, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        // The builder starts with isOnScreen true and an identity that says not minimized. In the
        // third row the catalog flag alone is true, so the merge has to turn the window off screen
        // and also flip the flag inside the identity.
        ServiceWindowInfo window = cgWindow(42, "Doc");
        window.isMinimized = c.cgMinimized;
        Descriptor descriptor = ax(42, "Doc");
        descriptor.isMinimized = c.axMinimized;
        const auto merged = merge({window}, {descriptor}).windows.at(0);
        EXPECT_EQ(merged.isMinimized, c.minimized) << c.what;
        EXPECT_EQ(merged.isOnScreen, c.onScreen) << c.what;
        EXPECT_EQ(merged.isOffScreen, !c.onScreen) << c.what;
        EXPECT_EQ(merged.mutationIdentity,
                  (WindowMutationIdentity{42, 501, 77, Rect(100, 100, 800, 600), c.minimized}))
            << c.what;
    }
    // Without an identity of its own the window takes the accessibility window's.
    ServiceWindowInfo bare = cgWindow(42, "Doc");
    bare.mutationIdentity.reset();
    Descriptor pinned = ax(42, "Doc");
    // Bounds and minimized state stay empty so that equality shows the identity being taken over
    // as it is, with nothing filled in from the window.
    pinned.mutationIdentity = WindowMutationIdentity{42, 501, 77, std::nullopt, std::nullopt};
    EXPECT_EQ(merge({bare}, {pinned}).windows[0].mutationIdentity, pinned.mutationIdentity);
}

TEST(WindowInventoryMergeTests, TitleAndBoundsMatchesAccountForWindowsWithoutIdsButNeverCombine) {
    // Within 4.9 points on every edge: accounted for, capability unchanged.
    const auto near =
        merge({cgWindow(42, "Doc")}, {ax(std::nullopt, "Doc", Rect(104.9, 95.1, 804.9, 595.1))});
    // The tolerance applies to x, y, width and height: 104.9, 95.1, 804.9 and 595.1 each differ by
    // 4.9 from 100, 100, 800 and 600. The right edge moves by 9.8, from 900 to 909.8, and the row
    // still matches.
    EXPECT_EQ(near.unmatchedAccessibilityRowCount, 0);
    EXPECT_EQ(near.windows[0].observationCapability, kIncomplete);
    // Exactly 5 points: no match.
    EXPECT_EQ(merge({cgWindow(42, "Doc")}, {ax(std::nullopt, "Doc", Rect(105, 100, 800, 600))})
                  .unmatchedAccessibilityRowCount,
              1);
    // A window already claimed by id is not matched again by title.
    EXPECT_EQ(
        merge({cgWindow(42, "Doc")}, {ax(42, "Doc"), ax(std::nullopt, "Doc")}).unmatchedAccessibilityRowCount,
        1);
    // Two equally fitting titled windows: ambiguous.
    EXPECT_EQ(merge({cgWindow(42, "Doc"), cgWindow(43, "Doc")}, {ax(std::nullopt, "Doc")})
                  .unmatchedAccessibilityRowCount,
              1);
    // Without bounds or title there is nothing to match by.
    EXPECT_EQ(merge({cgWindow(42, "")}, {ax(std::nullopt, "Doc", std::nullopt), ax(std::nullopt, "")})
                  .unmatchedAccessibilityRowCount,
              2);
}

TEST(WindowInventoryMergeTests, UntitledWindowsTakeTheTitleOfTheOneAccessibilityWindowThatFits) {
    const auto one = merge({cgWindow(42, "")}, {ax(std::nullopt, "Doc")});
    EXPECT_EQ(one.windows[0].title, "Doc");
    EXPECT_EQ(one.windows[0].mutationPostconditionEvidence, std::nullopt);
    // Lending a title accounts for the row but proves no shared id, so the window does not become
    // combined.
    EXPECT_EQ(one.windows[0].observationCapability, kIncomplete);
    EXPECT_EQ(one.unmatchedAccessibilityRowCount, 0);

    // Two accessibility windows fitting the same untitled window: neither is used.
    const auto two = merge({cgWindow(42, "")}, {ax(std::nullopt, "A"), ax(std::nullopt, "B")});
    EXPECT_EQ(two.windows[0].title, "");
    EXPECT_NE(two.windows[0].mutationPostconditionEvidence, std::nullopt);
    EXPECT_EQ(two.unmatchedAccessibilityRowCount, 2);

    // A titled window of another id carrying the title at matching bounds keeps the untitled one
    // untitled (and is itself claimed by the title match).
    const auto shadowed = merge({cgWindow(42, ""), cgWindow(43, "Doc")}, {ax(std::nullopt, "Doc")});
    EXPECT_EQ(shadowed.windows[0].title, "");
    EXPECT_EQ(shadowed.unmatchedAccessibilityRowCount, 0);
}

TEST(WindowInventoryMergeTests, DuplicatesCollapseAndStandaloneRecordsFollowTheWindowList) {
    ServiceWindowInfo standalone = cgWindow(50, "Inspector");
    // Cleared so that the kUnverified seen on the emitted record can only come from the merge.
    standalone.observationCapability.reset();
    Descriptor withRecord = ax(50, "Inspector");
    withRecord.standaloneInfo = standalone;
    Descriptor sameRecord = ax(50, "Inspector");
    sameRecord.standaloneInfo = standalone;
    Descriptor shadowedRecord = ax(42, "Doc");
    // This title would show up in the result if a standalone record were emitted for, or replaced,
    // a window already in the list.
    shadowedRecord.standaloneInfo = cgWindow(42, "standalone copy");

    const auto result =
        merge({cgWindow(42, "Doc"), cgWindow(42, "Doc again"), cgWindow(43, "Other")},
              {withRecord, ax(std::nullopt, "nothing fits", Rect(0, 0, 10, 10)), sameRecord, shadowedRecord});
    ASSERT_EQ(result.windows.size(), 3U);
    // The first row of a repeated id is kept, so "Doc again" disappears.
    EXPECT_EQ(result.windows[0].title, "Doc");
    EXPECT_EQ(result.windows[1].windowID, 43);
    EXPECT_EQ(result.windows[2].windowID, 50);
    EXPECT_EQ(result.windows[2].observationCapability, kUnverified);
    // The second record of id 50 is neither consumed by id (already matched) nor emitted.
    EXPECT_EQ(result.unmatchedAccessibilityRowCount, 2);

    // With no window list, only the standalone records remain.
    const auto alone = merge({}, {withRecord, ax(std::nullopt, "Doc"), ax(7, "no row")});
    ASSERT_EQ(alone.windows.size(), 1U);
    EXPECT_EQ(alone.windows[0].windowID, 50);
    EXPECT_EQ(alone.unmatchedAccessibilityRowCount, 2);
}

} // namespace
} // namespace tovik::automation
