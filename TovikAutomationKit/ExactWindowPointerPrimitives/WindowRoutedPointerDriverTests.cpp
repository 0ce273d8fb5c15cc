/*
 * Checks how the pointer driver clicks in a background window, above all that a press it has begun
 * gets its release and that its errors tell how many events went out. The first half runs clicks
 * through RoutedDriverScript, where hooks fail, cancel or change the route at a chosen post or
 * pause. The second half runs the live operations against the simulated desktop and reads the
 * window's own event log. The expectations share one sequence: a mouse-moved primer, then a down
 * and an up per press, with pauses of 12 ms after the primer, 28 ms inside a press and 80 ms
 * between presses. A failure before the primer is a plain refusal, while a later one carries the
 * count of events already emitted.
 */
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriverTesting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace {

using platform::cg::EventField;
using platform::cg::EventType;
using Receipt = WindowRoutedPointerDriver::RouteReceipt;
using Delivery = DesktopActionOutcome::Delivery;
using std::chrono::milliseconds;

using testing::kRoutedScriptBounds;
using testing::kRoutedScriptPid;
using testing::kRoutedScriptPoint;
using testing::kRoutedScriptWindow;
using testing::routedDescription;
using testing::RoutedDriverScript;
using testing::routedErrorOf;

// Fixes the event sequence, the fields and the pauses of a successful click; the failure tests
// below count posts and pauses against this sequence.
TEST(WindowRoutedPointerDriverTest, ClicksPostThePrimerAndOnePairPerPressWithTheirFields) {
    RoutedDriverScript script;
    const DesktopActionOutcome outcome = script.click(ulmark::MouseButton::right, 1);
    // The outcome claims delivery but not effect: the driver knows that its events were accepted,
    // not what the window did with them. The unit count includes the primer, so one press gives 1
    // + 2 = 3.
    EXPECT_EQ(outcome, DesktopActionOutcome::dispatchedUnverified(
                           DesktopActionOutcome::Route::local,
                           Delivery{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background},
                           DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                           DesktopActionOutcome::DispatchUnitCount::make(3)));
    ASSERT_EQ(script.postedTypes(), (std::vector<EventType>{EventType::mouseMoved, EventType::rightMouseDown,
                                                            EventType::rightMouseUp}));
    EXPECT_EQ(script.pauses, (std::vector<milliseconds>{milliseconds(12), milliseconds(28)}));
    // The primer is no press, so it carries click state 0 and button number 0 even in a right
    // click; the down and up carry 1 and 1.
    const std::vector<std::int64_t> clickStates = {0, 1, 1};
    const std::vector<std::int64_t> buttonNumbers = {0, 1, 1};
    for (std::size_t index = 0; index < script.posts.size(); ++index) {
        // The binding names the three fields of the recorded post in their declaration order.
        const auto& [event, pid, privatePost] = script.posts[index];
        EXPECT_EQ(pid, kRoutedScriptPid);
        EXPECT_FALSE(privatePost);
        EXPECT_EQ(event.windowLocation(), (platform::Point{50, 60})) << "the point inside the window";
        EXPECT_EQ(event.integerValueField(EventField::eventTargetUnixProcessID), kRoutedScriptPid);
        EXPECT_EQ(event.integerValueField(EventField::eventWindowNumber), kRoutedScriptWindow);
        EXPECT_EQ(event.integerValueField(EventField::eventClickGroup), 5550123);
        EXPECT_EQ(event.integerValueField(EventField::mouseEventWindowUnderMousePointer),
                  kRoutedScriptWindow);
        EXPECT_EQ(
            event.integerValueField(EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent),
            kRoutedScriptWindow);
        EXPECT_EQ(event.integerValueField(EventField::mouseEventClickState), clickStates[index]);
        EXPECT_EQ(event.integerValueField(EventField::mouseEventButtonNumber), buttonNumbers[index]);
        EXPECT_EQ(event.integerValueField(EventField::mouseEventSubtype), 3);
        // The scripted makeEvent hands out events with flags already set, so this fails if the
        // driver posts them as received.
        EXPECT_EQ(event.flags(), platform::cg::EventFlags()) << "flags cleared";
    }

    // Double and triple clicks count their presses in the click state, 80 ms apart.
    RoutedDriverScript triple;
    // Here the private transport is used, so each recorded post must be marked private, the primer
    // included.
    triple.transport = WindowRoutedPointerTransport::skyLight;
    EXPECT_EQ(triple.click(ulmark::MouseButton::left, 3).dispatchState().unitCount(),
              DesktopActionOutcome::DispatchUnitCount::make(7));
    std::vector<std::int64_t> tripleStates;
    for (const auto& post : triple.posts) {
        tripleStates.push_back(post.event.integerValueField(EventField::mouseEventClickState));
        EXPECT_TRUE(post.privatePost);
    }
    // The up repeats the click state of its down, and the state rises by one with each press: 1,
    // 1, then 2, 2, then 3, 3.
    EXPECT_EQ(tripleStates, (std::vector<std::int64_t>{0, 1, 1, 2, 2, 3, 3}));
    // Three presses pause six times: 12 after the primer, 28 inside each press and 80 before the
    // second and third. Nothing is waited for after the last up.
    EXPECT_EQ(triple.pauses,
              (std::vector<milliseconds>{milliseconds(12), milliseconds(28), milliseconds(80),
                                         milliseconds(28), milliseconds(80), milliseconds(28)}));

    RoutedDriverScript middle;
    // The middle button has no event types of its own: it goes out as otherMouse events, and the
    // button number 2 tells which button is meant.
    middle.click(ulmark::MouseButton::middle, 2);
    EXPECT_EQ(
        middle.postedTypes(),
        (std::vector<EventType>{EventType::mouseMoved, EventType::otherMouseDown, EventType::otherMouseUp,
                                EventType::otherMouseDown, EventType::otherMouseUp}));
    EXPECT_EQ(middle.posts[1].event.integerValueField(EventField::mouseEventButtonNumber), 2);
}

// Covers failures that come while nothing has been posted. They must surface as TovikError, which
// tells the caller that the click can be repeated without doubling any input.
TEST(WindowRoutedPointerDriverTest, RefusalsBeforeTheFirstEventPostNothing) {
    // The count is checked before permission, permission before the route.
    for (const std::int64_t count : {std::int64_t{0}, std::int64_t{4}}) {
        // Access is denied as well, so getting the count error with an empty call list proves that
        // the count is looked at first. 0 and 4 lie just outside the range of 1 to 3.
        RoutedDriverScript script;
        script.access = false;
        const auto error = routedErrorOf<TovikError>([&] { script.click(ulmark::MouseButton::left, count); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, TovikError::invalidInput("Window-routed click count must be between 1 and 3"));
        EXPECT_TRUE(script.calls.empty());
    }
    {
        RoutedDriverScript script;
        script.access = false;
        EXPECT_EQ(routedErrorOf<TovikError>([&] { script.click(ulmark::MouseButton::left, 1); }),
                  TovikError::permissionDeniedEventSynthesizing());
        // The list has no "resolve" entry, so without permission the route is not even looked up.
        EXPECT_EQ(script.calls, (std::vector<std::string>{"access"}));
    }

    // One message serves the whole route match, whichever part of it disagrees; the case name
    // shown on failure tells them apart.
    const std::string mismatch =
        "Resolved background pointer route does not match the requested PID, window, or point";
    const std::string disappeared =
        "Background pointer target disappeared or changed owner, process generation, or bounds";
    const std::string noStamp =
        "Window-local pointer routing is unavailable on this macOS build; no click was dispatched";
    const std::string noPrivatePost =
        "SkyLight PID pointer routing is unavailable; no desktop-global fallback was used";
    // Equal to the identity in the script's own receipt, so by itself it is accepted.
    const WindowMutationIdentity pinned{kRoutedScriptWindow, kRoutedScriptPid, 9001, kRoutedScriptBounds,
                                        false};
    struct Case {
        const char* name;
        // Runs on a fresh script before the click; the remaining fields are passed to the click as
        // its demands.
        std::function<void(RoutedDriverScript&)> arrange;
        std::optional<WindowMutationIdentity> expected;
        std::optional<platform::Rect> bounds;
        std::set<std::int64_t> layers;
        TovikError error;
    };
    // Copies the accepted identity and changes one field, so a refusal can be put down to that
    // field alone.
    auto with = [&](auto change) {
        WindowMutationIdentity identity = pinned;
        change(identity);
        return identity;
    };
    // Comparison is strict. Bounds starting at x = 151 exclude the point at x = 150, and a height
    // of 300.5 does not match 300. The rectangle (500, 400, -400, -300) covers the same area as
    // (100, 100, 400, 300) but is refused because its origin and size differ. An expected identity
    // lacking its minimized flag or captured bounds is refused too, since an absent value proves
    // nothing.
    const std::vector<Case> cases = {
        {"route of another process",
         [](auto& s) { s.receipt.identity.ownerProcessIdentifier = 9; },
         {},
         {},
         {0},
         TovikError::snapshotStale(mismatch)},
        {"route of another window",
         [](auto& s) { s.receipt.identity.windowID = 78; },
         {},
         {},
         {0},
         TovikError::snapshotStale(mismatch)},
        {"layer not allowed",
         [](auto& s) { s.receipt.windowLayer = 3; },
         {},
         {},
         {0},
         TovikError::snapshotStale(mismatch)},
        {"point outside the live bounds",
         [](auto& s) { s.receipt.bounds = platform::Rect(151, 100, 400, 300); },
         {},
         {},
         {0},
         TovikError::snapshotStale(mismatch)},
        {"bounds half a point off",
         [](auto&) {},
         {},
         platform::Rect(100, 100, 400, 300.5),
         {0},
         TovikError::snapshotStale(mismatch)},
        {"same area drawn from another corner",
         [](auto&) {},
         {},
         platform::Rect(500, 400, -400, -300),
         {0},
         TovikError::snapshotStale(mismatch)},
        {"expected identity of another generation",
         [](auto&) {},
         with([](WindowMutationIdentity& i) { i.ownerProcessStartIdentity = 9002; }),
         {},
         {0},
         TovikError::snapshotStale(mismatch)},
        {"expected identity without the minimized flag",
         [](auto&) {},
         with([](WindowMutationIdentity& i) { i.isMinimized.reset(); }),
         {},
         {0},
         TovikError::snapshotStale(mismatch)},
        {"expected identity minimized",
         [](auto&) {},
         with([](WindowMutationIdentity& i) { i.isMinimized = true; }),
         {},
         {0},
         TovikError::snapshotStale(mismatch)},
        {"expected identity without captured bounds",
         [](auto&) {},
         with([](WindowMutationIdentity& i) { i.capturedBounds.reset(); }),
         {},
         {0},
         TovikError::snapshotStale(mismatch)},
        {"route no longer current",
         [](auto& s) { s.routeAnswers = {false}; },
         pinned,
         kRoutedScriptBounds,
         {0},
         TovikError::snapshotStale(disappeared)},
        {"no event",
         [](auto& s) { s.makesEvents = false; },
         {},
         {},
         {0},
         TovikError::operationError("Failed to create a window-routed pointer event")},
        {"no window-local stamping",
         [](auto& s) { s.stamps = false; },
         {},
         {},
         {0},
         TovikError::serviceUnavailable(noStamp)},
        {"no private post for a transport that needs it",
         [](auto& s) {
             // The private post fails at the primer, with nothing emitted yet, so this is still a
             // refusal. The driver must not fall back to the public post, which the empty post
             // list below confirms.
             s.transport = WindowRoutedPointerTransport::skyLight;
             s.privatePostAvailable = false;
         },
         {},
         {},
         {0},
         TovikError::serviceUnavailable(noPrivatePost)},
    };
    for (const Case& entry : cases) {
        RoutedDriverScript script;
        entry.arrange(script);
        // Two presses are asked for, so a driver that refused only after its first press would
        // leave posts behind.
        const auto error = routedErrorOf<TovikError>(
            [&] { script.click(ulmark::MouseButton::left, 2, entry.expected, entry.bounds, entry.layers); });
        EXPECT_EQ(error, entry.error) << entry.name;
        // Not even the primer may have gone out.
        EXPECT_TRUE(script.posts.empty()) << entry.name;
    }

    // The public per-process post needs no private service.
    RoutedDriverScript standard;
    // The script's default transport is the public one, so the absent private post goes unnoticed
    // and the click completes.
    standard.privatePostAvailable = false;
    EXPECT_EQ(
        standard.click(ulmark::MouseButton::left, 1, pinned, kRoutedScriptBounds).dispatchState().unitCount(),
        DesktopActionOutcome::DispatchUnitCount::make(3));
}

// Covers a route that fails between down and up. What matters then is the process generation: if
// it still holds the up is sent, otherwise the up is withheld.
TEST(WindowRoutedPointerDriverTest, AnInterruptedPressStillReleasesTheButtonInItsGeneration) {
    const std::string changed = "Background pointer target changed during routed delivery";
    {
        // The route changes during the down/up pause: the mouse-up still goes out.
        RoutedDriverScript script;
        // The first two route checks pass and the third, made once the mouse-down is out, fails.
        // The generation stays current, so the release is allowed.
        script.routeAnswers = {true, true, false};
        const auto error = routedErrorOf<InputDeliveryIndeterminateError>(
            [&] { script.click(ulmark::MouseButton::left, 2); });
        ASSERT_TRUE(error);
        // Two presses were asked for, but after the release of the first the click stops.
        EXPECT_EQ(script.postedTypes(),
                  (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                          EventType::leftMouseUp}));
        // The release belongs to the same click as its down, so it carries the same group.
        EXPECT_EQ(script.posts.back().event.integerValueField(EventField::eventClickGroup), 5550123);
        EXPECT_EQ(error->emittedUnitCount(), 3);
        // The cause nests the error that interrupted the press. That inner error counts 2, the
        // primer and the down, because it arose before the release; the outer one counts 3 with
        // the release added.
        EXPECT_EQ(error->causeDescription(),
                  "The route changed after mouse-down; paired mouse-up was dispatched non-cancellably to the "
                  "original "
                  "generation. " +
                      routedDescription(InputDeliveryIndeterminateError(
                          InputDeliveryIndeterminateError::Operation::click, 2, changed, std::nullopt)));
    }
    {
        // The process is gone: no mouse-up to whatever took its id.
        RoutedDriverScript script;
        script.routeAnswers = {true, true, false};
        // Route and generation both fail. A pid can be reused, so the pid alone does not show that
        // the process which received the down is still there.
        script.generationCurrent = false;
        const auto error = routedErrorOf<InputDeliveryIndeterminateError>(
            [&] { script.click(ulmark::MouseButton::left, 1); });
        ASSERT_TRUE(error);
        EXPECT_EQ(script.postedTypes(),
                  (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown}));
        // The primer and the down; the withheld up is not counted.
        EXPECT_EQ(error->emittedUnitCount(), 2);
        ASSERT_TRUE(error->causeDescription());
        // Only the beginning is compared, because the description of the interrupting error
        // follows it.
        EXPECT_TRUE(error->causeDescription()->starts_with(
            "The original process generation disappeared after mouse-down; mouse-up was not retargeted to a "
            "replacement PID. "));
    }
}

// A press makes and stamps its mouse-up before its mouse-down goes out: an up that cannot be made
// stops the click with the button still up, and events that can no longer be made once the down
// is out do not keep it down.
TEST(WindowRoutedPointerDriverTest, AMouseUpThatCannotBeMadeStopsThePressBeforeItsMouseDown) {
    // The two causes tell apart an event that could not be made from one that was made but could
    // not be given its window-local point.
    const std::string unmade = "The next window-routed pointer event could not be constructed";
    const std::string unstamped = "The next pointer event could not be stamped with its window-local point";
    struct Case {
        std::string name;
        std::int64_t presses;
        // Posts after which the mouse-up can no longer be made or stamped.
        std::int64_t refusedAfterPosts;
        // Chooses which step refuses the mouse-up: stamping when true, making when false.
        bool stamping;
        std::vector<EventType> posted;
        std::string cause;
    };
    // With one press the refusal holds from the start, so the primer alone goes out. With two it
    // begins after 3 posts, the primer and the first pair, so the first press is complete and the
    // second stops before its down.
    const std::vector<Case> cases = {
        {"the only press's up cannot be made", 1, 0, false, {EventType::mouseMoved}, unmade},
        {"the only press's up cannot be stamped", 1, 0, true, {EventType::mouseMoved}, unstamped},
        {"the second press's up cannot be made", 2, 3, false,
         {EventType::mouseMoved, EventType::leftMouseDown, EventType::leftMouseUp}, unmade},
        {"the second press's up cannot be stamped", 2, 3, true,
         {EventType::mouseMoved, EventType::leftMouseDown, EventType::leftMouseUp}, unstamped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutedDriverScript script;
        // Only the left mouse-up is refused. The primer and the down could still be made, so a
        // driver that prepared the up later would post a down here.
        const auto refuse = [&] {
            (c.stamping ? script.unstampedTypes : script.unmadeTypes).insert(EventType::leftMouseUp);
        };
        // The hook runs after a post, so its count is at least 1 and it could not arrange a
        // refusal that has to hold from the beginning.
        if (c.refusedAfterPosts == 0)
            refuse();
        script.onPost = [&] {
            // The current post is already in the list when the hook runs, so a size of 3 means
            // that the third event has just gone out.
            if (static_cast<std::int64_t>(script.posts.size()) == c.refusedAfterPosts)
                refuse();
        };
        const auto error = routedErrorOf<InputDeliveryIndeterminateError>(
            [&] { script.click(ulmark::MouseButton::left, c.presses); });
        ASSERT_TRUE(error);
        EXPECT_EQ(script.postedTypes(), c.posted);
        // The primer is already out in the first two cases, which is why this is an indeterminate
        // delivery and not a refusal.
        EXPECT_EQ(error->emittedUnitCount(), static_cast<std::int64_t>(c.posted.size()));
        EXPECT_EQ(error->causeDescription(), c.cause);
    }
    {
        // Nothing can be made once the mouse-down is out: its mouse-up was made before it.
        RoutedDriverScript script;
        script.onSleep = [&](milliseconds pause) {
            // The 28 ms pause lies between down and up, so from here on a request for a new event
            // would fail. The click succeeds because the up is already prepared.
            if (pause == milliseconds(28))
                script.makesEvents = false;
        };
        EXPECT_EQ(script.click(ulmark::MouseButton::right, 1).dispatchState().unitCount(),
                  DesktopActionOutcome::DispatchUnitCount::make(3));
        EXPECT_EQ(script.postedTypes(), (std::vector<EventType>{EventType::mouseMoved, EventType::rightMouseDown,
                                                                EventType::rightMouseUp}));
        // The location and click group were put on the up beforehand too, so it needs no further
        // work before it is posted.
        EXPECT_EQ(script.posts.back().event.windowLocation(), (platform::Point{50, 60}));
        EXPECT_EQ(script.posts.back().event.integerValueField(EventField::eventClickGroup), 5550123);
    }
}

// Presses minus releases among what reached the poster: what the click left down.
std::int64_t routedButtonsLeftDown(const RoutedDriverScript& script) {
    // A post that was recorded and then threw is counted as well, since its event may have
    // arrived. Zero means that presses and releases balance.
    std::int64_t down = 0;
    for (const EventType type : script.postedTypes()) {
        if (type == EventType::leftMouseDown || type == EventType::rightMouseDown ||
            type == EventType::otherMouseDown)
            ++down;
        if (type == EventType::leftMouseUp || type == EventType::rightMouseUp ||
            type == EventType::otherMouseUp)
            --down;
    }
    return down;
}

// Throws at each post and each pause in turn, for 1 to 3 presses and both transports, so that the
// release is tested at every point where a click can break off.
TEST(WindowRoutedPointerDriverTest, APostOrPauseThatThrowsAnywhereLeavesNoButtonDown) {
    for (const auto transport :
         {WindowRoutedPointerTransport::publicCGEvent, WindowRoutedPointerTransport::skyLight}) {
        for (std::int64_t count = 1; count <= 3; ++count) {
            // The primer, then a down and an up per press.
            for (std::int64_t failing = 0; failing <= 2 * count; ++failing) {
                // Names the combination in the failure output, as the nested loops otherwise give
                // no hint which round failed.
                SCOPED_TRACE(
                    std::string(transport == WindowRoutedPointerTransport::skyLight ? "private" : "public") +
                    " post, presses " + std::to_string(count) + ", post " + std::to_string(failing) +
                    " throws");
                RoutedDriverScript script;
                script.transport = transport;
                std::int64_t posts = 0;
                script.onPost = [&] {
                    // Counts from 0 and throws once: post 0 is the primer, odd numbers are downs
                    // and the even ones after 0 are ups. Later posts succeed again, so the release
                    // after a failed down gets through.
                    if (posts++ == failing)
                        throw TovikError::operationError("The event tap refused the event");
                };
                // The exact type is left open here; the blocks further down check the errors
                // themselves.
                EXPECT_THROW(script.click(ulmark::MouseButton::left, count), std::exception);
                // An up that throws was recorded first, so it counts as a release and the balance
                // stays zero.
                EXPECT_EQ(routedButtonsLeftDown(script), 0);
                // A down whose post threw still gets its up, and nothing after that up goes out.
                const bool downFailed = failing % 2 == 1;
                // If post 2, an up, throws, then posts 0 to 2 were made, 2 + 1 = 3. If post 3, a
                // down, throws, its release follows and makes 3 + 2 = 5.
                EXPECT_EQ(static_cast<std::int64_t>(script.posts.size()), failing + (downFailed ? 2 : 1));
                if (downFailed) {
                    EXPECT_EQ(script.posts.back().event.type(), EventType::leftMouseUp);
                }
            }
            {
                // The down's post throws, and so does its release: the failure says so.
                SCOPED_TRACE("down and its release throw");
                RoutedDriverScript script;
                script.transport = transport;
                std::int64_t posts = 0;
                script.onPost = [&] {
                    // Counts from 1 and keeps throwing: the primer passes, the down throws and so
                    // does its release.
                    if (++posts >= 2)
                        throw TovikError::operationError("The event tap refused the event");
                };
                const auto error = routedErrorOf<InputDeliveryIndeterminateError>(
                    [&] { script.click(ulmark::MouseButton::right, count); });
                ASSERT_TRUE(error);
                // The same three posts are expected for any count, because the failed release ends
                // the click.
                EXPECT_EQ(script.postedTypes(),
                          (std::vector<EventType>{EventType::mouseMoved, EventType::rightMouseDown,
                                                  EventType::rightMouseUp}));
                // The release was attempted but its post failed, so the emitted count stays at the
                // primer and the down.
                EXPECT_EQ(error->emittedUnitCount(), 2);
                ASSERT_TRUE(error->causeDescription());
                EXPECT_TRUE(error->causeDescription()->starts_with(
                    "Paired mouse-up could not be dispatched to the original process generation. "));
            }
            // Every pause of the click throws in turn: the primer's, each down/up pause, each
            // pause between presses.
            const auto pauses = static_cast<std::int64_t>(2 * count);
            // A click has 1 pause after the primer, one per press and count - 1 between presses,
            // together 2 * count. For 3 presses that is 1 + 3 + 2 = 6.
            for (std::int64_t failing = 0; failing < pauses; ++failing) {
                SCOPED_TRACE("presses " + std::to_string(count) + ", pause " + std::to_string(failing) +
                             " throws");
                RoutedDriverScript script;
                script.transport = transport;
                std::int64_t slept = 0;
                script.onSleep = [&](milliseconds) {
                    // Pause 0 follows the primer, with no button down yet. Odd pauses fall inside
                    // a press, where the interrupted click still owes its up; the even ones after
                    // 0 fall between presses.
                    if (slept++ == failing)
                        throw TovikError::operationError("The pause was interrupted");
                };
                EXPECT_THROW(script.click(ulmark::MouseButton::left, count), std::exception);
                EXPECT_EQ(routedButtonsLeftDown(script), 0);
            }
        }
    }
    {
        // A down whose post threw is named in the release's error and counted.
        RoutedDriverScript script;
        std::int64_t posts = 0;
        script.onPost = [&] {
            // Counting from 0, post 1 is the first mouse-down. Its event may have arrived although
            // the post threw, so the driver treats the button as down and releases it.
            if (posts++ == 1)
                throw TovikError::operationError("The event tap refused the event");
        };
        const auto error = routedErrorOf<InputDeliveryIndeterminateError>(
            [&] { script.click(ulmark::MouseButton::left, 2); });
        ASSERT_TRUE(error);
        EXPECT_EQ(script.postedTypes(),
                  (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                          EventType::leftMouseUp}));
        // Primer, failed down and release: the down is counted because it was handed over.
        EXPECT_EQ(error->emittedUnitCount(), 3);
        EXPECT_EQ(error->causeDescription(),
                  "The mouse-down post failed after it was handed over; paired mouse-up was dispatched "
                  "non-cancellably to the original generation. " +
                      routedDescription(TovikError::operationError("The event tap refused the event")));
    }
    {
        // A private post that is absent reached nothing: its down is owed no up.
        RoutedDriverScript script;
        script.transport = WindowRoutedPointerTransport::skyLight;
        // The primer goes out and its hook then withdraws the private post, so the down's post
        // returns false instead of throwing. That is a definite sign of non-delivery, and an up
        // without a down would be a stray event. The error is still indeterminate because of the
        // primer.
        script.onPost = [&] { script.privatePostAvailable = false; };
        EXPECT_THROW(script.click(ulmark::MouseButton::left, 1), InputDeliveryIndeterminateError);
        EXPECT_EQ(script.postedTypes(), (std::vector<EventType>{EventType::mouseMoved}));
    }
}

// Once an event is out, repeating the click could double its effect, so these failures must be
// told apart from refusals by type and carry the number of events sent.
TEST(WindowRoutedPointerDriverTest, FailuresAfterTheFirstEventAreNeverRefusals) {
    {
        // A hook failing before the second press: indeterminate with its words and the delivery.
        RoutedDriverScript script;
        std::int64_t hookCalls = 0;
        const auto error = routedErrorOf<InputDeliveryIndeterminateError>([&] {
            script.click(ulmark::MouseButton::left, 2, std::nullopt, std::nullopt, {0}, [&] {
                // The hook runs before each press. At its second call the primer and the first
                // pair are out, which gives the count of 3 below.
                if (++hookCalls == 2)
                    throw TovikError::operationError("Keyboard preparation lost the window");
            });
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->emittedUnitCount(), 3);
        // The hook's own message is passed on without any wrapping.
        EXPECT_EQ(error->causeDescription(), "Keyboard preparation lost the window");
        EXPECT_EQ(error->delivery(),
                  (Delivery{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background}));
    }
    {
        // The route gone before the second press.
        RoutedDriverScript script;
        // Three checks pass and the fourth fails. In a double click the fourth comes before the
        // second press, so that press does not start.
        script.routeAnswers = {true, true, true, false};
        const auto error = routedErrorOf<InputDeliveryIndeterminateError>(
            [&] { script.click(ulmark::MouseButton::left, 2); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->emittedUnitCount(), 3);
        EXPECT_EQ(error->causeDescription(), "Background pointer target changed during routed delivery");
    }
    {
        // The final check fails: dispatched but unverified, every event counted.
        RoutedDriverScript script;
        // The same answers in a single click make the fourth check the final one, after the last
        // up. The whole click has been sent by then, so the error is a DesktopActionFailure with a
        // full outcome and not an indeterminate delivery.
        script.routeAnswers = {true, true, true, false};
        const auto failure =
            routedErrorOf<DesktopActionFailure>([&] { script.click(ulmark::MouseButton::right, 1); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::dispatchedUnverified);
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(),
                  DesktopActionOutcome::DispatchUnitCount::make(3));
        EXPECT_EQ(failure->message(),
                  "Window-routed pointer events were posted, but final delivery validation failed");
        EXPECT_EQ(failure->hint(), "Observe the target before retrying this click.");
        ASSERT_TRUE(failure->causeDescription());
        // The cause may hold more text around this sentence, so it is searched for and not
        // compared as a whole.
        EXPECT_NE(
            failure->causeDescription()->find("Background pointer target changed during routed delivery"),
            std::string::npos);
    }
}

// Cancels the task from inside one of its own pauses, which puts the cancellation at a known point
// of the click without relying on timing.
TEST(WindowRoutedPointerDriverTest, CancellationNeverSplitsAPressAndIsReportedAtTheNextCheck) {
    // Runs a click in a detached task and cancels it at the first pause of the given length.
    // Returns the script with its records and the error the task ended with.
    const auto cancelledDuring = [](std::int64_t count, milliseconds pause) {
        // Shared ownership, because the task, the hook and the caller use the script, and the
        // caller still reads it after this lambda has returned.
        auto script = std::make_shared<RoutedDriverScript>();
        // The hook needs the task's handle, which exists only after the task has been started, so
        // it reaches it through this initially empty optional.
        auto handle = std::make_shared<std::optional<platform::Task<DesktopActionOutcome>>>();
        auto started = std::make_shared<platform::Latch>(1);
        script->onSleep = [=](milliseconds slept) {
            if (slept == pause) {
                // The task may get to this pause before its handle has been stored. Waiting for
                // the latch keeps the hook from using an empty optional.
                started->wait();
                (*handle)->cancel();
            }
        };
        *handle = platform::Task<DesktopActionOutcome>::detached(
            [script, count] { return script->click(ulmark::MouseButton::left, count); });
        // Opens the latch only now that the handle has been assigned.
        started->countDown();
        std::exception_ptr error;
        try {
            (*handle)->value();
        } catch (...) {
            // Kept as a pointer so that each block can ask for the error type it expects.
            error = std::current_exception();
        }
        script->onSleep = nullptr; // it holds the task that holds the script
        return std::make_pair(script, error);
    };
    const std::string cancelled = "The request was cancelled after routed click events were emitted";
    {
        // During the press of a single click: its mouse-up goes out; the final check reports it.
        const auto [script, error] = cancelledDuring(1, milliseconds(28));
        // Cancelling inside the press does not hold back the up; the three events are those of an
        // uncancelled single click.
        EXPECT_EQ(script->postedTypes(),
                  (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                          EventType::leftMouseUp}));
        // The type depends on what was left to do: here the click was fully sent and only its
        // final check failed, so the failure carries an outcome with all 3 events.
        const auto* failure = platform::errorAs<DesktopActionFailure>(error);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(),
                  DesktopActionOutcome::DispatchUnitCount::make(3));
        ASSERT_TRUE(failure->causeDescription());
        EXPECT_NE(failure->causeDescription()->find(cancelled), std::string::npos);
    }
    {
        // During the first press of a double click: the second press never starts.
        const auto [script, error] = cancelledDuring(2, milliseconds(28));
        EXPECT_EQ(script->posts.size(), 3U);
        // Unlike the single click above, part of the requested input was not sent, so the error is
        // the indeterminate one with the count so far.
        const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error);
        ASSERT_NE(indeterminate, nullptr);
        EXPECT_EQ(indeterminate->emittedUnitCount(), 3);
        EXPECT_EQ(indeterminate->causeDescription(), cancelled);
    }
    {
        // After the primer only.
        const auto [script, error] = cancelledDuring(1, milliseconds(12));
        // No button was down yet, so the click stops without a down and owes no up.
        EXPECT_EQ(script->posts.size(), 1U);
        const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error);
        ASSERT_NE(indeterminate, nullptr);
        EXPECT_EQ(indeterminate->emittedUnitCount(), 1);
        EXPECT_EQ(indeterminate->causeDescription(), cancelled);
    }
}

// The scripted sleeps do not wait, so the real pause is tested here. Cutting it short on
// cancellation would send the up too soon after its down, and throwing would break into the press.
TEST(WindowRoutedPointerDriverTest, LivePausesRunTheirFullLengthInACancelledTask) {
    auto cancelled = std::make_shared<platform::Latch>(1);
    const auto task = platform::Task<std::chrono::nanoseconds>::detached([cancelled] {
        // Waits until cancel has been called, so that the whole pause runs in a task that is
        // already cancelled.
        cancelled->wait();
        EXPECT_TRUE(platform::isCancelled());
        const auto start = platform::ContinuousClock::now();
        WindowRoutedPointerDriver::liveSleep(milliseconds(30)); // neither cut short nor throwing
        return std::chrono::nanoseconds(platform::ContinuousClock::now() - start);
    });
    // Cancelling must come before the latch opens; in the other order the pause could begin in a
    // task not yet cancelled.
    task.cancel();
    cancelled->countDown();
    // Only a lower bound is checked, since a loaded machine may sleep longer.
    EXPECT_GE(task.value(), milliseconds(30));
}

// ---- Live operations against the simulated desktop ----

// The board scene, with the cursor as it was before any click.
class WindowRoutedPointerDriverLive : public testing::BackgroundBoardScene {
protected:
    void SetUp() override {
        BackgroundBoardScene::SetUp();
        // An event created from no source carries the current pointer position. It is taken after
        // the scene is set up, for comparison with the position after a click.
        cursor = platform::cg::eventSystem()->createEvent(nullptr)->location();
    }

    DesktopActionOutcome click(const WindowRoutedPointerDriver& driver, ulmark::MouseButton button,
                               std::int64_t count, std::optional<WindowMutationIdentity> identity) const {
        // Runs the click on the main actor and returns its outcome or lets its error through. The
        // bounds passed are those the scene starts with.
        return platform::MainActor::run([&] {
            return driver.click(kApply, button, count, board, kBoardWindow, identity, boardBounds(), {0});
        });
    }
    // Shifts the board sideways from where it is now, so moveBoard(-1) undoes moveBoard(1). The
    // size stays the same, which leaves the position as the one difference in its bounds.
    void moveBoard(double dx) {
        const auto window = desktop.windowElement(kBoardWindow);
        ASSERT_TRUE(window);
        const platform::Rect frame = *desktop.windowFrame(kBoardWindow);
        // The board answers the move itself: asked off the domain the press runs in.
        ASSERT_EQ(
            ulmark::testing::offTheCallersDomain([&] {
                return platform::ax::backend()->setAttributeValue(
                    *window, "AXPosition",
                    platform::Value::box(platform::ValueBox::point({frame.origin.x + dx, frame.origin.y})));
            }),
            0);
    }

    platform::Point cursor;
};

// Follows a click through the live operations to its effect: Apply is pressed in a covered window
// while the front application and the pointer stay as they were.
TEST_F(WindowRoutedPointerDriverLive, ADoubleClickReachesOnlyThatWindow) {
    const DesktopActionOutcome outcome =
        click(WindowRoutedPointerDriver(), ulmark::MouseButton::left, 2, boardIdentity());
    // One primer and two pairs, 1 + 2 * 2 = 5.
    EXPECT_EQ(outcome.dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(5));

    const auto log = desktop.windowEventLog(kBoardWindow);
    // Stops the test on a wrong size, as the loop below indexes two lists of five entries by the
    // log's position.
    ASSERT_EQ(log.size(), 5U);
    const std::vector<EventType> types = {EventType::mouseMoved, EventType::leftMouseDown,
                                          EventType::leftMouseUp, EventType::leftMouseDown,
                                          EventType::leftMouseUp};
    const std::vector<std::int64_t> states = {0, 1, 1, 2, 2};
    for (std::size_t index = 0; index < log.size(); ++index) {
        const auto& event = log[index];
        EXPECT_EQ(event.type, types[index]);
        // The screen point (380, 272) less the window's origin (300, 200).
        EXPECT_EQ(event.windowLocation, (platform::Point{80, 72}));
        EXPECT_EQ(event.targetPid, board);
        EXPECT_EQ(event.windowNumber, kBoardWindow);
        // The live identifier is not known in advance, so the events are compared with the first
        // one of the same click.
        EXPECT_EQ(event.clickGroup, log.front().clickGroup);
        EXPECT_EQ(event.clickState, states[index]);
        EXPECT_EQ(event.buttonNumber, 0);
        EXPECT_EQ(event.subtype, 3);
        EXPECT_FALSE(event.privatePost) << "a standard application takes the public per-process post";
    }
    EXPECT_TRUE(desktop.windowEventLog(310).empty());
    for (const auto& posting : desktop.postedEvents())
        EXPECT_FALSE(posting.tap) << "nothing went to the global stream";
    // The button's action ran, which shows that the window accepted the events as a real press and
    // did not merely receive them.
    EXPECT_EQ(desktop.value(board, "status"), platform::Value::string("Applied"));
    EXPECT_EQ(desktop.frontmostPid(), console);
    EXPECT_EQ(platform::cg::eventSystem()->createEvent(nullptr)->location(), cursor)
        << "the pointer never moved";
    EXPECT_TRUE(desktop.heldButtons(board).empty());
}

TEST_F(WindowRoutedPointerDriverLive, TheMinimizedFlagIsPartOfTheRouteProof) {
    // The identity the window server pins has the flag false; one without it proves nothing.
    WindowMutationIdentity unflagged = boardIdentity();
    // The flag is an optional, so this checks both that it is present and that it is false.
    // Without that, clearing it below would prove nothing.
    ASSERT_EQ(unflagged.isMinimized, false);
    unflagged.isMinimized.reset();
    const auto error = routedErrorOf<TovikError>(
        [&] { click(WindowRoutedPointerDriver(), ulmark::MouseButton::right, 1, unflagged); });
    EXPECT_EQ(error,
              TovikError::snapshotStale(
                  "Resolved background pointer route does not match the requested PID, window, or point"));
    EXPECT_TRUE(desktop.windowEventLog(kBoardWindow).empty());

    // The same click with the flag left in place goes through, so the refusal above was due to the
    // cleared flag alone.
    EXPECT_EQ(click(WindowRoutedPointerDriver(), ulmark::MouseButton::right, 1, boardIdentity())
                  .dispatchState()
                  .unitCount(),
              DesktopActionOutcome::DispatchUnitCount::make(3));
    EXPECT_EQ(desktop.windowEventLog(kBoardWindow).size(), 3U);
}

// Repeats the changed route with a real move, where the route check itself has to notice a shift
// of one point.
TEST_F(WindowRoutedPointerDriverLive, AWindowMovedDuringThePressStillGetsItsMouseUp) {
    WindowRoutedPointerDriver driver;
    // Replaces the wait, so the other pauses return at once. The 28 ms pause marks the moment when
    // the button is down.
    driver.sleep = [this](std::chrono::nanoseconds pause) {
        if (pause == milliseconds(28))
            moveBoard(1);
    };
    const auto error = routedErrorOf<InputDeliveryIndeterminateError>(
        [&] { click(driver, ulmark::MouseButton::left, 1, boardIdentity()); });
    ASSERT_TRUE(error);
    // Primer, down and release, although the click as a whole failed.
    EXPECT_EQ(error->emittedUnitCount(), 3) << "the mouse-up is counted";
    ASSERT_TRUE(error->causeDescription());
    EXPECT_NE(error->causeDescription()->find(
                  "paired mouse-up was dispatched non-cancellably to the original generation"),
              std::string::npos);
    const auto log = desktop.windowEventLog(kBoardWindow);
    ASSERT_EQ(log.size(), 3U);
    EXPECT_EQ(log.back().type, EventType::leftMouseUp);
    // The window has moved but the process is the same, so the up goes to the pid that received
    // the down.
    EXPECT_EQ(log.back().targetPid, board);
    EXPECT_TRUE(desktop.heldButtons(board).empty()) << "the button came up";
}

// The new process has the same pid, application name and window frame, so it is the process
// generation that must tell it from the old one.
TEST_F(WindowRoutedPointerDriverLive, AProcessRelaunchedUnderTheSamePidGetsNoMouseUp) {
    std::set<std::uint32_t> heldBeforeRelaunch;
    WindowRoutedPointerDriver driver;
    driver.sleep = [&](std::chrono::nanoseconds pause) {
        if (pause != milliseconds(28))
            return;
        // Read before the quit, because it shows that the button was down in the old process;
        // without that, the absence of an up would mean little.
        heldBeforeRelaunch = desktop.heldButtons(board);
        desktop.quit(board);
        platform::sim::Desktop::AppSpec again;
        // Asks for the old pid explicitly; the assertion after the launch makes sure that it was
        // granted.
        again.pid = board;
        again.name = "Board";
        again.bundleIdentifier = "com.example.Board";
        platform::sim::Desktop::WindowSpec window;
        window.frame = platform::Rect(300, 200, 500, 400);
        again.windows = {window};
        ASSERT_EQ(desktop.launch(again), board);
    };
    const auto error = routedErrorOf<InputDeliveryIndeterminateError>(
        [&] { click(driver, ulmark::MouseButton::left, 1, boardIdentity()); });
    ASSERT_TRUE(error);
    // Button 0 is the left one, held at the moment of the relaunch.
    EXPECT_EQ(heldBeforeRelaunch, (std::set<std::uint32_t>{0}));
    EXPECT_EQ(error->emittedUnitCount(), 2);
    ASSERT_TRUE(error->causeDescription());
    EXPECT_TRUE(error->causeDescription()->starts_with(
        "The original process generation disappeared after mouse-down"));
    // Looks through everything posted to the desktop and not just one window's log, so an up sent
    // anywhere else would be found too.
    for (const auto& posting : desktop.postedEvents())
        EXPECT_NE(posting.event.type(), EventType::leftMouseUp) << "no mouse-up reached the new generation";
}

// The live driver on the simulated desktop, its mouse-ups alone unmade or unstamped: the board
// gets its primer and never a button it could not release.
TEST_F(WindowRoutedPointerDriverLive, AMouseUpThatCannotBeMadeLeavesNoButtonDownInTheWindow) {
    const auto isUp = [](EventType type) {
        return type == EventType::leftMouseUp || type == EventType::rightMouseUp;
    };
    // Both ways of refusing the up must end alike, so the same expectations serve each round.
    for (const bool stamping : {false, true}) {
        SCOPED_TRACE(stamping ? "unstamped" : "unmade");
        WindowRoutedPointerDriver driver;
        driver.sleep = [](std::chrono::nanoseconds) {};
        if (stamping) {
            driver.stampWindowLocation = [&](platform::cg::Event& event, platform::Point local) {
                // Ups are refused while other events get the live stamping, so the primer passes
                // as it would normally.
                return !isUp(event.type()) && WindowRoutedPointerDriver::liveStampWindowLocation(event, local);
            };
        } else {
            driver.makeEvent = [&](const WindowRoutedPointerDriver::EventSpecification& planned,
                                   platform::Point point) -> std::optional<platform::cg::Event> {
                if (isUp(planned.type))
                    return std::nullopt;
                return WindowRoutedPointerDriver::liveMakeEvent(planned, point);
            };
        }
        // Both rounds click in the same desktop and the log keeps growing, so the new events are
        // counted from this mark.
        const auto before = desktop.windowEventLog(kBoardWindow).size();
        const auto error = routedErrorOf<InputDeliveryIndeterminateError>(
            [&] { click(driver, ulmark::MouseButton::left, 1, boardIdentity()); });
        ASSERT_TRUE(error);
        // The primer alone went out. The up is prepared before the down, so its refusal stops the
        // press while the button is still up.
        EXPECT_EQ(error->emittedUnitCount(), 1);
        const auto log = desktop.windowEventLog(kBoardWindow);
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_EQ(log.back().type, EventType::mouseMoved);
        EXPECT_TRUE(desktop.heldButtons(board).empty());
        EXPECT_EQ(desktop.value(board, "status"), platform::Value::string("Idle")) << "Apply was never pressed";
    }
}

// Takes away one private service at a time to see which clicks depend on it: the private post
// matters to the browser alone, window-local stamping to the standard application too.
TEST_F(WindowRoutedPointerDriverLive, TransportsAndPrivateServicesDecideBeforeAnythingIsPosted) {
    // A Chromium-family application takes only the private post.
    platform::sim::Desktop::AppSpec browser;
    browser.name = "Browser";
    browser.bundleIdentifier = "com.google.Chrome.canary";
    platform::sim::Desktop::WindowSpec window;
    window.name = "browser";
    // Lies to the right of the board, whose window ends at x = 800, so the two do not overlap. The
    // click point (900, 450) is inside it.
    window.frame = platform::Rect(850, 400, 300, 200);
    browser.windows = {window};
    const std::int32_t chrome = desktop.launch(browser);
    const std::uint32_t chromeWindow = *desktop.windowID(chrome, "browser");
    // Looks up the window's identity at each call, so the second use is judged on the services and
    // not on an outdated identity.
    const auto clickBrowser = [&] {
        return platform::MainActor::run([&] {
            return WindowRoutedPointerDriver().click(
                {900, 450}, ulmark::MouseButton::right, 1, chrome, chromeWindow,
                SystemIdentityResolver::windowMutationIdentity(chromeWindow),
                platform::Rect(850, 400, 300, 200), {0});
        });
    };
    EXPECT_EQ(WindowRoutedPointerDriver::liveResolveTransport(chrome),
              WindowRoutedPointerTransport::skyLight);
    EXPECT_EQ(WindowRoutedPointerDriver::liveResolveTransport(board),
              WindowRoutedPointerTransport::publicCGEvent);
    clickBrowser();
    const auto log = desktop.windowEventLog(chromeWindow);
    ASSERT_EQ(log.size(), 3U);
    // The browser's click went through the private post, which is what makes the refusal below
    // follow once that post is withdrawn.
    EXPECT_TRUE(log.front().privatePost);

    // Without the private post the browser is refused; the standard application is still served.
    desktop.setPrivateInputServices({.windowLocation = true, .postToPid = false, .eventRecords = true});
    EXPECT_EQ(routedErrorOf<TovikError>(clickBrowser),
              TovikError::serviceUnavailable(
                  "SkyLight PID pointer routing is unavailable; no desktop-global fallback was used"));
    // Still the three events of the first click: the refused one added nothing, not even through
    // the public post.
    EXPECT_EQ(desktop.windowEventLog(chromeWindow).size(), 3U);
    EXPECT_EQ(click(WindowRoutedPointerDriver(), ulmark::MouseButton::right, 1, boardIdentity())
                  .dispatchState()
                  .unitCount(),
              DesktopActionOutcome::DispatchUnitCount::make(3));

    // Without window-local stamping nothing is posted anywhere.
    desktop.setPrivateInputServices({.windowLocation = false, .postToPid = true, .eventRecords = true});
    // Earlier clicks have already posted events, so the total is compared before and after and not
    // with zero.
    const auto before = desktop.postedEvents().size();
    EXPECT_EQ(
        routedErrorOf<TovikError>(
            [&] { click(WindowRoutedPointerDriver(), ulmark::MouseButton::right, 1, boardIdentity()); }),
        TovikError::serviceUnavailable(
            "Window-local pointer routing is unavailable on this macOS build; no click was dispatched"));
    EXPECT_EQ(desktop.postedEvents().size(), before);
}

// Tests the live checks directly, without a click. A receipt is a fixed record, and each check
// compares it with the state of the desktop at that moment.
TEST_F(WindowRoutedPointerDriverLive, LiveRouteChecksReadTheWindowServerAfresh) {
    const Receipt receipt = WindowRoutedPointerDriver::resolveLiveRoute(board, kBoardWindow, kApply);
    // The whole receipt is compared: identity, live bounds, the requested point and layer 0.
    EXPECT_EQ(receipt, (Receipt{boardIdentity(), platform::Rect(300, 200, 500, 400), kApply, 0}));
    EXPECT_TRUE(WindowRoutedPointerDriver::validateLiveRoute(receipt));
    EXPECT_TRUE(WindowRoutedPointerDriver::liveWindowIsVisible(receipt));
    EXPECT_TRUE(WindowRoutedPointerDriver::liveProcessGenerationIsCurrent(receipt));
    EXPECT_TRUE(WindowRoutedPointerDriver::liveApplicationIsVisible(board));

    const std::string unproven =
        "Cannot prove the exact PID/window owner, generation, and bounds for background pointer delivery";
    // Each row breaks one part of an otherwise good request: a pid that does not own the window,
    // window 0, pid 0, a point outside, an unknown window. The board spans x from 300 up to but
    // not including 300 + 500 = 800, so x = 800 is already outside.
    for (const auto& [pid, window, point] :
         std::vector<std::tuple<std::int32_t, std::uint32_t, platform::Point>>{
             {console, kBoardWindow, kApply},
             {board, 0, kApply},
             {0, kBoardWindow, kApply},
             {board, kBoardWindow, platform::Point{800, 272}},
             {board, 999, kApply}}) {
        EXPECT_EQ(routedErrorOf<TovikError>(
                      [&] { WindowRoutedPointerDriver::resolveLiveRoute(pid, window, point); }),
                  TovikError::snapshotStale(unproven));
    }

    Receipt outside = receipt;
    // The right edge again, now in a receipt that is current in its other parts: the check tests
    // the point as well as the window.
    outside.screenPoint = {800, 272};
    EXPECT_FALSE(WindowRoutedPointerDriver::validateLiveRoute(outside));
    moveBoard(1);
    EXPECT_FALSE(WindowRoutedPointerDriver::validateLiveRoute(receipt)) << "moved by one point";
    EXPECT_FALSE(WindowRoutedPointerDriver::liveWindowIsVisible(receipt));
    // Moving back makes the old receipt valid again, so a failed check leaves no mark on it; the
    // present state alone decides.
    moveBoard(-1);
    EXPECT_TRUE(WindowRoutedPointerDriver::validateLiveRoute(receipt));
    // After the quit the checks simply answer false; they do not throw, although the window and
    // its process are gone.
    desktop.quit(board);
    EXPECT_FALSE(WindowRoutedPointerDriver::validateLiveRoute(receipt));
    EXPECT_FALSE(WindowRoutedPointerDriver::liveProcessGenerationIsCurrent(receipt));
    EXPECT_FALSE(WindowRoutedPointerDriver::liveApplicationIsVisible(board));
}

} // namespace
} // namespace tovik::automation
