#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowPointerTarget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/ScrollDirection.hpp"
#include "Ulmark/AccessibilityElementCore/MouseButton.hpp"

namespace tovik::automation {

// How window-routed events reach their process: the public per-process post, or the window
// server's private one.
#define TOVIK_WINDOW_ROUTED_POINTER_TRANSPORT_CASES(X) X(publicCGEvent, 0) X(skyLight, 1)
PLATFORM_ENUM(WindowRoutedPointerTransport, TOVIK_WINDOW_ROUTED_POINTER_TRANSPORT_CASES)
#undef TOVIK_WINDOW_ROUTED_POINTER_TRANSPORT_CASES

// Pointer input for one exact window of a process that stays in the background. Nothing goes
// to the desktop-global event stream: every event is addressed to the process, names the window
// in its window fields and is stamped with its point inside that window; without the stamping or
// the private post a transport needs, the operation is refused before anything is posted.
//
// A route is proven before the first event and checked again right before every event, inside the
// event's gate (platform::cg::InputGate), which posts it. Failures before the first event are
// refusals without side effects; after one, they are indeterminate (or dispatched but
// unverified) with the number of events already emitted. A posted mouse-down is always followed
// by its mouse-up to the same process generation, even when the route changed meanwhile, and
// never to a process that reused the id.
//
// A value of fourteen replaceable operations, each one platform call or live check, all
// defaulted to the live ones. They run in the main domain, except `hasPostEventAccess` and
// `clickGroupIdentifier`, which may run anywhere.
struct WindowRoutedPointerDriver {
    // What a route was proven against: the routed window's identity, its live bounds in global
    // points at resolution time, the global point the events aim at and the window's layer.
    struct RouteReceipt {
        WindowMutationIdentity identity;
        platform::Rect bounds;
        platform::Point screenPoint;
        std::int64_t windowLayer = 0;

        friend bool operator==(const RouteReceipt&, const RouteReceipt&) = default;
    };

    // One pointer event to make: its type and button (0 left, 1 right, 2 centre) and the values
    // of its click-state and button-number fields.
    struct EventSpecification {
        platform::cg::EventType type = platform::cg::EventType::mouseMoved;
        std::uint32_t button = 0;
        std::int64_t clickState = 0;
        std::int64_t buttonNumber = 0;

        friend bool operator==(const EventSpecification&, const EventSpecification&) = default;
    };

    // One button held down in one exact window between calls: the proven route (its point moves
    // with every drag sample), the click group and transport all of its events share, the
    // mouse-down and mouse-up it stands for, and that mouse-up made and stamped for the route's
    // point before anything it answers was posted. Whoever holds it owes the window its mouse-up.
    struct HeldPointerDispatch {
        RouteReceipt receipt;
        std::int64_t clickGroup = 0;
        WindowRoutedPointerTransport transport = WindowRoutedPointerTransport::publicCGEvent;
        EventSpecification down;
        EventSpecification up;
        platform::cg::Event upEvent;

        friend bool operator==(const HeldPointerDispatch&, const HeldPointerDispatch&) = default;
    };

    std::function<bool()> hasPostEventAccess = livePostEventAccess;
    // Throws when the route cannot be proven.
    std::function<RouteReceipt(std::int32_t pid, std::uint32_t windowID, platform::Point point)>
        resolveRoute = resolveLiveRoute;
    std::function<bool(const RouteReceipt&)> routeIsCurrent = validateLiveRoute;
    std::function<bool(const RouteReceipt&)> processGenerationIsCurrent = liveProcessGenerationIsCurrent;
    std::function<std::optional<platform::cg::Event>(const EventSpecification&, platform::Point)> makeEvent =
        liveMakeEvent;
    std::function<std::optional<platform::cg::Event>(ScrollDirection, platform::Point)> makeScrollEvent =
        liveMakeScrollEvent;
    // False when window-local stamping is absent (the event is left as it was).
    std::function<bool(platform::cg::Event&, platform::Point)> stampWindowLocation = liveStampWindowLocation;
    // Where each event's gate sends it in place of the system's private and public posts to the
    // process (a test's recorder); none: the system's own. False when the private post is absent
    // (nothing was posted).
    std::function<bool(const platform::cg::Event&, std::int32_t pid)> postSkyLight;
    std::function<void(const platform::cg::Event&, std::int32_t pid)> postPublic;
    std::function<WindowRoutedPointerTransport(std::int32_t pid)> resolveTransport = liveResolveTransport;
    std::function<bool(std::int32_t pid)> applicationIsVisible = liveApplicationIsVisible;
    std::function<bool(const RouteReceipt&)> windowIsVisible = liveWindowIsVisible;
    // A pause that the caller's cancellation neither shortens nor turns into an error.
    std::function<void(std::chrono::nanoseconds)> sleep = liveSleep;
    std::function<std::int64_t()> clickGroupIdentifier = liveClickGroupIdentifier;

    // Posts a click of `count` (1 to 3) presses of `button` to window `targetWindowID` of
    // `targetProcessIdentifier` at the global `point`: a routing primer, then a down/up pair per
    // press, all of one click group, without moving the pointer. The route must match the
    // process, window and point, one of `allowedWindowLayers`, and the expected identity (every
    // field, the minimized flag included) and bounds (field by field) when given.
    // `beforeButtonDown`, when set, runs right before every mouse-down and stops the click with
    // its error. Returns the dispatched-but-unverified outcome with the events posted as units.
    DesktopActionOutcome click(platform::Point at, ulmark::MouseButton button, std::int64_t count,
                               std::int32_t targetProcessIdentifier, std::uint32_t targetWindowID,
                               const std::optional<WindowMutationIdentity>& expectedWindowIdentity,
                               const std::optional<platform::Rect>& expectedWindowBounds,
                               const std::set<std::int64_t>& allowedWindowLayers,
                               const std::function<void()>& beforeButtonDown = {}) const;

    // Posts `ticks` line ticks of `direction` to window `targetWindowID` of the background process
    // `targetProcessIdentifier` at the global point `at`, 12 ms apart, each re-proving the route
    // and the visibility of application and window first, and then running `beforeTick`, when
    // set, with the tick's index (from 0), which stops the wheel with its error. Anything that
    // stops it before the first tick is a pre-dispatch refusal (a `DesktopActionFailure` of
    // `beforeTick` as it is); after one, a partial failure with the ticks posted. Returns the
    // dispatched-but-unverified outcome with the ticks as units.
    DesktopActionOutcome scroll(platform::Point at, ScrollDirection direction, std::int64_t ticks,
                                std::int32_t targetProcessIdentifier, std::uint32_t targetWindowID,
                                const WindowMutationIdentity& expectedWindowIdentity,
                                const platform::Rect& expectedWindowBounds,
                                const std::function<void(std::int64_t)>& beforeTick = {}) const;

    // Proves the route of a left or right button held at `at` in the pinned window and makes its
    // mouse-up, posting nothing; a route that differs in any way from the pin is
    // `TovikError::snapshotStale`, a mouse-up that cannot be made or stamped refuses the hold.
    HeldPointerDispatch prepareHold(platform::Point at, ulmark::MouseButton button,
                                    const ExactWindowPointerTarget& target) const;
    // Posts the routing primer and the mouse-down of a prepared hold; returns the events posted (2).
    std::int64_t postHeldDown(const HeldPointerDispatch& dispatch) const;
    // Posts one drag sample at the global point `to` and returns the dispatch aimed there, its
    // mouse-up made for `to` before the sample went out; nothing is posted when it cannot be.
    HeldPointerDispatch postHeldMove(const HeldPointerDispatch& dispatch, platform::Point to) const;
    // Posts the held mouse-up at the dispatch's last point, for whoever ends the hold. The route
    // need not be current (a moved window still gets its button back), but the process
    // generation that saw the mouse-down must be: a reused process id never receives it. Throws
    // the `TovikError` of the step that stopped it; nothing was posted then. `handedOver`, when
    // given, turns true once the post is called: a post that throws after it may have landed.
    void postHeldUp(const HeldPointerDispatch& dispatch, bool* handedOver = nullptr) const;

    // The live operations.
    static bool livePostEventAccess();
    // The window-server entry of exactly that window, owned by `pid` and holding `point`, pinned
    // to its owner's generation; otherwise `TovikError::snapshotStale`.
    static RouteReceipt resolveLiveRoute(std::int32_t pid, std::uint32_t windowID, platform::Point point);
    static bool validateLiveRoute(const RouteReceipt& receipt);
    static bool liveProcessGenerationIsCurrent(const RouteReceipt& receipt);
    static std::optional<platform::cg::Event> liveMakeEvent(const EventSpecification& planned,
                                                            platform::Point point);
    static std::optional<platform::cg::Event> liveMakeScrollEvent(ScrollDirection direction,
                                                                  platform::Point point);
    static bool liveStampWindowLocation(platform::cg::Event& event, platform::Point windowLocation);
    static WindowRoutedPointerTransport liveResolveTransport(std::int32_t pid);
    static bool liveApplicationIsVisible(std::int32_t pid);
    static bool liveWindowIsVisible(const RouteReceipt& receipt);
    static void liveSleep(std::chrono::nanoseconds duration);
    static std::int64_t liveClickGroupIdentifier();

private:
    struct DispatchContext {
        RouteReceipt receipt;
        std::int64_t clickGroup = 0;
        WindowRoutedPointerTransport transport = WindowRoutedPointerTransport::publicCGEvent;
    };

    // Where stamping and posting one event stopped, when it did.
    enum class PostFailure : std::uint8_t { none, stampingRefused, privatePostRefused };

    // Stamps `event` for the context's window (window-local point, process and window fields,
    // click group; a mouse event also its flags, click state, button number and subtype); false
    // when window-local stamping is absent.
    bool stampForWindow(platform::cg::Event& event, const DispatchContext& context,
                        const std::optional<EventSpecification>& mouseSpecification) const;
    // Posts a stamped event by the context's transport through a gate of its own that runs
    // `proof` right before it (a proof here throws the driver's own error for what changed);
    // false when the private post is absent (it reached nothing). `handedOver`, when given, turns
    // true once the post is called: a post that throws may still have reached the process, so a
    // mouse-down it carried is owed its mouse-up.
    bool postByTransport(const platform::cg::Event& event, const DispatchContext& context,
                         const platform::cg::InputGate::Proof& proof, bool* handedOver = nullptr) const;
    PostFailure stampAndPost(platform::cg::Event& event, const DispatchContext& context,
                             const std::optional<EventSpecification>& mouseSpecification,
                             const platform::cg::InputGate::Proof& proof) const;

    // Makes and stamps one pointer event, posting nothing. With `postedEventCount` 0 a failure
    // is the refusal of an operation that dispatched nothing; after that it is indeterminate.
    platform::cg::Event makeStampedEvent(const EventSpecification& planned, const DispatchContext& context,
                                         std::int64_t postedEventCount) const;
    // Posts an event `makeStampedEvent` made, after `proof`; failures counted as there.
    void postStampedEvent(const platform::cg::Event& event, const DispatchContext& context,
                          std::int64_t postedEventCount, const platform::cg::InputGate::Proof& proof,
                          bool* handedOver = nullptr) const;
    // Makes, stamps and posts one pointer event that no release depends on, after `proof`.
    void postPointerEvent(const EventSpecification& planned, const DispatchContext& context,
                          std::int64_t postedEventCount, const platform::cg::InputGate::Proof& proof) const;
    // Throws when the route no longer holds: a refusal before any event, indeterminate after.
    void requireCurrentRoute(const RouteReceipt& receipt, std::int64_t afterPosting) const;
    // The proof of an event that requires the route to hold (`requireCurrentRoute`).
    platform::cg::InputGate::Proof currentRouteProof(const RouteReceipt& receipt,
                                                     std::int64_t afterPosting) const;
    // The proof of an event that holds when `check` does not throw.
    static platform::cg::InputGate::Proof proofThat(std::function<void()> check);
    // The wheel's ticks; only its own refusals (`TovikError`, cancellation) escape unconverted.
    DesktopActionOutcome postWheelTicks(platform::Point at, ScrollDirection direction, std::int64_t ticks,
                                        std::int32_t targetProcessIdentifier, std::uint32_t targetWindowID,
                                        const WindowMutationIdentity& expectedWindowIdentity,
                                        const platform::Rect& expectedWindowBounds,
                                        const std::function<void(std::int64_t)>& beforeTick,
                                        std::int64_t& postedTicks) const;
    // Sends the pending mouse-up to the original generation only, then always throws; the error
    // opens with `interruption`, what stopped the press once its mouse-down was handed over. The
    // mouse-up goes out before anything else is done: nothing that may run out of memory or
    // throw comes first, and a step that throws before the post is reached is tried once more.
    [[noreturn]] void releaseAfterInterruptedDown(const platform::cg::Event& up,
                                                  const DispatchContext& context,
                                                  std::int64_t postedEventCount,
                                                  const std::exception_ptr& cause,
                                                  std::string_view interruption) const;
};

} // namespace tovik::automation
