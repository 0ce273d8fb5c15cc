/*
 * Checks how inventories state whether they can be relied on as complete, how they are coded as
 * JSON, and how a window listing is turned into one. The helpers build a window with a consistent
 * receipt and wrap windows, status and warnings in a tool output, which windowOutput then
 * converts. Tests damage one part of a good window at a time and read the resulting completeness
 * and warnings. The last test is separate and covers equality of the selection values used by the
 * planners.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Selections.hpp"

namespace tovik::automation {
namespace {

using DesktopTargetPlanning::Inventory;
using DesktopTargetPlanning::InventoryCompleteness;
using Kind = platform::json::DecodingError::Kind;
// Used for both directions, so the round trip compares text written and read under the same
// options.
const auto kPlain = platform::json::CoderOptions::plain();

// A window whose receipt names it, its owner generation and its listed bounds.
ServiceWindowInfo pinnedWindow(std::int64_t windowID) {
    // The consistent starting point for the tests that follow: they remove or change one thing and
    // expect a warning about just that window.
    ServiceWindowInfo window;
    window.windowID = windowID;
    window.title = "Window " + std::to_string(windowID);
    window.bounds = platform::Rect(10, 20, 300, 200);
    // The receipt copies window.bounds, so the bounds must be assigned first; otherwise receipt
    // and listing would disagree and the window would count as unpinned.
    window.mutationIdentity = WindowMutationIdentity{windowID, 812, 1700000000000000, window.bounds, false};
    return window;
}

// Status and warnings are set separately, which lets a test pair a success status with windows
// that lack a valid receipt.
UnifiedToolOutput<ServiceWindowListData> listing(std::vector<ServiceWindowInfo> windows,
                                                 UnifiedToolOutputParts::Status status,
                                                 std::vector<std::string> warnings = {}) {
    UnifiedToolOutputParts::Summary summary;
    summary.status = status;
    UnifiedToolOutputParts::Metadata metadata;
    // Warnings travel in the metadata, while the status sits in the summary; windowOutput has to
    // draw on both.
    metadata.warnings = std::move(warnings);
    return UnifiedToolOutput<ServiceWindowListData>(ServiceWindowListData{std::move(windows), std::nullopt},
                                                    summary, metadata);
}

// Completeness is a stored value, but isComplete() also demands an empty warning list. Callers
// should ask the method and not compare the stored value.
TEST(DesktopTargetPlanningInventoryTest, CompleteMeansCompleteWithoutWarnings) {
    EXPECT_TRUE(Inventory<std::int64_t>::complete({1, 2}).isComplete());
    // One warning is enough to make a complete inventory answer false. The extra parentheses keep
    // the commas inside the braces from being read as separate macro arguments.
    EXPECT_FALSE((Inventory<std::int64_t>{{1}, InventoryCompleteness::complete, {"late"}}.isComplete()));
    EXPECT_FALSE(Inventory<std::int64_t>::partial({1}, {}).isComplete());

    // Decoding keeps a complete value that comes with a warning as it is, without rewriting it to
    // partial; the contradiction is resolved only when isComplete() is asked.
    const auto decoded = platform::json::decode<Inventory<ServiceWindowInfo>>(
        R"({"items":[],"completeness":"complete","warnings":["Window 4 did not answer"]})", kPlain);
    EXPECT_EQ(decoded.completeness, InventoryCompleteness::complete);
    EXPECT_FALSE(decoded.isComplete());
}

TEST(DesktopTargetPlanningInventoryTest, CodesItsThreeKeysAndRequiresAllOfThem) {
    const Inventory<ServiceWindowInfo> inventory = Inventory<ServiceWindowInfo>::complete({pinnedWindow(7)});
    const std::string text = platform::json::encode(inventory, kPlain);
    // The positions in the text show that the keys are written in a fixed order: items,
    // completeness, warnings.
    EXPECT_LT(text.find("\"items\""), text.find("\"completeness\""));
    EXPECT_LT(text.find("\"completeness\""), text.find("\"warnings\""));
    EXPECT_EQ(platform::json::decode<Inventory<ServiceWindowInfo>>(text, kPlain), inventory);
    platform::testing::expectJsonEquals(
        platform::json::encode(Inventory<std::int64_t>::partial({3}, {"w"}), kPlain),
        R"({"items":[3],"completeness":"partial","warnings":["w"]})");

    using testing::RefusedText;
    // No key has a default: a missing warnings list is not read as an empty one. "unknown" is a
    // string but not a known completeness, hence dataCorrupted, while "x" in place of an integer
    // is a typeMismatch reported at its position, Index 0.
    for (const RefusedText& row : {
             RefusedText{R"({"items":[],"completeness":"complete"})", Kind::keyNotFound, "warnings"},
             RefusedText{R"({"completeness":"complete","warnings":[]})", Kind::keyNotFound, "items"},
             RefusedText{R"({"items":[],"warnings":[]})", Kind::keyNotFound, "completeness"},
             RefusedText{R"({"items":[],"completeness":"unknown","warnings":[]})", Kind::dataCorrupted,
                         "completeness"},
             RefusedText{R"({"items":["x"],"completeness":"partial","warnings":[]})", Kind::typeMismatch,
                         "Index 0"},
         }) {
        testing::expectRefused<Inventory<std::int64_t>>(row);
    }
}

// A window without a usable receipt is reported, not dropped, so a caller can still see it.
TEST(DesktopTargetPlanningInventoryTest, WindowOutputWarnsAboutEveryUnpinnedWindowAndKeepsThemAll) {
    ServiceWindowInfo unpinned = pinnedWindow(9);
    // Window 9 keeps its bounds and title and loses only the receipt, which leads to the
    // missing-receipt warning and not the incomplete one.
    unpinned.mutationIdentity.reset();
    const auto mixed = Inventory<ServiceWindowInfo>::windowOutput(
        listing({pinnedWindow(7), unpinned}, UnifiedToolOutputParts::Status::success));
    EXPECT_EQ(mixed.items, (std::vector{pinnedWindow(7), unpinned}));
    // The listing said success, yet one unpinned window is enough to lower the result to partial.
    EXPECT_EQ(mixed.completeness, InventoryCompleteness::partial);
    EXPECT_EQ(mixed.warnings,
              (std::vector<std::string>{"Window 9 did not include a process-generation mutation receipt."}));

    const auto clean = Inventory<ServiceWindowInfo>::windowOutput(
        listing({pinnedWindow(7)}, UnifiedToolOutputParts::Status::success));
    EXPECT_TRUE(clean.isComplete());

    // The window is fully pinned here, so the partial result comes from the listing and not from
    // the window.
    const auto partialListing = Inventory<ServiceWindowInfo>::windowOutput(
        listing({pinnedWindow(7)}, UnifiedToolOutputParts::Status::partial, {"b late", "a slow", "b late"}));
    EXPECT_EQ(partialListing.completeness, InventoryCompleteness::partial);
    // Three warnings become two: the repeated "b late" is kept once and the rest come out in
    // sorted order, not in order of arrival.
    EXPECT_EQ(partialListing.warnings, (std::vector<std::string>{"a slow", "b late"}));
}

// A receipt that is present but does not agree with its window gets a different warning from one
// that is absent.
TEST(DesktopTargetPlanningInventoryTest, WindowOutputRequiresAnExactConsistentReceipt) {
    // Each change gets both the listed window and its receipt, since some cases must alter the two
    // together to stay consistent with each other.
    const auto breakWindow = [](auto change) {
        ServiceWindowInfo window = pinnedWindow(7);
        change(window, *window.mutationIdentity);
        return window;
    };
    // Cases that set both IDs to 0 or to 4294967296 keep window and receipt in agreement, so it is
    // the range check that refuses them. The others break agreement or blank out one part of the
    // evidence.
    const std::vector<ServiceWindowInfo> broken = {
        breakWindow([](ServiceWindowInfo&, WindowMutationIdentity& id) {
            // Bounds are compared without tolerance: a height of 200.0001 against 200 already
            // counts as different.
            id.capturedBounds = platform::Rect(10, 20, 300, 200.0001);
        }),
        breakWindow([](ServiceWindowInfo&, WindowMutationIdentity& id) { id.capturedBounds.reset(); }),
        breakWindow([](ServiceWindowInfo& w, WindowMutationIdentity& id) { w.windowID = id.windowID = 0; }),
        breakWindow(
            [](ServiceWindowInfo& w, WindowMutationIdentity& id) { w.windowID = id.windowID = 4294967296; }),
        breakWindow([](ServiceWindowInfo&, WindowMutationIdentity& id) { id.windowID = 8; }),
        breakWindow([](ServiceWindowInfo&, WindowMutationIdentity& id) { id.ownerProcessIdentifier = 0; }),
        breakWindow([](ServiceWindowInfo&, WindowMutationIdentity& id) { id.ownerProcessStartIdentity = 0; }),
    };
    for (const ServiceWindowInfo& window : broken) {
        // Each window is listed alone, so the single expected warning must come from it.
        const auto inventory = Inventory<ServiceWindowInfo>::windowOutput(
            listing({window}, UnifiedToolOutputParts::Status::success));
        EXPECT_EQ(inventory.completeness, InventoryCompleteness::partial);
        // The number in the warning is the listed window's, not the receipt's: the case whose
        // receipt says 8 is still reported as window 7.
        EXPECT_EQ(inventory.warnings,
                  (std::vector<std::string>{"Window " + std::to_string(window.windowID) +
                                            " did not include complete ID, owner-generation, "
                                            "and bounds evidence."}));
    }
    // The maximum window number still counts as a window.
    ServiceWindowInfo largest = pinnedWindow(4294967295);
    // 4294967295 is 2^32 - 1, one below the value refused above, so together they fix the upper
    // limit on both sides.
    EXPECT_TRUE(Inventory<ServiceWindowInfo>::windowOutput(
                    listing({largest}, UnifiedToolOutputParts::Status::success))
                    .isComplete());
}

TEST(DesktopTargetPlanningInventoryTest, SelectionValuesCompareCaseAndPayload) {
    using DesktopTargetPlanning::WindowMutationIntent;
    using DesktopTargetPlanning::WindowMutationSelection;
    using DesktopTargetPlanning::WindowSelectionPolicy;
    EXPECT_EQ(WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::restore),
              WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::restore));
    // Both are the same policy and differ only in intent, so the intent must take part in the
    // comparison.
    EXPECT_FALSE(WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general) ==
                 WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::restore));
    EXPECT_FALSE(WindowSelectionPolicy::explicit_() ==
                 WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general));
    // An ID of 3 and an index of 3 carry the same number but name different things.
    EXPECT_FALSE(WindowMutationSelection::id(3) == WindowMutationSelection::index(3));
    EXPECT_EQ(WindowMutationSelection::title("Inbox"), WindowMutationSelection::title("Inbox"));
    EXPECT_FALSE(WindowMutationSelection::automatic() == WindowMutationSelection::title(""));
}

} // namespace
} // namespace tovik::automation
