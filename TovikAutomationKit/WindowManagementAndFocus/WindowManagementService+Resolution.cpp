/*
 * Turns a WindowTarget into a pinned window identity or a live accessibility element, and checks
 * that an existing pin still describes the same window. A pin starts from a listing: one window is
 * chosen, its owner is compared with the application the target names, and the result is validated
 * before it is returned. When validation fails, staleWindowRefusal words the failure from what the
 * window list and the owner process show now. Element lookup branches on the kind of target and
 * ends in a search by position, title or window ID. Windows' accessibility answers are read on
 * their owner's WindowReadLane, so a hung application is waited for only up to a bound.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <chrono>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PinnedWindowStaleness.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemWindowIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTitleChooser.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"

namespace tovik::automation {

namespace {

using platform::MainActor;
using platform::log::Public;
using platform::text::describe;
using Catalog = SystemIdentityResolver::ExactWindowCatalogObservation;

// Applies to a single element's ID lookup. findWindowById can spend it once per window inside one
// lane read, so a larger value lets a few slow windows use up that read's whole bound.
constexpr float kElementWindowIDTimeout = 0.25f;
constexpr float kWindowLookupTimeout = 1.0f;
// Compared with a strict less-than, so a 50 × 50 window is accepted and one of 49.5 × 300 is
// skipped.
constexpr double kRenderableMinimum = 50;
constexpr std::chrono::milliseconds kRepinPollInterval(50);
// Applied only when waiting for a window to reach requested bounds. Validating an existing pin's
// element uses exact equality instead.
constexpr double kRepinTolerance = 1.0;

// The first window of `from` that is not minimized and at least 50 × 50, read right here.
std::optional<ulmark::Element> renderableWindowAmong(const std::vector<ulmark::Element>& from,
                                                     const std::string& appName,
                                                     const platform::log::Logger& logger) {
    for (std::size_t index = 0; index < from.size(); ++index) {
        const ulmark::Element& window = from[index];
        const auto idx = static_cast<std::int64_t>(index);
        // Only a definite yes skips the window. An element that does not report its minimized
        // state goes on to the size and position checks.
        if (window.isMinimized() == true) {
            logger.debug("Skipping minimized window idx {} for {}", Public{idx}, Public{appName});
            continue;
        }
        const std::optional<platform::Size> size = window.size();
        const std::optional<platform::Point> position = window.position();
        // A size or position that cannot be read disqualifies the window just as a small size
        // does. The size tests come after the null test because they dereference it.
        if (!size || size->width < kRenderableMinimum || size->height < kRenderableMinimum || !position) {
            logger.debug("Skipping tiny window idx {} for {}", Public{idx}, Public{appName});
            continue;
        }
        const platform::Rect bounds(*position, *size);
        if (bounds.width() < kRenderableMinimum || bounds.height() < kRenderableMinimum) {
            logger.debug("Skipping non-renderable window idx {} for {}", Public{idx}, Public{appName});
            continue;
        }
        logger.debug("Selected renderable window idx {} for {} with bounds {}", Public{idx}, Public{appName},
                     Public{WindowManagementService::describeBounds(bounds)});
        return window;
    }
    // The caller decides what this means: findFirstWindow falls back to the first window, while
    // firstRenderableWindow passes the empty result on.
    return std::nullopt;
}

// The owner's windows, read right here; `TovikError.appNotFound` when it no longer runs.
std::optional<std::vector<ulmark::Element>> ownerWindows(const ServiceApplicationInfo& owner) {
    const std::optional<ulmark::AXApp> running = ulmark::AXApp::make(owner.processIdentifier);
    if (!running)
        throw TovikError::appNotFound(owner.name);
    // An empty optional and an empty list stay distinct here. findWindowByIndex reports the first
    // as window not found and the second as an index out of range with a count of 0.
    return running->windows();
}

std::string windowText(std::int64_t windowID) {
    return "Window " + describe(windowID);
}

TovikError windowIdNotFound(std::int64_t windowID) {
    return TovikError::windowNotFound("windowId " + describe(windowID));
}

} // namespace

// Replaces the caller's target with a window ID target, so later steps address the chosen window
// directly and a changed title or window order cannot lead them to another one. Any step that
// fails throws, so a returned pin has passed both the owner check and validation.
WindowManagementService::PinnedWindowMutation WindowManagementService::pinnedWindowMutation(const WindowTarget& for_) {
    return MainActor::run([&] {
        const std::vector<ServiceWindowInfo> windows = listWindows(for_);
        // A title names the window titled so, never the first whose title holds it.
        const std::size_t position = WindowTitleChooser::pinnedPosition(for_, windows);
        const ServiceWindowInfo& chosen = windows[position];
        if (!chosen.mutationIdentity)
            throw TovikError::commandFailed("Could not capture process-generation identity for window " +
                                            describe(chosen.windowID));
        requireNamedOwner(for_, *chosen.mutationIdentity);
        PinnedWindowMutation pinned{WindowTarget::windowId(chosen.windowID), *chosen.mutationIdentity};
        // The listing is already a moment old here. Validating before returning turns a window
        // that closed or moved in between into a stale refusal now rather than at the first
        // change.
        validatePinnedWindowMutation(pinned.target, pinned.identity);
        return pinned;
    });
}

void WindowManagementService::requireNamedOwner(const WindowTarget& target,
                                                const WindowMutationIdentity& identity) {
    // Without an application name in the target there is no claim about the owner to check, and
    // the identity stands as listed.
    const std::optional<std::string> named = WindowTitleChooser::namedOwner(target);
    if (!named)
        return;
    // The listing found the application by its search, which takes "Mailplane" for "Mail": the
    // window is pinned only as one of the application the name names by equality.
    const ServiceApplicationInfo owner = applicationService_->namedApplication(*named);
    // Compares process identifiers rather than names, so two running applications that share a
    // name are still told apart.
    if (owner.processIdentifier != identity.ownerProcessIdentifier)
        throw TovikError::commandFailed(windowText(identity.windowID) +
                                        " belongs to another application than " + owner.name + " (PID " +
                                        describe(owner.processIdentifier) + ")");
}

// Returns normally in just two cases: the identity and its captured bounds still hold, or the
// window was pinned as minimized, is absent from the window list and its owner generation still
// holds. Everything else throws, with separate errors for a mismatched target, a receipt without
// bounds and a stale window.
void WindowManagementService::validatePinnedWindowMutation(const WindowTarget& target,
                                                           const WindowMutationIdentity& expectedIdentity) {
    MainActor::run([&] {
        const std::int64_t id = expectedIdentity.windowID;
        // A target of another kind, such as a title, is rejected even if it would lead to the same
        // window. Target and identity must carry the same ID, or a change could be checked against
        // one window and sent to another.
        const auto* windowId = target.as<WindowTarget::WindowId>();
        if (!windowId || windowId->windowId != id)
            throw TovikError::invalidInput("Pinned window mutation target does not match identity window " +
                                           describe(id));
        // Has to precede the validation below, which dereferences the captured bounds.
        if (!expectedIdentity.capturedBounds)
            throw TovikError::commandFailed(windowText(id) + " mutation receipt lacks capture-time bounds");
        if (SystemIdentityResolver::validateWindowMutationIdentity(expectedIdentity, *expectedIdentity.capturedBounds))
            return;
        const std::optional<std::uint32_t> serverID = windowServerID(id);
        if (serverID) {
            const Catalog observation =
                SystemIdentityResolver::exactWindowCatalogObservation(*serverID, cgInfoLookup_.windowListProvider);
            // A minimized window is admitted on its owner generation alone only when the window
            // list proves it is not listed; a list that cannot be read proves nothing.
            if (observation.is<Catalog::Absent>() && expectedIdentity.isMinimized == true &&
                SystemIdentityResolver::validateWindowMutationOwnerGeneration(expectedIdentity))
                return;
        }
        throw staleWindowRefusal(expectedIdentity);
    });
}

// Builds the failure and returns it, leaving the throw to the caller. Facts are collected into a
// LiveWindow, and whatever could not be established stays unset. PinnedWindowStaleness::refusal
// then looks for a specific reason, with the general changed refusal as the last resort, so a
// caller gets a failure in every case.
DesktopActionFailure WindowManagementService::staleWindowRefusal(const WindowMutationIdentity& identity) const {
    return MainActor::run([&] {
        PinnedWindowStaleness::LiveWindow live;
        // Read before the window list is consulted, so a replaced or ended owner process can be
        // taken into account even when the window ID has no window server form.
        live.ownerStartIdentity = SystemIdentityResolver::processStartIdentity(identity.ownerProcessIdentifier);
        if (const std::optional<std::uint32_t> serverID = windowServerID(identity.windowID)) {
            const Catalog observation =
                SystemIdentityResolver::exactWindowCatalogObservation(*serverID, cgInfoLookup_.windowListProvider);
            // A list that cannot be read shows neither a close nor a move.
            if (observation.is<Catalog::Unavailable>())
                return PinnedWindowStaleness::changed(identity, DesktopActionOutcome::Route::local);
            if (const auto* present = observation.as<Catalog::Present>()) {
                // An entry whose identity cannot be extracted gives no owner or bounds to compare,
                // so it ends in the general refusal instead of being treated as a missing window.
                const std::optional<SystemWindowIdentity> listed = SystemIdentityResolver::windowIdentity(present->entry);
                if (!listed)
                    return PinnedWindowStaleness::changed(identity, DesktopActionOutcome::Route::local);
                live.owner = listed->ownerProcessIdentifier;
                live.bounds = listed->bounds;
            }
        }
        if (std::optional<DesktopActionFailure> refused =
                PinnedWindowStaleness::refusal(identity, live, DesktopActionOutcome::Route::local))
            return std::move(*refused);
        // Listed where it was, yet not proven the same window (its accessibility element, say).
        return PinnedWindowStaleness::changed(identity, DesktopActionOutcome::Route::local);
    });
}

// Complements validatePinnedWindowMutation: that one checks the pin against the system's records,
// this one checks that the accessibility element in hand is the pinned window. The element must
// report the pinned ID and exactly the captured frame. A failed comparison ends in the stale
// refusal.
void WindowManagementService::validatePinnedWindowElement(const ulmark::Element& element,
                                                          const WindowMutationIdentity& expectedIdentity) {
    MainActor::run([&] {
        const std::int64_t id = expectedIdentity.windowID;
        const std::optional<std::uint32_t> serverID = windowServerID(id);
        // The lambda is called at once, so its early returns all lead to the single throw below.
        // The checks that need no answer from the window come first, and a pin they rule out never
        // waits on the owner.
        const bool holds = [&] {
            if (!expectedIdentity.capturedBounds || !serverID || expectedIdentity.ownerProcessIdentifier < 1)
                return false;
            // A process identifier can be reused after its process exits. Comparing the start
            // identity as well keeps a new process with the old number from passing as the owner.
            if (SystemIdentityResolver::processStartIdentity(expectedIdentity.ownerProcessIdentifier) !=
                expectedIdentity.ownerProcessStartIdentity)
                return false;
            // The element's own answers, read where its owner may keep them waiting.
            return WindowReadLane::run(
                element.underlyingElement.pid(), WindowReadLane::kOwnerSeconds, "The windows",
                [windows = windowIdentityService_, element, serverID = *serverID,
                 captured = *expectedIdentity.capturedBounds] {
                    // An element that gives no ID yields an empty optional, which is unequal to
                    // any server ID and so counts as a mismatch.
                    if (windows->getWindowID(element, kElementWindowIDTimeout) != serverID)
                        return false;
                    const std::optional<platform::Point> position = element.position();
                    const std::optional<platform::Size> size = element.size();
                    return position && size && platform::exactlyEqualBounds(platform::Rect(*position, *size), captured);
                });
        }();
        if (!holds)
            throw staleWindowRefusal(expectedIdentity);
    });
}

// Polls until the window can be pinned again at the expected bounds, then returns the new
// identity. The deadline must come from the same clock as waitTiming_, since the two are compared
// directly and the sleeps go through waitTiming_ too.
WindowMutationIdentity WindowManagementService::waitForRepinnedWindowMutation(
    const WindowMutationIdentity& identity, const platform::Rect& expectedBounds,
    platform::ContinuousClock::time_point deadline, const std::optional<platform::Rect>& changedFrom) {
    return MainActor::run([&] {
        for (;;) {
            // Tested before each look, so a deadline already passed fails without one, and there
            // is no final look after the last sleep. With 100 ms to go and instant looks, the
            // window is examined at 0 and 50 ms, and the wait fails at 100 ms.
            if (waitTiming_.now() >= deadline)
                throw TovikError::commandFailed(windowText(identity.windowID) +
                                                " did not reach verified requested bounds " +
                                                describeBounds(expectedBounds));
            platform::checkCancellation();
            // With changedFrom set, being near the goal is not enough: the bounds must also differ
            // from the old ones. Moving a window from x 100 to x 100.5 shows why, as the unmoved
            // window is already within the tolerance of 1.0 and would otherwise count as arrived.
            // A window that never leaves changedFrom therefore runs into the deadline.
            if (std::optional<WindowMutationIdentity> fresh =
                    SystemIdentityResolver::repinWindowMutationIdentity(identity, expectedBounds, kRepinTolerance);
                fresh && (!changedFrom || !platform::exactlyEqualBounds(*fresh->capturedBounds, *changedFrom)))
                return std::move(*fresh);
            waitTiming_.sleep(kRepinPollInterval);
        }
    });
}

// ---- The accessibility window a target names.

ulmark::Element WindowManagementService::element(const WindowTarget& for_) {
    // The return type is spelled out because the branches return different expressions, some of
    // them moved out of an optional. Each target kind returns or throws inside its own branch, and
    // what is left at the end is the frontmost application.
    return MainActor::run([&]() -> ulmark::Element {
        if (const auto* application = for_.as<WindowTarget::Application>())
            return findFirstWindow(applicationService_->findApplication(application->identifier));
        if (const auto* title = for_.as<WindowTarget::Title>())
            return findWindowByTitle(title->title,
                                     eligibleApplications(applicationService_->listApplications().data.applications));
        if (const auto* index = for_.as<WindowTarget::Index>())
            return findWindowByIndex(applicationService_->findApplication(index->app), index->index);
        if (const auto* appAndTitle = for_.as<WindowTarget::ApplicationAndTitle>()) {
            const ServiceApplicationInfo app = applicationService_->findApplication(appAndTitle->app);
            // An empty result means that no listed title matched, and only then is the title
            // search over the application's own elements tried. An exception from the first search
            // is not caught here, so it ends the lookup.
            if (std::optional<ulmark::Element> found =
                    findWindowByTitleUsingWindowID(appAndTitle->title, appAndTitle->app, app))
                return std::move(*found);
            return findWindowByTitleInApp(appAndTitle->title, app);
        }
        if (const auto* windowId = for_.as<WindowTarget::WindowId>()) {
            // Checked before narrowing: an id outside the window server's range names no window.
            const std::int64_t id = windowId->windowId;
            // For example, 4294967296 is one past the largest 32-bit value. A plain cast would
            // turn it into 0 and look up a different ID, whereas narrow gives nothing and the
            // lookup ends in window not found.
            if (const std::optional<std::uint32_t> serverID = platform::narrow<std::uint32_t>(id)) {
                if (const auto info = WindowIdentityService::exactWindowServerInfo(*serverID)) {
                    // The target carries only a window ID, so the window server's entry supplies
                    // the owner. Its process identifier both finds the running application and
                    // selects the lane to read on.
                    const auto running = platform::workspace::backend()->runningApplication(info->ownerPID);
                    if (running) {
                        auto handle = WindowReadLane::run(
                            info->ownerPID, WindowReadLane::kOwnerSeconds, "The windows",
                            [windows = windowIdentityService_, id = *serverID, running] {
                                return windows->findWindow(id, running, kWindowLookupTimeout);
                            });
                        if (handle)
                            return std::move(handle->element);
                    }
                }
            }
            // Reached from every gap above: an ID out of range, no window server entry, an owner
            // that is not running, or no matching element. The caller sees the same error for all
            // four.
            throw windowIdNotFound(id);
        }
        return findFirstWindow(applicationService_->getFrontmostApplication());
    });
}

// Prefers a window that is shown and large enough, but falls back to the first one listed. The
// result can therefore be minimized or tiny, and callers must not assume a usable frame.
ulmark::Element WindowManagementService::findFirstWindow(const ServiceApplicationInfo& for_) {
    return MainActor::run([&]() -> ulmark::Element {
        return WindowReadLane::run(
            for_.processIdentifier, WindowReadLane::kOwnerSeconds, "The windows", [app = for_, logger = logger_] {
                const auto windows = ownerWindows(app);
                if (!windows || windows->empty())
                    throw TovikError::windowNotFound();
                if (std::optional<ulmark::Element> renderable = renderableWindowAmong(*windows, app.name, logger))
                    return std::move(*renderable);
                logger.debug("Falling back to first AX window for {}; no renderable window detected",
                             Public{app.name});
                return windows->front();
            });
    });
}

// Examines elements the caller already holds instead of listing the windows again. The lane is
// chosen from the first element's process, so the vector should hold windows of a single
// application. Unlike findFirstWindow, it has no fallback.
std::optional<ulmark::Element> WindowManagementService::firstRenderableWindow(const std::vector<ulmark::Element>& from,
                                                                              const std::string& appName) {
    return MainActor::run([&]() -> std::optional<ulmark::Element> {
        // Must come first, because front() on an empty vector is undefined behaviour.
        if (from.empty())
            return std::nullopt;
        return WindowReadLane::run(from.front().underlyingElement.pid(), WindowReadLane::kOwnerSeconds, "The windows",
                                   [from, appName, logger = logger_] { return renderableWindowAmong(from, appName, logger); });
    });
}

// The index counts from zero in the order the application lists its windows, minimized and small
// ones included. It is a position at the time of reading, so the same index can name another
// window later.
ulmark::Element WindowManagementService::findWindowByIndex(const ServiceApplicationInfo& for_, std::int64_t index) {
    return MainActor::run([&]() -> ulmark::Element {
        return WindowReadLane::run(for_.processIdentifier, WindowReadLane::kOwnerSeconds, "The windows", [app = for_, index] {
            const auto windows = ownerWindows(app);
            if (!windows)
                throw TovikError::windowNotFound();
            const auto count = static_cast<std::int64_t>(windows->size());
            // With three windows, 0 to 2 are accepted, while -1 and 3 throw. The test uses the
            // same list that is indexed below, so the count cannot change in between.
            if (index < 0 || index >= count)
                throw windowIndexOutOfRange(index, count);
            return (*windows)[static_cast<std::size_t>(index)];
        });
    });
}

// Searches the applications in the given order and stops at the first element with the wanted ID.
// The waits add up, since each application that does not answer uses its whole bound before the
// next is tried.
ulmark::Element WindowManagementService::findWindowById(std::int64_t windowID,
                                                        const std::vector<ServiceApplicationInfo>& in) {
    return MainActor::run([&]() -> ulmark::Element {
        // The outer optional from the lane read says whether the application answered, the inner
        // one whether it had the window. value_or folds both into an empty result, which moves the
        // search on.
        for (const ServiceApplicationInfo& app : in) {
            // Each application's windows are read on its own lane; one that does not answer in time
            // is left out, so that the others are still looked at.
            std::optional<ulmark::Element> found = WindowReadLane::read(
                app.processIdentifier, WindowReadLane::kOwnerSeconds,
                [pid = app.processIdentifier, windowID, windows = windowIdentityService_]() -> std::optional<ulmark::Element> {
                    const std::optional<ulmark::AXApp> running = ulmark::AXApp::make(pid);
                    if (!running)
                        return std::nullopt;
                    const auto listed = running->windows();
                    if (!listed)
                        return std::nullopt;
                    for (const ulmark::Element& window : *listed) {
                        const std::optional<std::uint32_t> id = windows->getWindowID(window, kElementWindowIDTimeout);
                        // Widens the element's ID instead of narrowing the wanted one. A request
                        // for 4294967301 would narrow to 5 and could match window 5; compared at
                        // 64 bits it matches nothing.
                        if (id && static_cast<std::int64_t>(*id) == windowID)
                            return window;
                    }
                    return std::nullopt;
                }).value_or(std::nullopt);
            if (found) {
                logger_.debug("Matched window id {} in app {}", Public{windowID}, Public{app.name});
                return std::move(*found);
            }
        }
        // Also thrown when the application that holds the window was left out for not answering,
        // so this error alone does not prove that the window is gone.
        throw windowIdNotFound(windowID);
    });
}

// Picks the window by title from the service's listing, then fetches its element by ID, so the
// title is compared only once. Returns nothing only when no title matches. After a match it
// returns an element or throws.
std::optional<ulmark::Element> WindowManagementService::findWindowByTitleUsingWindowID(
    const std::string& titleSubstring, const std::string& appIdentifier, const ServiceApplicationInfo& app) {
    return MainActor::run([&]() -> std::optional<ulmark::Element> {
        const std::optional<ulmark::AXApp> running = ulmark::AXApp::make(app.processIdentifier);
        if (!running)
            throw TovikError::appNotFound(app.name);
        const std::vector<ServiceWindowInfo> windows =
            applicationService_->listWindows(appIdentifier, std::nullopt).data.windows;
        // Points into the windows vector above, which must stay alive and unmodified until the
        // last use of match. The first match in listing order wins when several titles fit.
        const ServiceWindowInfo* match = nullptr;
        for (const ServiceWindowInfo& window : windows) {
            if (titleMatches(window.title, titleSubstring)) {
                match = &window;
                break;
            }
        }
        if (!match)
            return std::nullopt;
        if (const std::optional<std::uint32_t> serverID = windowServerID(match->windowID)) {
            auto handle = WindowReadLane::run(app.processIdentifier, WindowReadLane::kOwnerSeconds, "The windows",
                                              [windows = windowIdentityService_, id = *serverID,
                                               application = running->application] {
                                                  return windows->findWindow(id, application, kWindowLookupTimeout);
                                              });
            if (handle)
                return std::move(handle->element);
        }
        // Second attempt for a matched window that the direct lookup did not yield: the
        // application's elements are walked and their IDs compared. It throws if that fails too,
        // so a known match never turns into the empty result that would start another title
        // search.
        return findWindowById(match->windowID, {app});
    });
}

} // namespace tovik::automation
