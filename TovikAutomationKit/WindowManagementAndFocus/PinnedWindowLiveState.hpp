#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// What a pinned window's live state says right before a change is sent to it, beyond the checks
// of its listing: whether it is minimized now, and whether its application quit or started
// again meanwhile. The host's check before dispatch and the window service's own read the same.
struct PinnedWindowLiveState {
    PinnedWindowLiveState() = delete;

    // Whether the window is minimized now, asked of its application only for a window the window
    // server does not show on screen (a hidden application's windows, and those of another space,
    // are off screen too): one it shows is not. Nothing without a desktop to read (a server given
    // only window facts by its providers), for another generation, or from an application that
    // does not answer.
    static std::optional<bool> minimizedNow(const WindowMutationIdentity& identity);
    // Throws the stale-target refusal of a window listed as shown that is minimized now: a focus,
    // a close or a maximize aims at the window as listed (a move or a resize of it still applies).
    static void requireShownAsListed(const WindowMutationIdentity& identity);
    // Throws the stale-target refusal when the window's application quit or started again since
    // the listing: called right before a write, which then never reaches the new generation.
    static void requireUnchangedOwner(const WindowMutationIdentity& identity);
    // `failure`, or, when it is a refusal before anything was sent (for a reason other than a
    // permission or a cancellation) and the window's application quit or started again
    // meanwhile, the refusal that says so: whatever a check found, the restart is what stopped it.
    static DesktopActionFailure tellingRestart(const DesktopActionFailure& failure, const WindowMutationIdentity& identity);
};

} // namespace tovik::automation
