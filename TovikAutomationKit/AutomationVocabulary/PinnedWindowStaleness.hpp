#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// What became of a window since its listing pinned it, and the refusal that tells so: a window that
// moved, closed, or whose application restarted is no mistake of the request, nothing was sent,
// and the listing named in the hint gives the current target. The host, before it dispatches, and
// the window service, before it writes, judge a pinned window by these same words.
class PinnedWindowStaleness {
public:
    // The window as the desktop shows it now: its owner and frame in the window list (none when
    // it is not listed) and its owner's current process generation (none when it is not running).
    struct LiveWindow {
        std::optional<std::int32_t> owner;
        std::optional<platform::Rect> bounds;
        std::optional<std::uint64_t> ownerStartIdentity;
    };

    PinnedWindowStaleness() = delete;

    // The refusal for `identity`, seen as `live`; none when it is the window listed, where it was
    // (a minimized window that left the list counts as listed). A window whose change cannot be
    // told apart (its frame read where it was, yet it is not the window proven) is told as changed.
    static std::optional<DesktopActionFailure> refusal(const WindowMutationIdentity& identity, const LiveWindow& live,
                                                       DesktopActionOutcome::Route route);
    // The refusal of a window that no longer proves to be the one listed, for a reason the live
    // state does not show.
    static DesktopActionFailure changed(const WindowMutationIdentity& identity, DesktopActionOutcome::Route route);
    // The refusal of a window whose application quit or started again since the listing.
    static DesktopActionFailure applicationChanged(const WindowMutationIdentity& identity,
                                                   DesktopActionOutcome::Route route);
    // The refusal of a window listed as shown that is minimized now.
    static DesktopActionFailure minimized(const WindowMutationIdentity& identity, DesktopActionOutcome::Route route);
};

} // namespace tovik::automation
