/*
 * Looks windows up by id on a simulated desktop and checks which source answers: the window list,
 * an accessibility scan, or neither. Each lookup test launches applications, sets what the list
 * may show, then calls windowById and compares the record with the window that was launched. Two
 * tests carry the answer further, into windowMutationInventory and validatePinnedWindowMutation,
 * because the identity in a record is what later changes are checked against. The last test needs
 * no desktop and checks withExactAXState, the step that merges scanned state into a listed record.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLaneTesting.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"

namespace tovik::automation {
namespace {

using testing::FakeWindowApplications;
using testing::thrownText;
using platform::Rect;

class WindowManagementServiceLookupTest : public testing::SimulatedWindowServiceTest {
protected:
    // The pid must belong to a running process, because the optional is dereferenced without a
    // check. Call it before quitting the application.
    std::uint64_t generation(std::int32_t pid) { return *SystemIdentityResolver::processStartIdentity(pid); }
};

TEST_F(WindowManagementServiceLookupTest, AnOnScreenWindowIsAnsweredFromTheWindowListAlone) {
    desktop.setScreenRecordingAllowed(true);
    const std::int32_t pid = desktop.launch({.name = "Editor", .windows = {{.name = "doc", .title = "Doc", .frame = Rect(10, 20, 300, 200)}}});
    const auto id = windowID(pid, "doc");
    // The listed record is on screen and so returned before catalogWindow gets to its scan; its
    // bounds and minimized state are therefore the list's own.
    const auto records = service.windowById(id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].windowID, id);
    EXPECT_TRUE(records[0].isOnScreen);
    EXPECT_EQ(records[0].mutationIdentity,
              (WindowMutationIdentity{id, pid, generation(pid), Rect(10, 20, 300, 200), false}));
    EXPECT_TRUE(service.windowMutationInventory(WindowTarget::windowId(id)).isComplete());
}

TEST_F(WindowManagementServiceLookupTest, AMinimizedWindowTheListOmitsIsFoundByTheScanAndValidatesOnItsOwnerGeneration) {
    // With minimized windows left out of the list, catalogWindow has no entry to return, and
    // windowById falls through to the scan of the running applications.
    desktop.setMinimizedWindowsListed(false);
    // A second application gives the scan a process that does not own the window, so the owner has
    // to be picked out and not assumed.
    desktop.launch({.name = "Other", .windows = {{.name = "w", .title = "Other", .frame = Rect(0, 0, 300, 200)}}});
    const std::int32_t pid = desktop.launch(
        {.name = "Editor",
         .windows = {{.name = "doc", .title = "Hidden doc", .frame = Rect(40, 60, 500, 400), .minimized = true}}});
    const auto id = windowID(pid, "doc");
    const auto records = service.windowById(id);
    ASSERT_EQ(records.size(), 1u);
    const ServiceWindowInfo& record = records[0];
    EXPECT_EQ(record.title, "Hidden doc");
    EXPECT_EQ(record.bounds, Rect(40, 60, 500, 400));
    EXPECT_TRUE(record.isMinimized);
    // From here to isMainWindow, the values are the fixed ones recordFromSnapshot fills in, since
    // a scan supplies just title, bounds, minimized state and owner.
    EXPECT_EQ(record.alpha, 1.0);
    EXPECT_EQ(record.index, 0);
    EXPECT_EQ(record.layer, 0);
    EXPECT_TRUE(record.isOffScreen);
    EXPECT_FALSE(record.isOnScreen);
    EXPECT_FALSE(record.isMainWindow);
    const WindowMutationIdentity identity{id, pid, generation(pid), Rect(40, 60, 500, 400), true};
    EXPECT_EQ(record.mutationIdentity, identity);

    // Passes by not throwing: the pin is accepted although the window is absent from the list,
    // because it is pinned as minimized.
    service.validatePinnedWindowMutation(WindowTarget::windowId(id), identity);
    // Unlisted, a window pinned as not minimized is gone for all the list shows.
    WindowMutationIdentity notMinimized = identity;
    notMinimized.isMinimized = false;
    EXPECT_EQ(thrownText([&] { service.validatePinnedWindowMutation(WindowTarget::windowId(id), notMinimized); }),
              "Window " + std::to_string(id) + " closed since it was listed; nothing was sent.");

    // The same pin once the owner was relaunched under the same pid.
    desktop.quit(pid);
    // Reusing the pid leaves the start identity as the one part of the owner that differs, so this
    // fails if owners are compared by pid alone.
    desktop.launch({.pid = pid, .name = "Editor"});
    EXPECT_EQ(thrownText([&] { service.validatePinnedWindowMutation(WindowTarget::windowId(id), identity); }),
              "The application of window " + std::to_string(id) +
                  " quit or was restarted since the window was listed; nothing was sent.");
}

TEST_F(WindowManagementServiceLookupTest, AnOffScreenListedWindowIsRefreshedFromAccessibility) {
    // Without screen recording the window list carries no title; accessibility does.
    desktop.setScreenRecordingAllowed(false);
    const std::int32_t pid = desktop.launch(
        {.name = "Editor",
         .windows = {{.name = "doc", .title = "Doc", .frame = Rect(40, 60, 500, 400), .minimized = true}}});
    const auto id = windowID(pid, "doc");
    // The list has an entry here, so the scan covers the one owning process and its title, bounds
    // and minimized state replace the listed ones. The owner's start identity must match both the
    // scan and a fresh reading for that.
    const auto records = service.windowById(id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, "Doc");
    EXPECT_TRUE(records[0].isMinimized);
    EXPECT_TRUE(records[0].isOffScreen);
    EXPECT_FALSE(records[0].isOnScreen);
    EXPECT_EQ(records[0].mutationPostconditionEvidence, std::nullopt);
    EXPECT_EQ(records[0].mutationIdentity,
              (WindowMutationIdentity{id, pid, generation(pid), Rect(40, 60, 500, 400), true}));
}

TEST_F(WindowManagementServiceLookupTest, AWindowNeitherTheListNorTheScanKnowsIsNotFound) {
    desktop.launch({.name = "Editor", .windows = {{.name = "doc", .title = "Doc", .frame = Rect(0, 0, 300, 200)}}});
    // The three ids take two routes. 999999 fits 32 bits, so the list is asked first and then the
    // scan; -1 and 4294967296, one past the 32-bit maximum, skip the list and go straight to the
    // scan.
    for (const std::int64_t id : {std::int64_t{999999}, std::int64_t{-1}, std::int64_t{4294967296}})
        EXPECT_EQ(thrownText([&] { service.windowById(id); }), "Window not found: windowId " + std::to_string(id));
}

// A window gone from the list (the readback after a close) is searched for in every running
// application; one that hangs ignores the scan's messaging time-outs, so the search ends at its
// budget instead of holding the main actor until that application answers.
TEST_F(WindowManagementServiceLookupTest, AWindowSearchedForInEveryApplicationEndsAtItsBudgetWhileOneHangs) {
    desktop.launch({.name = "Editor", .windows = {{.name = "doc", .title = "Doc", .frame = Rect(0, 0, 300, 200)}}});
    const std::int32_t viewer =
        desktop.launch({.name = "Viewer", .windows = {{.name = "slide", .title = "Slide", .frame = Rect(0, 0, 300, 200)}}});
    // Set up before the application is hung, so that it is released on every way out of the test,
    // a failed expectation included.
    const platform::ScopeExit release([&] { desktop.setHung(viewer, false); });
    desktop.setHung(viewer, true);
    // Running out of budget surfaces as the ordinary not-found text, because scanDetached turns
    // the deadline's CaptureError into an empty result.
    EXPECT_EQ(testing::endedWhileTheOwnerHangs(desktop, viewer,
                                               [&] { return thrownText([&] { service.windowById(999999); }); }),
              "Window not found: windowId 999999");
}

TEST_F(WindowManagementServiceLookupTest, RecordsTakeTheAccessibilityStateExactly) {
    ServiceWindowInfo record;
    record.title = "Catalog";
    record.isOnScreen = true;
    record.mutationIdentity = WindowMutationIdentity{7, 501, 9, Rect(0, 0, 1, 1), false};
    record.mutationPostconditionEvidence = WindowMutationPostconditionEvidence{};
    // An empty scanned title keeps the listed one, while bounds and minimized state are replaced.
    // Being minimized also takes the record off screen and drops its postcondition evidence.
    const ServiceWindowInfo minimized = record.withExactAXState("", Rect(1, 2, 3, 4), true);
    EXPECT_EQ(minimized.title, "Catalog");
    EXPECT_TRUE(minimized.isOffScreen);
    EXPECT_FALSE(minimized.isOnScreen);
    EXPECT_EQ(minimized.mutationIdentity, (WindowMutationIdentity{7, 501, 9, Rect(1, 2, 3, 4), true}));
    EXPECT_EQ(minimized.mutationPostconditionEvidence, std::nullopt);
    // A window that is not minimized keeps the on-screen state it was listed with, and a title
    // that is not empty wins over the listed one.
    const ServiceWindowInfo elsewhere = record.withExactAXState("Live", Rect(1, 2, 3, 4), false);
    EXPECT_EQ(elsewhere.title, "Live");
    EXPECT_TRUE(elsewhere.isOnScreen);
    EXPECT_FALSE(elsewhere.isOffScreen);
}

} // namespace
} // namespace tovik::automation
