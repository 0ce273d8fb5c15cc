/*
 * Exercises how the window service turns a target into a window and proves that the window is
 * still the one listed. The fixture launches a simulated application, feeds its window records to
 * a fake application list, and hands tests a pin: id, owner, process generation and frame. Tests
 * then change one thing, such as position, generation, deadline or a hung owner, and compare the
 * resolved title or the exact error text. Two sources feed resolution, the fake listing and the
 * simulated accessibility tree, and several tests make them disagree on purpose. A pin is a
 * snapshot, so it must be taken before the change it should expose.
 */
#include "TovikAutomationKit/AccessibilityReading/WindowReadLaneTesting.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <chrono>

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using testing::application;
using testing::FakeWindowApplications;
using testing::listedWindow;
using testing::thrownText;
using testing::titleOf;
using platform::MainActor;
using platform::Rect;

class WindowManagementServiceResolutionTest : public testing::SimulatedWindowServiceTest {
protected:
    void SetUp() override {
        desktop.setScreenRecordingAllowed(true);
        // The document window is launched first and recorded first below. Tests that target the
        // application by name rely on that order to get this window and not "Other".
        pid = desktop.launch({.name = "Editor",
                              .windows = {{.name = "doc", .title = "Draft Notes", .frame = Rect(10, 20, 800, 600)},
                                          {.name = "other", .title = "Other", .frame = Rect(30, 40, 300, 200)}}});
        docID = windowID(pid, "doc");
        editor = application(pid, "Editor");
        apps->applications = {editor};
        // The records are made once, here. A later move() changes the desktop but not this
        // listing, whose bounds stay (10, 20, 800, 600) for the document.
        apps->windows["Editor"] = {record(docID), record(windowID(pid, "other"))};
    }

    // The window list's record of a window, pinned to its owner's generation.
    ServiceWindowInfo record(std::int64_t id) {
        // Both the window list and the lookup result are dereferenced without a check, so the id
        // must belong to a window that is in the list at the moment of the call.
        return *WindowCGInfoLookup::serviceWindowInfo(
            id, *SystemIdentityResolver::copyWindowList(0, 0), [](std::uint32_t) { return false; },
            SystemIdentityResolver::processStartIdentity, WindowCGInfoLookup::liveWindowIdentity);
    }
    // Moved from a thread outside every domain, as another program would, wherever the test is.
    void move(std::int64_t id, platform::Point to) {
        const auto window = *desktop.windowElement(static_cast<std::uint32_t>(id));
        // The wait makes the move complete before the test goes on, and 0 is the accessibility
        // success code. ASSERT_EQ leaves only this helper on failure, so the calling test would
        // carry on with an unmoved window.
        ASSERT_EQ(platform::runDetached([window, to] {
                      return platform::ax::backend()->setAttributeValue(
                          window, "AXPosition", platform::Value::box(platform::ValueBox::point(to)));
                  })->wait(),
                  0);
    }
    // Reads the desktop anew at each call. A test that needs the frame from before a move has to
    // keep the result in a variable first; calling pin() afterwards yields the new frame.
    WindowMutationIdentity pin() { return *record(docID).mutationIdentity; }
    std::string windowText() { return "Window " + std::to_string(docID); }

    std::int32_t pid = 0;
    std::int64_t docID = 0;
    ServiceApplicationInfo editor;
};

TEST_F(WindowManagementServiceResolutionTest, PinningTakesTheFirstListedWindowAsAWindowIdTarget) {
    // The application target comes back narrowed to a window id, so later steps no longer depend
    // on which window happens to be first in the list.
    const auto pinned = service.pinnedWindowMutation(WindowTarget::application("Editor"));
    EXPECT_EQ(pinned.target, WindowTarget::windowId(docID));
    EXPECT_EQ(pinned.identity, (WindowMutationIdentity{docID, pid, *SystemIdentityResolver::processStartIdentity(pid),
                                                       Rect(10, 20, 800, 600), false}));

    // An application with an empty listing fails with the target spelled out in the error, instead
    // of giving a pin without a window.
    apps->windows["Empty"] = {};
    EXPECT_EQ(thrownText([&] { service.pinnedWindowMutation(WindowTarget::application("Empty")); }),
              "Window not found: No window matched application(Empty)");
    // Being listed is not enough. This record carries no process generation to pin, so the call
    // fails and names window 5 rather than returning a target that cannot be proven later.
    apps->windows["Unpinned"] = {listedWindow(5, "Loose")};
    EXPECT_EQ(thrownText([&] { service.pinnedWindowMutation(WindowTarget::application("Unpinned")); }),
              "Command failed: Could not capture process-generation identity for window 5");
}

TEST_F(WindowManagementServiceResolutionTest, APinIsProvenExactlyAndAOnePointMoveIsRefusedButRepinnedWithinTolerance) {
    const WindowMutationIdentity identity = pin();
    // Validation reports trouble by throwing, so this bare call is itself the check that an
    // untouched window passes. The refusals below each start from this accepted pair.
    service.validatePinnedWindowMutation(WindowTarget::windowId(docID), identity);

    // The id in this text is the identity's, not the target's: a target of docID + 1 is still
    // reported with docID.
    const std::string mismatch = "Invalid input: Pinned window mutation target does not match identity window " +
                                 std::to_string(docID);
    EXPECT_EQ(thrownText([&] { service.validatePinnedWindowMutation(WindowTarget::windowId(docID + 1), identity); }),
              mismatch);
    // The application target would resolve to this very window, yet it is refused: a pin is
    // matched against an explicit window id, without resolving anything.
    EXPECT_EQ(thrownText([&] { service.validatePinnedWindowMutation(WindowTarget::application("Editor"), identity); }),
              mismatch);
    // Id and generation still match here, so validation gets past the target check and stops at
    // the missing bounds, which it needs in order to notice a move.
    WindowMutationIdentity unbounded = identity;
    unbounded.capturedBounds = std::nullopt;
    EXPECT_EQ(thrownText([&] { service.validatePinnedWindowMutation(WindowTarget::windowId(docID), unbounded); }),
              "Command failed: " + windowText() + " mutation receipt lacks capture-time bounds");

    // Shifts x from 10 to 11 and leaves the size alone, the smallest whole-point change. Exact
    // validation refuses it, while the repin below accepts it.
    move(docID, {11, 20});
    EXPECT_EQ(thrownText([&] { service.validatePinnedWindowMutation(WindowTarget::windowId(docID), identity); }),
              windowText() + " moved or was resized since it was listed; nothing was sent.");
    // A deadline no loaded machine reaches: the first poll must find the window.
    const WindowMutationIdentity fresh = service.waitForRepinnedWindowMutation(
        identity, Rect(10, 20, 800, 600), platform::ContinuousClock::now() + 30s);
    // The new pin holds the frame the window really has, x = 11, not the requested x = 10. Pinning
    // the requested frame would make the next exact validation fail.
    EXPECT_EQ(fresh.capturedBounds, Rect(11, 20, 800, 600));
    EXPECT_EQ(fresh.windowID, docID);
    // Repinning renews the bounds but must stay with the same process; a changed generation would
    // mean another run of the application.
    EXPECT_EQ(fresh.ownerProcessStartIdentity, identity.ownerProcessStartIdentity);
}

TEST_F(WindowManagementServiceResolutionTest, TheRepinWaitEndsAtItsDeadlineWithTheRequestedBounds) {
    // The window stands at (10, 20, 800, 600). Its x is off by just 0.5, but the width is 100
    // short of 900, so the request stays out of tolerance. The text shows the requested bounds,
    // not the current ones.
    const std::string unreached =
        "Command failed: " + windowText() + " did not reach verified requested bounds (10.5, 20.0, 900.0, 600.0)";
    EXPECT_EQ(thrownText([&] {
                  // A deadline already one second past must end in the ordinary error, neither
                  // hanging nor returning a pin for a window that does not fit.
                  service.waitForRepinnedWindowMutation(pin(), Rect(10.5, 20, 900, 600),
                                                        platform::ContinuousClock::now() - 1s);
              }),
              unreached);
    // Never reached: the wait polls until its deadline, then reports the same.
    EXPECT_EQ(thrownText([&] {
                  service.waitForRepinnedWindowMutation(pin(), Rect(10.5, 20, 900, 600),
                                                        platform::ContinuousClock::now() + 120ms);
              }),
              unreached);
}

TEST_F(WindowManagementServiceResolutionTest, TheElementAboutToActIsProvenByIdGenerationAndExactFrame) {
    // Each refusal says what became of the window, as far as the desktop shows it.
    const std::string changed = windowText() +
                                " changed since it was listed and could not be proven to be the same window; nothing "
                                "was sent.";
    MainActor::run([&] {
        const ulmark::Element window = service.element(WindowTarget::windowId(docID));
        // The unchanged element is accepted first, so the refusals that follow come from the
        // single thing altered in each step.
        service.validatePinnedWindowElement(window, pin());

        WindowMutationIdentity otherGeneration = pin();
        // Same process id and same window, but another start identity. That is how a restarted
        // application with a reused process id would look, hence the wording about quitting or
        // restarting.
        otherGeneration.ownerProcessStartIdentity += 1;
        EXPECT_EQ(thrownText([&] { service.validatePinnedWindowElement(window, otherGeneration); }),
                  "The application of window " + std::to_string(docID) +
                      " quit or was restarted since the window was listed; nothing was sent.");

        // With the window number unreadable, the element cannot be tied to the pinned id. The
        // window has not moved, closed or lost its owner, so the refusal uses the general wording.
        desktop.setWindowNumberFault(window.underlyingElement, -25204);
        EXPECT_EQ(thrownText([&] { service.validatePinnedWindowElement(window, pin()); }), changed);
        // The fault has to be cleared, or the last refusal below would come from the unreadable
        // number instead of the frame.
        desktop.setWindowNumberFault(window.underlyingElement, std::nullopt);

        // Kept from before the move: y goes from 20 to 21, and that one point is enough, since an
        // element about to be acted on gets no tolerance.
        const WindowMutationIdentity before = pin();
        move(docID, {10, 21});
        EXPECT_EQ(thrownText([&] { service.validatePinnedWindowElement(window, before); }),
                  windowText() + " moved or was resized since it was listed; nothing was sent.");
    });
}

TEST_F(WindowManagementServiceResolutionTest, AWindowIdOutsideTheWindowServersRangeOrUnlistedIsNotFound) {
    // Window numbers are 32-bit unsigned. -1 lies below the range and 4294967296 is 2^32, one past
    // its end; cut to 32 bits they would become 4294967295 and 0, ids the caller never named. 0 is
    // within range but unlisted. The explicit type gives the braced list one element type.
    for (const std::int64_t id : {std::int64_t{-1}, std::int64_t{4294967296}, std::int64_t{0}})
        EXPECT_EQ(thrownText([&] { service.element(WindowTarget::windowId(id)); }),
                  "Window not found: windowId " + std::to_string(id));
    desktop.setMinimizedWindowsListed(false);
    const std::int32_t hidden =
        desktop.launch({.name = "Hidden", .windows = {{.name = "w", .title = "W", .frame = Rect(0, 0, 300, 200), .minimized = true}}});
    // The window exists and has an id, but being minimized it is now left out of the window list.
    // The error is the same as for an id that never existed.
    const auto id = static_cast<std::int64_t>(*desktop.windowID(hidden, "w"));
    EXPECT_EQ(thrownText([&] { service.element(WindowTarget::windowId(id)); }),
              "Window not found: windowId " + std::to_string(id));
}

TEST_F(WindowManagementServiceResolutionTest, TargetsResolveToTheirAccessibilityWindow) {
    // The order matters: a window 49 points wide comes first, then a minimized one, and the usable
    // one last. Taking simply the first would give "Narrow".
    const std::int32_t viewer = desktop.launch(
        {.name = "Viewer",
         .windows = {{.name = "narrow", .title = "Narrow", .frame = Rect(0, 0, 49, 300)},
                     {.name = "min", .title = "Min", .frame = Rect(0, 0, 300, 300), .minimized = true},
                     {.name = "main", .title = "Main", .frame = Rect(5, 5, 300, 300)}}});
    const std::int32_t blank = desktop.launch({.name = "Blank"});
    apps->applications = {editor, application(viewer, "Viewer"), application(blank, "Blank")};
    // The listing for this application is empty on purpose, so the titles found below must come
    // from its accessibility windows.
    apps->windows["Viewer"] = {};
    MainActor::run([&] {
        EXPECT_EQ(titleOf(service.element(WindowTarget::application("Viewer"))), "Main");
        // An index counts the windows as they come, without passing over small or minimized ones,
        // so 0 is "Narrow" although the application target gives "Main".
        EXPECT_EQ(titleOf(service.element(WindowTarget::index("Viewer", 0))), "Narrow");
        // The range is printed as 0 to count minus 1. With no windows that is 0 to -1, which reads
        // "0--1".
        EXPECT_EQ(thrownText([&] { service.element(WindowTarget::index("Blank", 0)); }),
                  "Invalid input: windowIndex: Index 0 is out of range. Available windows: 0--1");
        EXPECT_EQ(thrownText([&] { service.element(WindowTarget::application("Blank")); }), "Window not found");
        // A title matches as a part of the whole and without regard to case: "notes" finds "Draft
        // Notes".
        EXPECT_EQ(titleOf(service.element(WindowTarget::applicationAndTitle("Editor", "notes"))), "Draft Notes");
        EXPECT_EQ(thrownText([&] { service.element(WindowTarget::applicationAndTitle("Editor", "zzz")); }),
                  "Window not found: title containing 'zzz' in app 'Editor'");
        // A blank title names no window, though "Draft Notes" holds a space.
        for (const std::string spaces : {" ", "\t", " \n "})
            EXPECT_EQ(
                thrownText([&] { service.element(WindowTarget::applicationAndTitle("Editor", spaces)); }),
                "Window not found: title containing '" + spaces + "' in app 'Editor'");
        EXPECT_EQ(titleOf(service.element(WindowTarget::title("other"))), "Other");

        // Only tiny or minimized windows: the first window of the list.
        const std::int32_t tiny = desktop.launch(
            {.name = "Tiny", .windows = {{.name = "t", .title = "T", .frame = Rect(0, 0, 20, 20)}}});
        EXPECT_EQ(titleOf(service.findFirstWindow(application(tiny, "Tiny"))), "T");
        // From here the process id belongs to nothing. Both searches then blame the missing
        // application, even the one for "T", a title that did exist a moment ago.
        desktop.quit(tiny);
        EXPECT_EQ(thrownText([&] { service.findFirstWindow(application(tiny, "Tiny")); }),
                  "Application 'Tiny' not found");
        EXPECT_EQ(thrownText([&] { service.findWindowByTitleInApp("T", application(tiny, "Tiny")); }),
                  "Application 'Tiny' not found");
    });
}

// An application that does not answer is left out of the searches that go through many: the
// others are still searched and answered, while the main actor stays free; a target naming the
// hung application alone ends with a time-out naming it.
TEST_F(WindowManagementServiceResolutionTest, AHungApplicationIsLeftOutOfSearchesThroughManyWhileTheMainActorStaysFree) {
    const std::int32_t viewer = desktop.launch(
        {.name = "Viewer", .windows = {{.name = "main", .title = "Main", .frame = Rect(5, 5, 300, 300)}}});
    const auto viewerWindow = windowID(viewer, "main");
    // The application that will hang stands first, so a search has to get past it to reach "Main".
    // In the other order the match could be found before the hung one was asked.
    const std::vector<ServiceApplicationInfo> both = {editor, application(viewer, "Viewer")};
    // Neither is frontmost, so the title search asks each of them once, in order.
    desktop.activate(desktop.launch({.name = "Bystander"}));
    // Lets the application answer again however the test ends, including after an exception.
    const platform::ScopeExit release([&] { desktop.setHung(pid, false); });
    // A search gives either a title or the text of what it threw, so successes and time-outs can
    // be compared in the same way. A missing title shows up as "none".
    struct Case {
        const char* name;
        std::function<std::string()> search;
        std::string ending;
    };
    const Case cases[] = {
        {"by title", [&] { return titleOf(service.findWindowByTitle("main", both)).value_or("none"); }, "Main"},
        {"by id",
         [&] { return titleOf(service.findWindowById(viewerWindow, both)).value_or("none"); }, "Main"},
        {"the hung application's own window",
         [&] { return thrownText([&] { service.element(WindowTarget::windowId(docID)); }); },
         "Operation timed out: The windows of PID " + std::to_string(pid) + " did not answer within 5.00s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, so none depends on the state the previous one left behind.
        desktop.setHung(pid, true);
        EXPECT_EQ(testing::endedWhileTheOwnerHangs(desktop, pid, c.search), c.ending);
    }
}

TEST_F(WindowManagementServiceResolutionTest, TheTitleSearchVisitsTheFrontmostFirstAndSkipsSystemNamesOtherwise) {
    const std::int32_t system = desktop.launch(
        {.name = "com.apple.Helper", .windows = {{.name = "h", .title = "Helper panel", .frame = Rect(0, 0, 300, 200)}}});
    MainActor::run([&] {
        // The search covers the applications it is given. With an empty list nothing matches,
        // although a window titled "Draft Notes" is open.
        EXPECT_EQ(thrownText([&] { service.findWindowByTitle("Draft", {}); }), "Window not found");
        const std::vector<ServiceApplicationInfo> both = {application(system, "com.apple.Helper"), editor};
        desktop.activate(pid);
        // "helper" would match "Helper panel", so the failure comes from the owner's system-style
        // name: while the editor is frontmost, that application is skipped.
        EXPECT_EQ(thrownText([&] { service.findWindowByTitle("helper", both); }), "Window not found");
        // Being frontmost overrides the name rule, and the same search now succeeds.
        desktop.activate(system);
        EXPECT_EQ(titleOf(service.findWindowByTitle("helper", both)), "Helper panel");
        // A frontmost application without a match does not end the search; the editor behind it is
        // still visited.
        EXPECT_EQ(titleOf(service.findWindowByTitle("draft", both)), "Draft Notes");
    });
}

} // namespace
} // namespace tovik::automation
