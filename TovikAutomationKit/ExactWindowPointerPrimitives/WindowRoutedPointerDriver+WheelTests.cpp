/*
 * Checks window-routed wheel scrolling on two levels. The scripted tests run a RoutedDriverScript,
 * whose fields take away one condition at a time and whose recorded posts, pauses and checks are
 * then compared. The live tests run a driver against a simulated desktop loaded from a scene and
 * read the result back from the scroll bar. Both rest on one rule: what stops a scroll is reported
 * by how many ticks went out first. None gives a refusal, some give a partial failure with their
 * number, and all of them give an unverified dispatch, even if the last check fails.
 */
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriverTesting.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::cg::EventField;
using platform::cg::EventType;
using WheelDelivery = DesktopActionOutcome::Delivery;
using WheelReason = DesktopActionOutcome::RefusalReason;
using testing::kRoutedScriptBounds;
using testing::kRoutedScriptPid;
using testing::kRoutedScriptPoint;
using testing::kRoutedScriptWindow;
using testing::RoutedDriverScript;
using testing::routedErrorOf;

constexpr std::string_view kWheelHintText = "Observe the target before taking another scroll action.";

// Expected in the partial and dispatched outcomes alone; a refusal names no delivery, because
// nothing was sent.
const WheelDelivery kWheelDelivery{WheelDelivery::Mechanism::windowTargetedEvents,
                                   WheelDelivery::Mode::background};

// The simulated backends are installed before the script is built and removed after it is gone,
// since members are destroyed in reverse order.
class RoutedWheelScripted : public ::testing::Test {
protected:
    platform::sim::Desktop desktop;
    platform::ScopedBackends scoped{desktop.backends()};
    RoutedDriverScript script;
};

TEST_F(RoutedWheelScripted, TicksGoToTheWindowTwelveMillisecondsApartEachInItsOwnClickGroup) {
    const DesktopActionOutcome outcome = script.scroll(3);
    // Accepted posts prove delivery but not that anything moved, so even full success is
    // unverified. The unit count is in ticks: 3 asked, 3 reported.
    EXPECT_EQ(outcome, DesktopActionOutcome::dispatchedUnverified(
                           DesktopActionOutcome::Route::local, kWheelDelivery,
                           DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                           DesktopActionOutcome::DispatchUnitCount::make(3)));
    ASSERT_EQ(script.postedTypes(), (std::vector<EventType>{EventType::scrollWheel, EventType::scrollWheel,
                                                            EventType::scrollWheel}));
    for (const auto& post : script.posts) {
        EXPECT_EQ(post.pid, kRoutedScriptPid);
        EXPECT_EQ(post.event.windowLocation(), (platform::Point{50, 60}));
        EXPECT_EQ(post.event.integerValueField(EventField::eventWindowNumber), kRoutedScriptWindow);
        // Each tick is an event of its own with a delta of -1, the value for down. Three ticks are
        // three such events, not one event of -3.
        EXPECT_EQ(post.event.integerValueField(EventField::scrollWheelEventDeltaAxis1), -1);
    }
    // Unlike a click, whose events share one group, every tick draws a fresh identifier.
    EXPECT_EQ(script.clickGroupDraws, 3);
    // Pauses lie between ticks, so three ticks make two pauses and none follows the last.
    EXPECT_EQ(script.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(12),
                                                                     std::chrono::milliseconds(12)}));
    // Before the first tick, before each other one and once after the last.
    EXPECT_EQ(script.routeChecks, 4);
}

TEST_F(RoutedWheelScripted, WhatStopsTheFirstTickIsARefusalWithItsReasonAndCode) {
    // One broken condition per case: arrange changes a working script before the scroll, and the
    // rest is the refusal expected from it. An empty message means that the wording is not
    // compared.
    struct RefusalCase {
        std::string name;
        std::function<void(RoutedDriverScript&)> arrange;
        std::int64_t ticks;
        std::string message;
        WheelReason reason;
        StandardErrorCode code;
    };
    // Shared by the cases that fail the opening route proof, before any wheel event is considered.
    const std::string stale =
        "Resolved background wheel route does not match the visible captured PID, window, "
        "bounds, or point";
    const std::vector<RefusalCase> cases = {
        {"no ticks", [](auto&) {}, 0, "Invalid input: Window-routed scroll requires at least one tick",
         WheelReason::invalidRequest, StandardErrorCode::invalidInput},
        {"no posting access", [](auto& s) { s.access = false; }, 1, "", WheelReason::permissionDenied,
         TovikError::permissionDeniedEventSynthesizing().standardCode()},
        {"a floating window", [](auto& s) { s.receipt.windowLayer = 3; }, 1, stale,
         WheelReason::targetUnavailable, StandardErrorCode::snapshotStale},
        {"a hidden application", [](auto& s) { s.applicationVisible = false; }, 1, stale,
         WheelReason::targetUnavailable, StandardErrorCode::snapshotStale},
        {"a window hidden before the first tick",
         [](auto& s) {
             // The first answer lets the opening proof pass and the second fails the check right
             // before the tick. That is why the message differs from the stale one above, though
             // reason and code are the same.
             s.windowVisibleAnswers = {true, false};
         },
         1, "Background wheel target changed visibility, owner, process generation, window, or bounds",
         WheelReason::targetUnavailable, StandardErrorCode::snapshotStale},
        {"no wheel event", [](auto& s) { s.makesScrollEvents = false; }, 1,
         "Failed to create a window-routed wheel event", WheelReason::runtimeIncompatible,
         TovikError::operationError("").standardCode()},
        {"no window-local stamping", [](auto& s) { s.stamps = false; }, 1,
         "Window-local wheel routing is unavailable on this macOS build; no scroll was dispatched",
         WheelReason::runtimeIncompatible, TovikError::serviceUnavailable("").standardCode()},
        {"no private post",
         [](auto& s) {
             // The transport has to be switched as well, because a missing private post matters
             // only to a scroll that would use it.
             s.transport = WindowRoutedPointerTransport::skyLight;
             s.privatePostAvailable = false;
         },
         1, "SkyLight PID wheel routing is unavailable; no global fallback was used",
         WheelReason::runtimeIncompatible, TovikError::serviceUnavailable("").standardCode()},
    };
    for (const auto& refusalCase : cases) {
        SCOPED_TRACE(refusalCase.name);
        // A new script for each case keeps one case's changes out of the next.
        RoutedDriverScript refused;
        refusalCase.arrange(refused);
        const auto failure = routedErrorOf<DesktopActionFailure>([&] { refused.scroll(refusalCase.ticks); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(),
                  DesktopActionOutcome::refused(DesktopActionOutcome::Route::local, refusalCase.reason));
        // A substring search is enough here; the exact wording of a refusal is compared further
        // down.
        if (!refusalCase.message.empty()) {
            EXPECT_NE(failure->message().find(refusalCase.message), std::string::npos) << failure->message();
        }
        EXPECT_EQ(failure->standardErrorCode(), refusalCase.code);
        // Cause texts belong to failures that follow a post, so a refusal must have none.
        EXPECT_FALSE(failure->causeDescription());
        EXPECT_TRUE(refused.posts.empty());
    }
    // The minimized flag is part of the proof both ways: absent is not false.
    for (const bool pinnedWithoutFlag : {true, false}) {
        SCOPED_TRACE(pinnedWithoutFlag ? "pinned without the flag" : "routed without the flag");
        RoutedDriverScript unflagged;
        // The pinned identity was copied first, so clearing the flag on one side leaves the other
        // side's flag in place and the two differ in nothing else.
        WindowMutationIdentity pinned = unflagged.receipt.identity;
        (pinnedWithoutFlag ? pinned : unflagged.receipt.identity).isMinimized = std::nullopt;
        const auto failure = routedErrorOf<DesktopActionFailure>([&] {
            // Goes to the driver directly, so that the pinned identity can differ from the one the
            // script resolves.
            unflagged.driver().scroll(kRoutedScriptPoint, ScrollDirection::down, 1, kRoutedScriptPid,
                                      kRoutedScriptWindow, pinned, kRoutedScriptBounds);
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), TovikError::snapshotStale(stale).localizedDescription());
        EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::snapshotStale);
        EXPECT_TRUE(unflagged.posts.empty());
    }
    // The refusal speaks with the error's own words and suggestion.
    RoutedDriverScript stamped;
    stamped.stamps = false;
    const auto failure = routedErrorOf<DesktopActionFailure>([&] { stamped.scroll(2); });
    ASSERT_TRUE(failure);
    // Building the same error here ties the test to that error type's own wording instead of a
    // second copy of its text.
    const TovikError error = TovikError::serviceUnavailable(
        "Window-local wheel routing is unavailable on this macOS build; no scroll was dispatched");
    EXPECT_EQ(failure->message(), error.localizedDescription());
    EXPECT_EQ(failure->hint(), error.suggestedAction());
}

TEST_F(RoutedWheelScripted, CancellationBeforeTheFirstTickIsARefusalAfterItAPartialFailure) {
    {
        auto cancelled = std::make_shared<RoutedDriverScript>();
        // Holds the task back until cancel() has been called. Without it the scroll could be over
        // before the cancellation arrives.
        auto gate = std::make_shared<platform::Latch>(1);
        auto task = platform::Task<DesktopActionOutcome>::detached([cancelled, gate] {
            gate->wait();
            return cancelled->scroll(3);
        });
        task.cancel();
        gate->countDown();
        const auto failure = routedErrorOf<DesktopActionFailure>([&] { task.value(); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                    WheelReason::requestCancelled));
        EXPECT_EQ(failure->message(),
                  "Window-routed scroll was cancelled before any wheel event was dispatched");
        // A cancelled request gets no advice, unlike the stamping refusal above, which passes on a
        // suggestion.
        EXPECT_FALSE(failure->hint());
        EXPECT_FALSE(failure->causeDescription());
        EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::cancelled);
        EXPECT_TRUE(cancelled->posts.empty());
        // Cancellation is looked at before the route is resolved, so a cancelled scroll does not
        // even look up the window.
        EXPECT_EQ(std::count(cancelled->calls.begin(), cancelled->calls.end(), "resolve"), 0);
    }
    {
        // Cancelled during the pause after the second tick: the third never goes out.
        auto ticking = std::make_shared<RoutedDriverScript>();
        // The sleep hook must cancel a task that does not exist yet when the hook is written, so
        // both share this slot and it is filled afterwards.
        auto handle = std::make_shared<std::optional<platform::Task<DesktopActionOutcome>>>();
        // The detached task can reach its second pause before the assignment to the slot has
        // finished. The hook waits on this latch, which is opened only once the slot is filled.
        auto started = std::make_shared<platform::Latch>(1);
        ticking->onSleep = [ticking, handle, started](std::chrono::milliseconds) {
            // Two posts recorded at a pause means the second tick is out and the third is still to
            // come.
            if (ticking->posts.size() == 2) {
                started->wait();
                (*handle)->cancel();
            }
        };
        *handle = platform::Task<DesktopActionOutcome>::detached([ticking] { return ticking->scroll(3); });
        started->countDown();
        const auto failure = routedErrorOf<DesktopActionFailure>([&] { (*handle)->value(); });
        // The hook owns a pointer to the script that stores it. Clearing it breaks that cycle, and
        // doing so ahead of the assertion covers an early return too.
        ticking->onSleep = nullptr;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(),
                  DesktopActionOutcome::partial(DesktopActionOutcome::Route::local, kWheelDelivery,
                                                DesktopActionOutcome::DispatchUnitCount::make(2)));
        EXPECT_EQ(failure->causeDescription(),
                  "The request was cancelled after routed wheel events were emitted");
        EXPECT_EQ(ticking->posts.size(), 2U);
    }
}

TEST_F(RoutedWheelScripted, AFailureAfterTheFirstTickIsPartialWithTheTicksPosted) {
    // Here the condition breaks in the middle of a scroll: afterFirstTick runs inside the post
    // hook, so the first tick is already recorded when the next one is prepared.
    struct PartialCase {
        std::string name;
        std::function<void(RoutedDriverScript&)> afterFirstTick;
        std::string cause;
    };
    const std::vector<PartialCase> cases = {
        {"the window hidden", [](auto& s) { s.windowVisibleAnswers = {false}; },
         "The exact background wheel route changed during delivery"},
        {"the route changed", [](auto& s) { s.routeAnswers = {false}; },
         "The exact background wheel route changed during delivery"},
        {"no further event", [](auto& s) { s.makesScrollEvents = false; },
         "The next window-routed wheel event could not be constructed"},
        {"stamping gone", [](auto& s) { s.stamps = false; },
         "The next wheel event could not be stamped with its window-local point"},
        {"the private post gone", [](auto& s) { s.privatePostAvailable = false; },
         "SkyLight PID wheel routing is unavailable; no global fallback was used"},
    };
    for (const auto& partialCase : cases) {
        SCOPED_TRACE(partialCase.name);
        RoutedDriverScript partial;
        // All cases use the private transport, since the last one takes that post away and would
        // have no effect on the public one.
        partial.transport = WindowRoutedPointerTransport::skyLight;
        partial.onPost = [&] {
            // The check counts start again at the post, so that a one-entry answer list set by a
            // case applies to the very next check.
            partial.windowVisibilityChecks = 0;
            partial.routeChecks = 0;
            partialCase.afterFirstTick(partial);
        };
        const auto failure = routedErrorOf<DesktopActionFailure>([&] { partial.scroll(3); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(),
                  DesktopActionOutcome::partial(DesktopActionOutcome::Route::local, kWheelDelivery,
                                                DesktopActionOutcome::DispatchUnitCount::make(1)));
        EXPECT_EQ(failure->message(), "Window-routed wheel delivery stopped after an accepted prefix");
        EXPECT_EQ(failure->hint(), std::string(kWheelHintText));
        EXPECT_EQ(failure->causeDescription(), partialCase.cause);
        EXPECT_EQ(partial.posts.size(), 1U);
    }

    // All ticks out, then the route fails its last check.
    RoutedDriverScript unverified;
    // Two ticks ask four times: the opening proof, before tick one, before tick two, and once at
    // the end. Only the fourth answer is no, so both ticks are already out.
    unverified.windowVisibleAnswers = {true, true, true, false};
    const auto failure = routedErrorOf<DesktopActionFailure>([&] { unverified.scroll(2); });
    ASSERT_TRUE(failure);
    // Nothing was left unsent, so this is a full dispatch of 2 with a failure attached, not a
    // partial one.
    EXPECT_EQ(failure->outcome(), DesktopActionOutcome::dispatchedUnverified(
                                      DesktopActionOutcome::Route::local, kWheelDelivery,
                                      DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                      DesktopActionOutcome::DispatchUnitCount::make(2)));
    EXPECT_EQ(failure->message(), "Window-routed wheel delivery completed but final validation failed");
    EXPECT_EQ(failure->causeDescription(),
              "Window-routed wheel events were posted, but final target validation failed");
    EXPECT_EQ(unverified.posts.size(), 2U);
}

// Mixer.json: its "tracks" window holds a scroll area of 15 rows with a line step of 24.
class RoutedWheelLive : public ::testing::Test {
protected:
    // The second application is activated last, which leaves the one owning the scrolled window in
    // the background.
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        const auto pids =
            platform::sim::Scene::load(platform::testing::sceneFile("Mixer.json")).apply(desktop);
        mixer = pids.at(0);
        meter = pids.at(1);
        tracks = *desktop.windowID(mixer, "tracks");
        desktop.activate(meter);
    }
    // Reads the position as an accessibility client would, from the value of the area's vertical
    // scroll bar, so the test sees the effect and not just the events.
    double offset() const {
        const auto ax = platform::ax::backend();
        const auto bar =
            ax->copyAttributeValue(*desktop.element(mixer, "trackArea"), "AXVerticalScrollBar").value;
        const auto value = ax->copyAttributeValue(*bar->elementValue(), "AXValue").value;
        return *value->doubleValue();
    }
    // Frame and identity are read afresh for each call, so the driver starts from a current
    // window. The point lies 100 right of and 100 below the window's origin.
    DesktopActionOutcome scroll(const WindowRoutedPointerDriver& driver, std::int64_t ticks) {
        const platform::Rect frame = *desktop.windowFrame(tracks);
        const auto identity = SystemIdentityResolver::windowMutationIdentity(tracks);
        // An ASSERT needs a function returning void, so a missing identity is recorded here and
        // the call goes on with an empty one.
        EXPECT_TRUE(identity);
        return platform::MainActor::run([&] {
            return driver.scroll({frame.origin.x + 100, frame.origin.y + 100}, ScrollDirection::down, ticks,
                                 mixer, tracks, identity.value_or(WindowMutationIdentity{}), frame);
        });
    }

    // Declared ahead of the desktop, which posts into it, so the queue is still there while the
    // desktop is destroyed.
    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    platform::ScopedBackends scoped{desktop.backends()};
    std::int32_t mixer = 0;
    std::int32_t meter = 0;
    std::uint32_t tracks = 0;
};

TEST_F(RoutedWheelLive, TicksScrollTheBackgroundAreaThroughThatWindowsLogOnly) {
    const platform::Point cursor = desktop.displays()->cursor();
    WindowRoutedPointerDriver driver;
    std::int64_t pauses = 0;
    // Counts the pauses instead of waiting them out.
    driver.sleep = [&](std::chrono::nanoseconds) { ++pauses; };
    EXPECT_EQ(scroll(driver, 3).dispatchState().unitCount(),
              DesktopActionOutcome::DispatchUnitCount::make(3));
    // Three ticks at a line step of 24 give 72.
    EXPECT_EQ(offset(), 72.0);
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(desktop.windowEventLog(tracks).size(), 3U);
    for (const auto& posting : desktop.postedEvents()) {
        EXPECT_FALSE(posting.tap) << "nothing at a tap";
        EXPECT_EQ(posting.pid, mixer);
    }
    EXPECT_EQ(desktop.postedEvents().size(), 3U);
    // The user's pointer and the frontmost application must stay as they were; that is what
    // background delivery means here.
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    EXPECT_EQ(desktop.frontmostPid(), meter);
}

TEST_F(RoutedWheelLive, AnApplicationHiddenAfterTheFirstTickLeavesAPartialFailureOfOne) {
    WindowRoutedPointerDriver driver;
    // Hiding happens in the pause after the first tick, so the check ahead of the second one is
    // the first to notice.
    driver.sleep = [&](std::chrono::nanoseconds) {
        platform::workspace::backend()->runningApplication(mixer)->hide();
    };
    const auto failure = routedErrorOf<DesktopActionFailure>([&] { scroll(driver, 3); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome(),
              DesktopActionOutcome::partial(DesktopActionOutcome::Route::local, kWheelDelivery,
                                            DesktopActionOutcome::DispatchUnitCount::make(1)));
    EXPECT_EQ(failure->causeDescription(), "The exact background wheel route changed during delivery");
    EXPECT_EQ(desktop.windowEventLog(tracks).size(), 1U);
    // One tick moved the area by one line step, and the two that were stopped added nothing.
    EXPECT_EQ(offset(), 24.0);
}

} // namespace
} // namespace tovik::automation
