/*
 * Pins down the held-pointer half of the window-routed driver: prepareHold proves a route and
 * returns a dispatch, postHeldDown sends a primer and the press, postHeldMove sends one drag
 * sample and returns an updated dispatch, and postHeldUp releases. The dispatch is the only state
 * carried between those calls, so callers must keep the newest one for the release to land at the
 * last sample. Scripted tests swap in a RoutedDriverScript that records posts, pauses and calls
 * and can fail at a chosen step. Live tests run the driver against a simulated desktop and read
 * back held buttons, the window's event log and a slider's value.
 */
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriverTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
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
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace {

using platform::cg::EventField;
using platform::cg::EventType;
using HeldDispatch = WindowRoutedPointerDriver::HeldPointerDispatch;
using HeldSpecification = WindowRoutedPointerDriver::EventSpecification;
using testing::kRoutedScriptBounds;
using testing::kRoutedScriptPid;
using testing::kRoutedScriptPoint;
using testing::kRoutedScriptWindow;
using testing::RoutedDriverScript;
using testing::routedErrorOf;

// Shared by every route mismatch and by window ids that are out of range. The tests compare whole
// errors, so a change to this wording in the driver fails them.
constexpr std::string_view kHeldRouteMismatchText =
    "Resolved held pointer route does not match the requested process generation, window, bounds, or point";

// The scripted driver over a simulated window server, which names the normal window level.
class HeldPointerScripted : public ::testing::Test {
protected:
    // Pins exactly what the script's resolver reports, so an unchanged script accepts the hold and
    // a test has to alter one side to get a refusal.
    ExactWindowPointerTarget target() const { return {script.receipt.identity, kRoutedScriptBounds}; }
    // Prepares on the fixture's own script. Many tests then hand the dispatch to a second script,
    // so that the posts recorded there belong to the step under test alone.
    HeldDispatch prepare(ulmark::MouseButton button = ulmark::MouseButton::left) {
        return script.driver().prepareHold(kRoutedScriptPoint, button, target());
    }

    // Declaration order matters here: the scoped backends are built from the desktop and are
    // destroyed before it.
    platform::sim::Desktop desktop;
    platform::ScopedBackends scoped{desktop.backends()};
    RoutedDriverScript script;
};

// Preparing is free of side effects towards the target: it may read and build events, but a hold
// that is prepared and then dropped leaves no button to release.
TEST_F(HeldPointerScripted, PreparingAHoldProvesTheRouteAndPostsNothing) {
    script.transport = WindowRoutedPointerTransport::skyLight;
    const HeldDispatch left = prepare();
    EXPECT_EQ(left.receipt, script.receipt);
    // The script's click group goes onto the dispatch and, as checked below, onto the ready-made
    // mouse-up, so that press and release can share it.
    EXPECT_EQ(left.clickGroup, 5550123);
    EXPECT_EQ(left.transport, WindowRoutedPointerTransport::skyLight);
    // Left and right holds differ in event type and in the first and last numbers: 0, 1, 0 here
    // against 1, 1, 1 for the right button.
    EXPECT_EQ(left.down, (HeldSpecification{EventType::leftMouseDown, 0, 1, 0}));
    EXPECT_EQ(left.up, (HeldSpecification{EventType::leftMouseUp, 0, 1, 0}));
    // Its mouse-up is made and stamped already, for the held point.
    EXPECT_EQ(left.upEvent.type(), EventType::leftMouseUp);
    // Window-local, not screen: the scripted point (150, 160) less the window's origin (100, 100)
    // gives (50, 60).
    EXPECT_EQ(left.upEvent.windowLocation(), (platform::Point{50, 60}));
    EXPECT_EQ(left.upEvent.integerValueField(EventField::eventClickGroup), 5550123);
    EXPECT_EQ(left.upEvent.integerValueField(EventField::eventWindowNumber), kRoutedScriptWindow);
    const HeldDispatch right = prepare(ulmark::MouseButton::right);
    EXPECT_EQ(right.down, (HeldSpecification{EventType::rightMouseDown, 1, 1, 1}));
    EXPECT_EQ(right.up, (HeldSpecification{EventType::rightMouseUp, 1, 1, 1}));
    // Checked after both holds, so neither the left nor the right one posted or paused.
    EXPECT_TRUE(script.posts.empty());
    EXPECT_TRUE(script.pauses.empty());
}

TEST_F(HeldPointerScripted, AHoldIsRefusedUnlessItsRouteIsExactlyThePinnedWindow) {
    {
        // A middle button is turned away as unavailable service, not as a stale route.
        const auto error = routedErrorOf<TovikError>([&] { prepare(ulmark::MouseButton::middle); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, TovikError::serviceUnavailable(
                              "Exact-window held pointer delivery supports left and right buttons only"));
    }
    {
        script.access = false;
        const auto error = routedErrorOf<TovikError>([&] { prepare(); });
        script.access = true;
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, TovikError::permissionDeniedEventSynthesizing());
        // The count covers both refusals so far: neither the unsupported button nor the missing
        // event access gets as far as resolving a route.
        EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "resolve"), 0);
    }

    // Every difference between the resolved route and the pin, the minimized flag both ways.
    struct RouteCase {
        // Shown by SCOPED_TRACE when a case fails, and also compared below to pick out the one
        // case that needs its pinned bounds moved.
        std::string name;
        std::function<void(WindowMutationIdentity& pinned, WindowRoutedPointerDriver::RouteReceipt& routed)>
            change;
    };
    // Each case changes one side, the pin or the routed receipt, and leaves the other as it was.
    // The first two show that an absent minimized flag does not equal false, whichever side lacks
    // it.
    const std::vector<RouteCase> cases = {
        {"pinned without a minimized flag, routed as not minimized",
         [](auto& pinned, auto&) { pinned.isMinimized = std::nullopt; }},
        {"pinned as not minimized, routed without the flag",
         [](auto&, auto& routed) { routed.identity.isMinimized = std::nullopt; }},
        {"routed as minimized", [](auto&, auto& routed) { routed.identity.isMinimized = true; }},
        {"another process generation",
         [](auto&, auto& routed) { routed.identity.ownerProcessStartIdentity = 9002; }},
        {"captured bounds half a point off",
         [](auto&, auto& routed) { routed.identity.capturedBounds = platform::Rect(100.5, 100, 400, 300); }},
        {"live bounds half a point off",
         [](auto&, auto& routed) { routed.bounds = platform::Rect(100, 100, 400, 300.5); }},
        {"a floating window", [](auto&, auto& routed) { routed.windowLayer = 3; }},
        {"bounds not holding the point",
         [](auto&, auto& routed) {
             // Both sets of bounds move together, so they agree with each other. The window now
             // spans x from 151 to 500 and the held point is at x 150, one point outside.
             routed.bounds = platform::Rect(151, 100, 349, 300);
             routed.identity.capturedBounds = routed.bounds;
         }},
    };
    for (const auto& routeCase : cases) {
        SCOPED_TRACE(routeCase.name);
        RoutedDriverScript differing;
        // The pin is taken before the change runs, so altering the receipt afterwards leaves the
        // pin at the original values.
        ExactWindowPointerTarget pinned{differing.receipt.identity, kRoutedScriptBounds};
        routeCase.change(pinned.identity, differing.receipt);
        // With the target's bounds moved as well, the bounds comparison passes. The point lying
        // outside is then a difference that must be refused in its own right.
        if (routeCase.name == "bounds not holding the point")
            pinned.bounds = differing.receipt.bounds;
        const auto error = routedErrorOf<TovikError>(
            [&] { differing.driver().prepareHold(kRoutedScriptPoint, ulmark::MouseButton::left, pinned); });
        ASSERT_TRUE(error);
        // Every case gives the same stale-snapshot error, so the caller learns that the route
        // differs but not which part.
        EXPECT_EQ(*error, TovikError::snapshotStale(std::string(kHeldRouteMismatchText)));
        EXPECT_TRUE(differing.posts.empty());
    }
}

TEST_F(HeldPointerScripted, AWindowIdBeyondTheWindowServersRangeIsRefusedBeforeAnyRead) {
    // 4294967296 would be window 0 cut to 32 bits, 4294967373 window 77: never routed.
    for (const std::int64_t windowID :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4294967296},
          std::int64_t{4294967296} + kRoutedScriptWindow, std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(windowID);
        RoutedDriverScript outOfRange;
        // The pin and the script's receipt both carry the bad id, so comparing the two identities
        // would find no difference. The refusal must come from the range check itself.
        outOfRange.receipt.identity.windowID = windowID;
        const auto error = routedErrorOf<TovikError>([&] {
            outOfRange.driver().prepareHold(kRoutedScriptPoint, ulmark::MouseButton::left,
                                            {outOfRange.receipt.identity, kRoutedScriptBounds});
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, TovikError::snapshotStale(std::string(kHeldRouteMismatchText)));
        // No route was resolved, which shows that the id is judged before the window server is
        // asked.
        EXPECT_EQ(std::count(outOfRange.calls.begin(), outOfRange.calls.end(), "resolve"), 0);
        EXPECT_TRUE(outOfRange.posts.empty());
    }
    // The largest window number is routed as itself.
    RoutedDriverScript largest;
    // 4294967295 is 2^32 - 1, the top of the 32-bit range, and must be accepted. One more is the
    // first id refused above.
    largest.receipt.identity.windowID = 4294967295;
    std::vector<std::uint32_t> routedWindows;
    WindowRoutedPointerDriver driver = largest.driver();
    // Copied out before the member is replaced. The wrapper then calls the scripted resolver;
    // calling driver.resolveRoute from inside it would recurse without end.
    const auto resolve = driver.resolveRoute;
    driver.resolveRoute = [&](std::int32_t pid, std::uint32_t windowID, platform::Point point) {
        routedWindows.push_back(windowID);
        return resolve(pid, windowID, point);
    };
    driver.prepareHold(kRoutedScriptPoint, ulmark::MouseButton::left,
                       {largest.receipt.identity, kRoutedScriptBounds});
    // One entry with the full value: the id was neither cut nor changed, and the route was
    // resolved once.
    EXPECT_EQ(routedWindows, (std::vector<std::uint32_t>{4294967295U}));
}

// The mouse-up a hold owes is made before anything it answers goes out: a hold or a sample whose
// mouse-up cannot be made or stamped is refused with nothing posted, and once made, nothing that
// fails to be made later keeps the button down.
TEST_F(HeldPointerScripted, AHoldOrSampleWhoseMouseUpCannotBeMadeIsRefusedBeforePosting) {
    // The two ways a mouse-up can fail give different errors: an event that cannot be made is an
    // operation error, one that cannot be stamped is an unavailable service.
    const TovikError unmade = TovikError::operationError("Failed to create a window-routed pointer event");
    const TovikError unstamped = TovikError::serviceUnavailable(
        "Window-local pointer routing is unavailable on this macOS build; no click was dispatched");
    for (const bool stamping : {false, true}) {
        SCOPED_TRACE(stamping ? "unstamped" : "unmade");
        // Refuses left mouse-ups only. Other event types still work, so an empty post list means
        // the mouse-up was tried before anything was sent, not that every event failed.
        const auto refuseUps = [stamping](RoutedDriverScript& refusing) {
            (stamping ? refusing.unstampedTypes : refusing.unmadeTypes).insert(EventType::leftMouseUp);
        };
        {
            RoutedDriverScript refusing;
            refuseUps(refusing);
            const auto error = routedErrorOf<TovikError>([&] {
                refusing.driver().prepareHold(kRoutedScriptPoint, ulmark::MouseButton::left, target());
            });
            EXPECT_EQ(error, stamping ? unstamped : unmade);
            EXPECT_TRUE(refusing.posts.empty());
        }
        // The sample's own mouse-up cannot be made: no sample, and the held one still answers.
        const HeldDispatch held = script.driver().postHeldMove(prepare(), {200, 200});
        // The held dispatch came from the fixture's script, where mouse-ups can be made. The
        // refusal therefore concerns the new sample's mouse-up and not the one already held.
        RoutedDriverScript refusing;
        refuseUps(refusing);
        const auto error =
            routedErrorOf<TovikError>([&] { refusing.driver().postHeldMove(held, {300, 250}); });
        EXPECT_EQ(error, stamping ? unstamped : unmade);
        EXPECT_TRUE(refusing.posts.empty());
        // The same driver that cannot make a mouse-up can still post one, because the dispatch
        // carries a finished event. If the release built its own, the button would stay down here.
        refusing.driver().postHeldUp(held);
        ASSERT_EQ(refusing.postedTypes(), (std::vector<EventType>{EventType::leftMouseUp}));
        // The last accepted sample was (200, 200), which is (100, 100) in the window. The refused
        // sample at (300, 250) would have given (200, 150).
        EXPECT_EQ(refusing.posts[0].event.windowLocation(), (platform::Point{100, 100})) << "at the last sample";
    }
    {
        // Nothing can be made once the button is down: the mouse-up made before still goes out.
        const HeldDispatch dispatch = prepare();
        RoutedDriverScript fading;
        // The hook runs after the post is recorded, so a size of two means that the mouse-down has
        // just gone out. From then on no event of any type can be made.
        fading.onPost = [&] {
            if (fading.posts.size() == 2)
                fading.makesEvents = false;
        };
        EXPECT_EQ(fading.driver().postHeldDown(dispatch), 2);
        fading.driver().postHeldUp(dispatch);
        EXPECT_EQ(fading.postedTypes(), (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                                                EventType::leftMouseUp}));
    }
}

// A post that throws may still have delivered its event. The driver has to treat a failed
// mouse-down as a possible press and release it, while a failed primer needs no release.
TEST_F(HeldPointerScripted, AHeldDownWhosePostThrowsStillSendsItsMouseUp) {
    const HeldDispatch prepared = prepare();
    const std::string refused = "The event tap refused the event";
    // The same outcomes are required on both transports. Only the copied dispatch's transport
    // changes between rounds.
    for (const auto transport :
         {WindowRoutedPointerTransport::publicCGEvent, WindowRoutedPointerTransport::skyLight}) {
        HeldDispatch dispatch = prepared;
        dispatch.transport = transport;
        {
            // The primer's post throws: no button was pressed, nothing more goes out.
            RoutedDriverScript primer;
            primer.onPost = [&] { throw TovikError::operationError(refused); };
            EXPECT_THROW(primer.driver().postHeldDown(dispatch), TovikError);
            // The attempted primer is in the list although its post threw, since the script
            // records before it calls the hook. Nothing follows it.
            EXPECT_EQ(primer.postedTypes(), (std::vector<EventType>{EventType::mouseMoved}));
        }
        {
            // The down's post throws: it may have pressed the button, so its up follows.
            RoutedDriverScript down;
            // Counts posts from zero, so the value 1 is the second one. The primer passes, the
            // mouse-down throws, and the later mouse-up passes again.
            std::int64_t posts = 0;
            down.onPost = [&] {
                if (posts++ == 1)
                    throw TovikError::operationError(refused);
            };
            const auto error =
                routedErrorOf<InputDeliveryIndeterminateError>([&] { down.driver().postHeldDown(dispatch); });
            ASSERT_TRUE(error);
            EXPECT_EQ(down.postedTypes(),
                      (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                              EventType::leftMouseUp}));
            // The release sent during error handling still carries the hold's click group, so it
            // pairs with the press it answers.
            EXPECT_EQ(down.posts.back().event.integerValueField(EventField::eventClickGroup),
                      dispatch.clickGroup);
            // Primer, mouse-down and mouse-up make three. The mouse-down counts even though its
            // post threw, because it may have arrived.
            EXPECT_EQ(error->emittedUnitCount(), 3);
            EXPECT_EQ(error->causeDescription(),
                      "The mouse-down post failed after it was handed over; paired mouse-up was dispatched "
                      "non-cancellably to the original generation. " +
                          TovikError::operationError(refused).localizedDescription());
        }
        {
            // The process is gone after the down: no up to whatever took its id.
            RoutedDriverScript gone;
            std::int64_t posts = 0;
            gone.onPost = [&] {
                if (posts++ == 1) {
                    // The generation is lost inside the mouse-down's own post, after the checks
                    // before it have passed. The check ahead of the mouse-up is what must notice.
                    gone.generationCurrent = false;
                    throw TovikError::operationError(refused);
                }
            };
            const auto error =
                routedErrorOf<InputDeliveryIndeterminateError>([&] { gone.driver().postHeldDown(dispatch); });
            ASSERT_TRUE(error);
            EXPECT_EQ(gone.postedTypes(),
                      (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown}));
            // Primer and mouse-down only: the withheld mouse-up is not counted.
            EXPECT_EQ(error->emittedUnitCount(), 2);
        }
    }
}

TEST_F(HeldPointerScripted, TheHeldDownPostsThePrimerThenTheButtonAndStopsWhereTheRouteDoes) {
    const HeldDispatch dispatch = prepare(ulmark::MouseButton::right);
    // The result is the number of events posted, here the primer and the press.
    EXPECT_EQ(script.driver().postHeldDown(dispatch), 2);
    ASSERT_EQ(script.postedTypes(),
              (std::vector<EventType>{EventType::mouseMoved, EventType::rightMouseDown}));
    // One pause in all for the two events, so nothing waits after the press.
    EXPECT_EQ(script.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(12)}));
    // The primer has click state 0, so it does not count as a click. The press has click state 1.
    EXPECT_EQ(script.posts[0].event.integerValueField(EventField::mouseEventClickState), 0);
    EXPECT_EQ(script.posts[1].event.integerValueField(EventField::mouseEventClickState), 1);
    EXPECT_EQ(script.posts[1].event.integerValueField(EventField::mouseEventButtonNumber), 1);
    EXPECT_EQ(script.posts[1].event.windowLocation(), (platform::Point{50, 60}));

    {
        RoutedDriverScript gone;
        // routeAnswers are used in order, one per route check. A single false stops the primer,
        // and with nothing sent the error is a plain stale snapshot rather than an indeterminate
        // delivery.
        gone.routeAnswers = {false};
        const auto error = routedErrorOf<TovikError>([&] { gone.driver().postHeldDown(dispatch); });
        ASSERT_TRUE(error);
        EXPECT_EQ(
            *error,
            TovikError::snapshotStale(
                "Background pointer target disappeared or changed owner, process generation, or bounds"));
        EXPECT_TRUE(gone.posts.empty());
    }
    {
        RoutedDriverScript unstamped;
        // Stamping fails for every event, so the primer is stopped before it is posted and the
        // message can truthfully say that nothing was dispatched.
        unstamped.stamps = false;
        const auto error = routedErrorOf<TovikError>([&] { unstamped.driver().postHeldDown(dispatch); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error,
                  TovikError::serviceUnavailable("Window-local pointer routing is unavailable on this "
                                                 "macOS build; no click was dispatched"));
        EXPECT_TRUE(unstamped.posts.empty());
    }
    {
        // The primer went out; the route changed before the button.
        RoutedDriverScript moved;
        // True lets the primer out and false stops the button, which shows that the route is
        // checked again between the two.
        moved.routeAnswers = {true, false};
        const auto error =
            routedErrorOf<InputDeliveryIndeterminateError>([&] { moved.driver().postHeldDown(dispatch); });
        ASSERT_TRUE(error);
        // One event was emitted, the primer. The kind of error changes with it: once anything has
        // gone out, the caller can no longer assume that the target is untouched.
        EXPECT_EQ(error->emittedUnitCount(), 1);
        // The cause nests the description of an inner error with its own count of one, so the
        // expected text is built from such an error instead of being written out.
        const InputDeliveryIndeterminateError inner(
            InputDeliveryIndeterminateError::Operation::click, 1,
            "Background pointer target changed during routed delivery", std::nullopt);
        EXPECT_EQ(error->causeDescription(),
                  "The held-pointer routing primer was posted, but mouse-down failed. " +
                      inner.localizedDescription());
        EXPECT_EQ(moved.postedTypes(), (std::vector<EventType>{EventType::mouseMoved}));
    }
    {
        // The private post took the primer, then refused the button.
        RoutedDriverScript refused;
        refused.transport = WindowRoutedPointerTransport::skyLight;
        // Runs during the primer's post, so the private post is there for the first event and gone
        // for the second.
        refused.onPost = [&] { refused.privatePostAvailable = false; };
        // The dispatch was prepared without asking for this transport, so a copy is switched to it
        // and the original stays as it was for the other blocks.
        HeldDispatch privately = dispatch;
        privately.transport = WindowRoutedPointerTransport::skyLight;
        const auto error =
            routedErrorOf<InputDeliveryIndeterminateError>([&] { refused.driver().postHeldDown(privately); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->emittedUnitCount(), 1);
        ASSERT_TRUE(error->causeDescription());
        EXPECT_TRUE(error->causeDescription()->starts_with(
            "The held-pointer routing primer was posted, but mouse-down failed. "));
        EXPECT_NE(error->causeDescription()->find("SkyLight PID pointer routing is unavailable"),
                  std::string::npos);
    }
}

// A sample gives back a new dispatch with the point moved and the button specifications kept. Its
// point must be finite and inside the pinned window, or nothing is posted.
TEST_F(HeldPointerScripted, DragSamplesMoveTheHeldButtonInsideTheWindowOnly) {
    const HeldDispatch right = prepare(ulmark::MouseButton::right);
    const HeldDispatch moved = script.driver().postHeldMove(right, {300, 250});
    EXPECT_EQ(moved.receipt.screenPoint, (platform::Point{300, 250}));
    EXPECT_EQ(moved.down, right.down);
    EXPECT_EQ(moved.up, right.up);
    ASSERT_EQ(script.postedTypes(), (std::vector<EventType>{EventType::rightMouseDragged}));
    const auto& sample = script.posts[0].event;
    EXPECT_EQ(sample.location(), (platform::Point{300, 250}));
    // Screen (300, 250) less the window's origin (100, 100) is (200, 150).
    EXPECT_EQ(sample.windowLocation(), (platform::Point{200, 150}));
    // The click state stays at 1 while dragging, the same as on the press.
    EXPECT_EQ(sample.integerValueField(EventField::mouseEventClickState), 1);
    EXPECT_EQ(sample.integerValueField(EventField::mouseEventButtonNumber), 1);
    EXPECT_TRUE(script.pauses.empty()) << "no pause after a sample";
    // The left button gets its own drag type, taken from the dispatch and not fixed to one button.
    script.driver().postHeldMove(prepare(), {120, 110});
    EXPECT_EQ(script.posts.back().event.type(), EventType::leftMouseDragged);

    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    // The window covers x from 100 up to but not including 500 and y from 100 up to but not
    // including 400. So x 500 and y 400 are already outside, and 99.5 misses the left edge by half
    // a point.
    for (const platform::Point outside :
         {platform::Point{nan, 200}, platform::Point{200, infinity}, platform::Point{500, 200},
          platform::Point{200, 400}, platform::Point{99.5, 200}}) {
        SCOPED_TRACE(::testing::Message() << outside.x << ", " << outside.y);
        RoutedDriverScript refused;
        const auto error = routedErrorOf<TovikError>([&] { refused.driver().postHeldMove(right, outside); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error,
                  TovikError::operationError("Drag sample must be finite and inside the exact window"));
        EXPECT_TRUE(refused.posts.empty());
    }
    {
        RoutedDriverScript relaunched;
        // A relaunched process has its own message, distinct from the one for a changed route
        // below, although both are stale snapshots.
        relaunched.generationCurrent = false;
        const auto error = routedErrorOf<TovikError>([&] {
            relaunched.driver().postHeldMove(right, {200, 200});
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, TovikError::snapshotStale("Original held-pointer process generation changed"));
        EXPECT_TRUE(relaunched.posts.empty());
    }
    {
        RoutedDriverScript changed;
        // The generation still holds here and only the route fails, so a sample needs both.
        changed.routeAnswers = {false};
        const auto error = routedErrorOf<TovikError>([&] {
            changed.driver().postHeldMove(right, {200, 200});
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(
            *error,
            TovikError::snapshotStale(
                "Background pointer target disappeared or changed owner, process generation, or bounds"));
        EXPECT_TRUE(changed.posts.empty());
    }
}

// The release is checked less strictly than a sample. A window that moved or closed must not keep
// the button down, but a different process behind the same id must not receive a stray mouse-up.
TEST_F(HeldPointerScripted, TheHeldUpNeedsItsGenerationButNotItsRoute) {
    const HeldDispatch dispatch = script.driver().postHeldMove(prepare(), {400, 300});
    RoutedDriverScript moved;
    moved.routeAnswers = {false};
    moved.driver().postHeldUp(dispatch);
    ASSERT_EQ(moved.postedTypes(), (std::vector<EventType>{EventType::leftMouseUp}));
    // The last sample at (400, 300) less the origin (100, 100) gives (300, 200), not the (50, 60)
    // where the hold began.
    EXPECT_EQ(moved.posts[0].event.windowLocation(), (platform::Point{300, 200})) << "at the last sample";
    // The route is not consulted at all, so the release cannot be held up by its answer.
    EXPECT_EQ(moved.routeChecks, 0);

    RoutedDriverScript relaunched;
    relaunched.generationCurrent = false;
    const auto error = routedErrorOf<TovikError>([&] { relaunched.driver().postHeldUp(dispatch); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error,
              TovikError::operationError("Original process generation disappeared before mouse-up cleanup"));
    EXPECT_TRUE(relaunched.posts.empty());
}

// The live driver on BackgroundInput.json: Board's window 320 behind Console.
class HeldPointerLive : public testing::BackgroundBoardScene {};

TEST_F(HeldPointerLive, AHeldButtonStaysDownAcrossCallsInThatWindowOnly) {
    const platform::Point cursor = desktop.displays()->cursor();
    WindowRoutedPointerDriver driver;
    // Replaces the wait between primer and press so that the test takes no real time.
    driver.sleep = [](std::chrono::nanoseconds) {};
    // The hold's calls all run on the main actor, within one block.
    platform::MainActor::run([&] {
        const HeldDispatch dispatch =
            driver.prepareHold(kApply, ulmark::MouseButton::left, {boardIdentity(), boardBounds()});
        EXPECT_EQ(driver.postHeldDown(dispatch), 2);
        // Button 0 is the left one. It stays down after the call returns and, as checked next,
        // across the drag sample too.
        EXPECT_EQ(desktop.heldButtons(board), (std::set<std::uint32_t>{0}));
        const HeldDispatch moved = driver.postHeldMove(dispatch, {420, 300});
        EXPECT_EQ(desktop.heldButtons(board), (std::set<std::uint32_t>{0}));
        driver.postHeldUp(moved);
    });
    EXPECT_TRUE(desktop.heldButtons(board).empty());
    std::vector<EventType> logged;
    for (const auto& event : desktop.windowEventLog(kBoardWindow))
        logged.push_back(event.type);
    // Four events in this order, with one drag for the one sample and no second primer before the
    // release.
    EXPECT_EQ(logged, (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                              EventType::leftMouseDragged, EventType::leftMouseUp}));
    // The sample at screen (420, 300) is (120, 100) in the window, so the release lands there and
    // not at the kApply point where the hold began.
    EXPECT_EQ(desktop.windowEventLog(kBoardWindow).back().windowLocation, (platform::Point{120, 100}));
    for (const auto& posting : desktop.postedEvents())
        EXPECT_EQ(posting.pid, board) << "nothing to the global stream";
    // The user's side is untouched: the cursor has not moved and Console is still the frontmost
    // application.
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    EXPECT_EQ(desktop.frontmostPid(), console);

    // The window as the observation pipeline pins it carries a minimized flag; without it, no hold.
    WindowMutationIdentity unflagged = boardIdentity();
    // Only the flag is removed, with the same window and bounds as the hold that was accepted
    // above. The refusal therefore comes from the missing flag.
    unflagged.isMinimized = std::nullopt;
    const auto error = routedErrorOf<TovikError>([&] {
        platform::MainActor::run([&] {
            driver.prepareHold(kApply, ulmark::MouseButton::left, {unflagged, boardBounds()});
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, TovikError::snapshotStale(std::string(kHeldRouteMismatchText)));
}

// Events that stop being made while the button is held: the hold's mouse-up was made with it and
// with each sample, so the board gets its button back where the last sample went.
TEST_F(HeldPointerLive, AHoldWhoseEventsStopBeingMadeStillReleasesWhereItsLastSampleWent) {
    bool makes = true;
    WindowRoutedPointerDriver driver;
    driver.sleep = [](std::chrono::nanoseconds) {};
    // Wraps the live factory with a switch, so events are real until the test turns them off in
    // the middle of the hold.
    driver.makeEvent = [&](const WindowRoutedPointerDriver::EventSpecification& planned,
                           platform::Point point) -> std::optional<platform::cg::Event> {
        if (!makes)
            return std::nullopt;
        return WindowRoutedPointerDriver::liveMakeEvent(planned, point);
    };
    platform::MainActor::run([&] {
        HeldDispatch dispatch =
            driver.prepareHold(kApply, ulmark::MouseButton::left, {boardIdentity(), boardBounds()});
        driver.postHeldDown(dispatch);
        // Keeping the returned dispatch matters: its mouse-up is the one made for (420, 300).
        dispatch = driver.postHeldMove(dispatch, {420, 300});
        makes = false;
        // The failed sample returns no dispatch, so the variable still holds the previous one with
        // its usable mouse-up.
        EXPECT_THROW(driver.postHeldMove(dispatch, {500, 350}), TovikError);
        EXPECT_EQ(desktop.heldButtons(board), (std::set<std::uint32_t>{0}));
        driver.postHeldUp(dispatch);
    });
    EXPECT_TRUE(desktop.heldButtons(board).empty());
    const auto log = desktop.windowEventLog(kBoardWindow);
    ASSERT_EQ(log.size(), 4U) << "primer, down, one sample, up";
    EXPECT_EQ(log.back().type, EventType::leftMouseUp);
    // From the accepted sample at (420, 300). The refused one at (500, 350) would have read (200,
    // 150) in the window.
    EXPECT_EQ(log.back().windowLocation, (platform::Point{120, 100}));
}

// The demo scene: Notes in front of Viewer, whose "Slider" window 201 holds the `level` slider
// (0 to 100, at 50) on a track from 40 to 440 in the window, 24 points high at 120.
class HeldPointerDemoSlider : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the scene is applied, so work that the scene's applications post to the main
        // queue goes through this queue. The queue is declared first and so outlives the desktop
        // that uses its poster.
        desktop.setPostToMain(queue.poster());
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        // Process ids come back in the scene's order: Notes first, then Viewer.
        notes = pids.at(0);
        viewer = pids.at(1);
    }
    // Reads the slider through the accessibility backend, so the test sees what the application
    // made of the events and not just that they were posted.
    double level() const {
        const auto value =
            platform::ax::backend()->copyAttributeValue(*desktop.element(viewer, "level"), "AXValue").value;
        return *value->doubleValue();
    }

    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    platform::ScopedBackends scoped{desktop.backends()};
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
};

// The whole path on a covered window: the drag must change the application's own value while
// cursor and frontmost application stay as they were.
TEST_F(HeldPointerDemoSlider, AHeldLeftDragMovesTheCoveredSliderWithoutThePointer) {
    const platform::Point cursor = desktop.displays()->cursor();
    const platform::Rect frame = *desktop.windowFrame(201);
    const auto identity = SystemIdentityResolver::windowMutationIdentity(201);
    ASSERT_TRUE(identity);
    WindowRoutedPointerDriver driver;
    driver.sleep = [](std::chrono::nanoseconds) {};
    std::int64_t posted = 0;
    platform::MainActor::run([&] {
        // Starts at x 120, which is a fifth of the way along the track: (120 - 40) / 400. The y of
        // 132 is the middle of a track that starts at 120 and is 24 high.
        HeldDispatch dispatch = driver.prepareHold({frame.origin.x + 120, frame.origin.y + 132},
                                                   ulmark::MouseButton::left, {*identity, frame});
        posted += driver.postHeldDown(dispatch);
        // Ten steps of 24 points move x from 120 to 360. Each call takes the dispatch returned by
        // the one before, so the release ends up at the last point.
        for (int step = 1; step <= 10; ++step) {
            dispatch =
                driver.postHeldMove(dispatch, {frame.origin.x + 120 + 24 * step, frame.origin.y + 132});
            ++posted;
        }
        EXPECT_EQ(desktop.heldButtons(viewer), (std::set<std::uint32_t>{0}));
        driver.postHeldUp(dispatch);
        ++posted;
    });
    // Two from the press, ten samples and one release. The window's log must agree, so no event
    // was lost or sent twice.
    EXPECT_EQ(posted, 13);
    EXPECT_EQ(desktop.windowEventLog(201).size(), 13U);
    // The last sample at x 360 gives (360 - 40) / 400 = 0.8 of the track, which is 80 on a scale
    // of 0 to 100.
    EXPECT_EQ(level(), 80.0);
    EXPECT_TRUE(desktop.heldButtons(viewer).empty());
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    EXPECT_EQ(desktop.frontmostPid(), notes);
}

// Samples and release part ways here: after the window moves, a sample no longer matches the
// pinned bounds and is refused, yet the release goes through.
TEST_F(HeldPointerDemoSlider, AWindowMovedDuringTheHoldStopsTheSamplesButStillGetsItsMouseUp) {
    const platform::Rect frame = *desktop.windowFrame(201);
    const auto identity = SystemIdentityResolver::windowMutationIdentity(201);
    ASSERT_TRUE(identity);
    WindowRoutedPointerDriver driver;
    driver.sleep = [](std::chrono::nanoseconds) {};
    platform::MainActor::run([&] {
        HeldDispatch dispatch = driver.prepareHold({frame.origin.x + 120, frame.origin.y + 132},
                                                   ulmark::MouseButton::left, {*identity, frame});
        driver.postHeldDown(dispatch);
        dispatch = driver.postHeldMove(dispatch, {frame.origin.x + 200, frame.origin.y + 132});
        // Viewer answers the move itself: asked off the domain the hold runs in.
        ASSERT_EQ(ulmark::testing::offTheCallersDomain([&] {
                      // A shift of a single point is enough, since the route compares bounds
                      // exactly. The expected 0 is the accessibility call's success code.
                      return platform::ax::backend()->setAttributeValue(
                          *desktop.windowElement(201), "AXPosition",
                          platform::Value::box(platform::ValueBox::point({frame.origin.x + 1, frame.origin.y})));
                  }),
                  0);
        const auto error = routedErrorOf<TovikError>([&] {
            driver.postHeldMove(dispatch, {frame.origin.x + 280, frame.origin.y + 132});
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(
            *error,
            TovikError::snapshotStale(
                "Background pointer target disappeared or changed owner, process generation, or bounds"));
        // The refused sample does not release the button by itself. The caller still owes the
        // mouse-up and sends it with the last good dispatch.
        EXPECT_EQ(desktop.heldButtons(viewer), (std::set<std::uint32_t>{0}));
        driver.postHeldUp(dispatch);
    });
    EXPECT_TRUE(desktop.heldButtons(viewer).empty());
    EXPECT_EQ(desktop.windowEventLog(201).back().type, EventType::leftMouseUp);
    EXPECT_EQ(desktop.windowEventLog(201).size(), 4U) << "primer, down, one sample, up";
}

} // namespace
} // namespace tovik::automation
