#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryAdmission.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryDispatch.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryValue.hpp"

namespace tovik::automation {

// How a background close reaches the window: its own close action, or a press of its close button.
#define TOVIK_BOUNDED_BACKGROUND_WINDOW_CLOSE_ACTION_CASES(X)                                                \
    X(windowClose, "windowClose")                                                                            \
    X(closeButton, "closeButton")
PLATFORM_ENUM(BoundedBackgroundWindowCloseAction, TOVIK_BOUNDED_BACKGROUND_WINDOW_CLOSE_ACTION_CASES)
#undef TOVIK_BOUNDED_BACKGROUND_WINDOW_CLOSE_ACTION_CASES

// Whether a pinned window that may be minimized (and so may have no on-screen entry) is still
// there: unchanged; provably gone while its owner generation lives on; replaced by another
// generation or by a window with the same id and other bounds; or undecidable.
#define TOVIK_PINNED_MINIMIZED_WINDOW_AX_PRESENCE_CASES(X)                                                   \
    X(present, "present")                                                                                    \
    X(missing, "missing")                                                                                    \
    X(replacement, "replacement")                                                                            \
    X(unverifiable, "unverifiable")
PLATFORM_ENUM(PinnedMinimizedWindowAXPresence, TOVIK_PINNED_MINIMIZED_WINDOW_AX_PRESENCE_CASES)
#undef TOVIK_PINNED_MINIMIZED_WINDOW_AX_PRESENCE_CASES

// One process's accessibility windows scanned for one window id.
struct PinnedMinimizedWindowAXScan {
    // One entry per window carrying the id, in window-list order; nothing where its frame could
    // not be read.
    std::vector<std::optional<platform::Rect>> matchingBounds;
    // False when the list, any window's id or a matching window's frame could not be read.
    bool isComplete = true;
};

// What one background restore or close request came to. A failed call whose effect may still
// land (a time-out, a generic failure, a code nobody documented) is never read as "not
// dispatched": the caller must not report a refusal for a request the window may yet act on.
struct BoundedBackgroundWindowDispatch {
#define TOVIK_BOUNDED_BACKGROUND_WINDOW_DISPATCH_STATES(X)                                                   \
    X(notDispatched, "notDispatched")                                                                        \
    X(accepted, "accepted")                                                                                  \
    X(completionUnknown, "completionUnknown")
    // notDispatched: a check before the call failed, or the call failed in a way that proves it
    // was not performed; accepted: the application took the call; completionUnknown: the call
    // failed and may still have been performed.
    PLATFORM_NESTED_ENUM(State, TOVIK_BOUNDED_BACKGROUND_WINDOW_DISPATCH_STATES)
#undef TOVIK_BOUNDED_BACKGROUND_WINDOW_DISPATCH_STATES

    State state = State::notDispatched;
    // The accessibility code of the call when it was made and failed.
    std::optional<std::int32_t> errorCode;

    // The description of `errorCode`, for the cause of a report; nothing without a code.
    std::optional<std::string> causeDescription() const;

    friend bool operator==(const BoundedBackgroundWindowDispatch&,
                           const BoundedBackgroundWindowDispatch&) = default;
};

// Classifies a scan of the pinned window against its identity and the owner generation read
// before and after the scan.
PinnedMinimizedWindowAXPresence
pinnedMinimizedWindowAXPresence(const WindowMutationIdentity& expectedIdentity,
                                std::optional<std::uint64_t> processStartIdentityBeforeScan,
                                std::optional<std::uint64_t> processStartIdentityAfterScan,
                                const PinnedMinimizedWindowAXScan& scan);

// Reaches one exact window of another application through accessibility without activating it,
// and without letting any one message block for long: every message to the application, the
// window or its close button carries its own time-out of at most 0.75 s (less when a geometry
// admission has less time left, none at all when it has none), set back to 0 as soon as that
// element is done with, on every path. Each operation proves the pin again right before it acts.
//
// The operations are called from the main thread. Their bodies run on the owner's read lane the
// caller suspends on, which owns copies of its inputs and sees cancellation only through the
// admission (or the close's own flag); for a window of this very process they run inline in the
// main domain instead, since a worker would wait on the very thread that must answer. An owner
// that keeps its lane past the operation's bound (5 s) ends the operation with a time-out naming
// it: before the operation's one input, as that time-out (nothing was sent); after it, as a
// completion nobody knows.
class BoundedBackgroundWindowAX {
public:
    BoundedBackgroundWindowAX() = delete;

    static constexpr float messagingTimeoutCap = 0.75F;

    // Whether a failed accessibility write or action proves that nothing was performed: only the
    // system's own refusal (a denied permission), answered before anything reaches the
    // application. Any other answer came from the application, which may have made the change
    // all the same (an application may answer "unsupported" or "invalid element" and act anyway)
    // or may still make it, so only what the target shows afterwards tells.
    static bool callProvesNotPerformed(std::int32_t result);

    // Sets the capped time-out on the element; false (and nothing set) when the admission has no
    // time left or the time-out is not a positive finite number, false too when the call fails.
    static bool applyMessagingTimeout(const platform::ax::ElementRef& to,
                                      const std::optional<PinnedWindowGeometryAdmission>& admission);
    // The owner's accessibility window whose window-server id is `windowID`. Its time-out is 0
    // again when it is returned.
    static std::optional<platform::ax::ElementRef>
    exactWindow(std::uint32_t windowID, std::int32_t ownerPID,
                const std::optional<PinnedWindowGeometryAdmission>& admission);
    // The frame from "AXPosition" and "AXSize". Without an admission the element's time-out is
    // left as it is.
    static std::optional<platform::Rect>
    bounds(const platform::ax::ElementRef& of, const std::optional<PinnedWindowGeometryAdmission>& admission);
    // A Boolean attribute (a number counts by its Boolean meaning).
    static std::optional<bool> boolAttribute(std::string_view attribute, const platform::ax::ElementRef& of);
    static PinnedMinimizedWindowAXScan windowPresenceScan(std::uint32_t windowID, std::int32_t ownerPID);

    static PinnedMinimizedWindowAXPresence windowPresence(const WindowMutationIdentity& expectedIdentity);
    // Whether the pinned window reads as minimized now; nothing when its owner's generation is
    // another, or the window or its state could not be read.
    static std::optional<bool> minimizedState(const WindowMutationIdentity& expectedIdentity);
    // Un-minimizes the pinned minimized window.
    static BoundedBackgroundWindowDispatch
    dispatchMinimizedRestore(const WindowMutationIdentity& expectedIdentity);
    // Asks the pinned window to close by the given route. A window recorded as minimized that
    // holds unsaved edits is left alone: its save sheet would stay out of sight.
    static BoundedBackgroundWindowDispatch dispatchClose(const WindowMutationIdentity& expectedIdentity,
                                                         BoundedBackgroundWindowCloseAction action);
    // One close of the pinned window by the first route it supports, verified up to the call.
    // Answers what the application answered the close with (success, or the error it gave: the
    // close was sent all the same, for the window to tell what it did). Throws
    // DesktopActionFailure: a refusal when nothing was sent (cancelled, the window changed, no
    // close route, a denied permission), indeterminate when the owner kept the call past its
    // bound. Cancellation counts until just before the call.
    static std::int32_t dispatchOneClose(const WindowMutationIdentity& expectedIdentity);
    // Whether the pinned window is still exactly there, unchanged, within the admission.
    static bool validateGeometryNoChange(const WindowMutationIdentity& expectedIdentity,
                                         const PinnedWindowGeometryAdmission& admission);
    // Writes one geometry value to the pinned window within the admission.
    static PinnedWindowGeometryDispatch setGeometryValue(const WindowMutationIdentity& expectedIdentity,
                                                         const PinnedWindowGeometryValue& value,
                                                         const PinnedWindowGeometryAdmission& admission);
};

} // namespace tovik::automation
