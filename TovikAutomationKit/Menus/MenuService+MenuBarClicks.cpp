/*
 * Clicks one menu bar item, chosen by name, by position or by a request that carries expected
 * evidence, and reports what is known about the delivery. The public calls enter the main actor
 * and take the global write lane, then hand over to the methods that expect that lane to be held.
 * A name goes first to the accessibility route; certain failures there lead to a listing, which
 * turns the name into an index plus evidence. The index route lists the extras twice, compares
 * their evidence, and then sends a window-routed click on the owner's lane. A gate shared with
 * that click decides whether a time-out or cancellation counts as refused or indeterminate.
 */
#include <limits>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/MenuBarItemSelector.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using MenuBarOutcome = DesktopActionOutcome;

// Builds a failure that states nothing was dispatched, so use it only where no event can have gone
// out. The fallback test below reads that state, and a refusal raised after a click could let the
// same item be clicked twice.
DesktopActionFailure menuBarRefusal(MenuBarOutcome::RefusalReason reason, std::string message,
                                    std::string hint,
                                    std::optional<std::string> causeDescription = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(MenuBarOutcome::Route::local, reason, std::move(message),
                                                    std::move(hint), std::move(causeDescription),
                                                    std::nullopt);
}

DesktopActionFailure menuBarItemChangedRefusal(std::int64_t index) {
    return menuBarRefusal(MenuBarOutcome::RefusalReason::targetUnavailable,
                          "Menu bar item [" + platform::text::describe(index) +
                              "] changed identity or order before dispatch.",
                          "Refresh menu bar items before retrying.");
}

// The reason requestCancelled is not one of the two that namedMenuExtraLookupFallsBack accepts, so
// a cancelled click does not start over on the listing route.
DesktopActionFailure menuBarClickCancelledRefusal() {
    return menuBarRefusal(MenuBarOutcome::RefusalReason::requestCancelled,
                          "Menu bar click was cancelled before event submission.",
                          "Submit a new request only if the menu bar action is still wanted.");
}

// Whether a failure of the accessibility route leaves the item to the listing route: a clean
// refusal for an unavailable target or an unusable action, an item not found, or the service
// errors the route gives for a missing or changed menu bar.
bool namedMenuExtraLookupFallsBack(const std::exception_ptr& error) {
    // Rethrowing inside a try sorts the stored error by its type. The pointer must hold an
    // exception, because std::rethrow_exception has undefined behaviour on a null one.
    try {
        std::rethrow_exception(error);
    } catch (const DesktopActionFailure& failure) {
        const auto& outcome = failure.outcome();
        const auto reason = outcome.refusalReason();
        // All four conditions must hold, since the fallback may click again. An indeterminate
        // outcome fails the first test, and a permissionDenied refusal fails the reason test; both
        // then reach the caller instead of starting a second attempt.
        return outcome.state() == MenuBarOutcome::State::refused &&
               (reason == MenuBarOutcome::RefusalReason::targetUnavailable ||
                reason == MenuBarOutcome::RefusalReason::operationUnsupported) &&
               !outcome.dispatchState().mutationDispatched() &&
               outcome.retrySafety() == MenuBarOutcome::RetrySafety::safe;
    } catch (const NotFoundError&) {
        return true;
    } catch (const TovikError& tovikError) {
        // Other kinds, such as the error for invalid input, give false and so keep their own
        // message for the caller.
        return tovikError.is<TovikError::ServiceUnavailable>() || tovikError.is<TovikError::OperationError>();
    } catch (...) {
        // Includes cancellation and errors from the standard library: an unrecognised failure says
        // nothing about whether a click went out, so no second route is tried.
        return false;
    }
}

// The dispatch's error as the click reports it, attributed to the route's window and the
// selected leaf; anything unknown goes on unchanged.
DesktopActionFailure mappedMenuBarDispatchFailure(const std::exception_ptr& error) {
    // There is no catch-all here. An error that matches no handler leaves this function by itself,
    // and the caller's `attributed(...)` is then never reached for it.
    try {
        std::rethrow_exception(error);
    } catch (const DesktopActionFailure& failure) {
        // Already in the reported form, so its outcome is kept as it is; the window and the leaf
        // are added by the caller, not here.
        return failure;
    } catch (const InputDeliveryIndeterminateError& indeterminate) {
        // The unit count is passed on only when it is known and positive. An emitted count of 2
        // becomes a DispatchUnitCount of 2, while 0 or an absent count becomes nullopt, which
        // leaves the number open.
        const auto emitted = indeterminate.emittedUnitCount();
        return DesktopActionFailure::indeterminate(
            MenuBarOutcome::Route::local, indeterminate.delivery(),
            MenuBarOutcome::IndeterminateEvidence::completionUnknown,
            emitted && *emitted > 0 ? MenuBarOutcome::DispatchUnitCount::make(*emitted) : std::nullopt,
            indeterminate.description(), std::nullopt, indeterminate.causeDescription());
    } catch (const platform::CancellationError&) {
        return menuBarRefusal(MenuBarOutcome::RefusalReason::requestCancelled,
                              "Menu bar click was cancelled before routed event submission.",
                              "Submit a new request only if the menu bar action is still wanted.");
    } catch (const TovikError& tovikError) {
        // A stale snapshot becomes targetUnavailable and a missing event permission becomes
        // permissionDenied; every other TovikError ends as operationUnsupported. The original
        // description travels along as the cause, so the detail lost in this grouping stays
        // readable.
        const auto reason = tovikError.is<TovikError::SnapshotStale>()
                                ? MenuBarOutcome::RefusalReason::targetUnavailable
                            : tovikError.is<TovikError::PermissionDeniedEventSynthesizing>()
                                ? MenuBarOutcome::RefusalReason::permissionDenied
                                : MenuBarOutcome::RefusalReason::operationUnsupported;
        return menuBarRefusal(
            reason, "Menu bar background routing refused before dispatch.",
            "Refresh the target or grant Event Synthesizing permission; global fallback is disabled.",
            tovikError.description());
    }
}

} // namespace

// Runs `operation` and, if its error qualifies, `fallback` once. The two may both act on the
// desktop, so the test between them is what keeps one request from clicking twice.
template <typename Result>
Result MenuService::withNamedMenuExtraLookupFallback(const std::function<Result()>& operation,
                                                     const std::function<Result()>& fallback) {
    // The error is stored and judged after the catch block, so the fallback runs outside any
    // handler of this function. An error thrown by the fallback goes straight to the caller and
    // replaces the first one.
    std::exception_ptr failure;
    try {
        return operation();
    } catch (...) {
        failure = std::current_exception();
    }
    // Rethrowing the stored pointer keeps the original type and content, so callers can still
    // catch the specific error of the first route.
    if (!namedMenuExtraLookupFallsBack(failure))
        std::rethrow_exception(failure);
    return fallback();
}

// Returns the payload alone. The outcome, target identity and leaf evidence are dropped, so a
// caller that must know whether delivery was confirmed needs the action-result form.
ClickResult MenuService::clickMenuBarItem(const std::string& named) {
    return clickMenuBarItemActionResult(named).payload;
}

ClickResult MenuService::clickMenuBarItem(std::int64_t at) {
    return clickMenuBarItemActionResult(at).payload;
}

// The lane is taken here and held for the whole lookup and click. The WithOwnedLane methods do not
// take it themselves, so call them only from code that already runs inside such a block.
UIAutomationActionResult<ClickResult> MenuService::clickMenuBarItemActionResult(const std::string& named) {
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_->run(
            DesktopOperationScope::global(), DesktopOperationAccess::write,
            [&] { return clickMenuBarItemActionResultWithOwnedLane(named); });
    });
}

// No evidence is expected for a bare position, so the click is tied only to what the first listing
// shows at `at`; the second listing must then agree with it.
UIAutomationActionResult<ClickResult> MenuService::clickMenuBarItemActionResult(std::int64_t at) {
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_->run(DesktopOperationScope::global(), DesktopOperationAccess::write,
                                              [&] {
                                                  return clickMenuBarItemActionResultWithOwnedLane(
                                                      at, std::nullopt, std::nullopt, std::nullopt);
                                              });
    });
}

UIAutomationActionResult<ClickResult>
MenuService::clickMenuBarItemGenerationPinnedActionResult(const std::string& named) {
    return clickMenuBarItemActionResult(named);
}

UIAutomationActionResult<ClickResult>
MenuService::clickMenuBarItemActionResult(const MenuBarItemActionRequest& request) {
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_->run(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                // The listing is read inside the lane, so the selection, the evidence check and
                // the click belong to one write access.
                const auto items = listMenuBarItems(true);
                std::optional<DeterministicDesktopLeafSelector::Selection<MenuBarItemInfo>> selection;
                // A name takes precedence when the request has both selectors. Each branch either
                // fills `selection` or throws, which is why it can be dereferenced afterwards
                // without a check.
                if (request.name())
                    selection = resolveMenuBarItem(*request.name(), items);
                else if (!request.index())
                    throw TovikError::invalidInput("Menu bar action request has no selector");
                else
                    selection = DeterministicDesktopLeafSelector::select(
                        *request.index(), MenuBarItemSelector::candidates(items));
                const MenuBarItemInfo& item = selection->candidate.value;
                // Finding an item by the selector is not enough: it must also resolve to the leaf
                // the requester saw. An item without evidence is refused too, because nothing
                // could prove that it is the same one.
                if (!item.selectionEvidence ||
                    !item.selectionEvidence->hasSameResolvedLeaf(request.expectedLeafEvidence()))
                    throw menuBarRefusal(MenuBarOutcome::RefusalReason::targetUnavailable,
                                         "The selected menu bar item changed before dispatch.",
                                         "Refresh the menu bar inventory before retrying.");
                // The requester's evidence is handed on rather than the item's own, so both later
                // listings are held to it as well. The selector and match kind go along so that
                // the result records how the item was chosen, not just its index.
                return clickMenuBarItemActionResultWithOwnedLane(item.index, request.expectedLeafEvidence(),
                                                                 selection->normalizedSelector,
                                                                 selection->matchKind);
            });
    });
}

UIAutomationActionResult<ClickResult>
MenuService::clickMenuBarItemActionResultWithOwnedLane(const std::string& named) {
    using Result = UIAutomationActionResult<ClickResult>;
    // The first lambda presses through accessibility, the second resolves the name in a listing
    // and clicks by index. Both rely on the lane already held by the caller.
    return withNamedMenuExtraLookupFallback<Result>(
        [&] {
            const AXMenuExtraTarget target = clickMenuExtraWithOwnedLane(named);
            // This route reports no click location, hence the nullopt. Its outcome says that the
            // action was accepted and not that the menu opened.
            return Result(ClickResult{"Menu bar item: " + named, std::nullopt},
                          MenuBarOutcome::dispatchedUnverified(
                              MenuBarOutcome::Route::local,
                              {MenuBarOutcome::Delivery::Mechanism::accessibilityAction,
                               MenuBarOutcome::Delivery::Mode::foreground},
                              MenuBarOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                              MenuBarOutcome::DispatchUnitCount::one()),
                          DesktopTargetIdentity(target.snapshot.processIdentity),
                          std::vector<DesktopSelectedLeafEvidence>{target.evidence});
        },
        [&] {
            const auto items = listMenuBarItems(true);
            const auto selection = resolveMenuBarItem(named, items);
            const MenuBarItemInfo& item = selection.candidate.value;
            // Evidence is required here because an empty optional means "no expectation" to the
            // index method. Passing it on would skip the comparison with the resolved item and
            // click whatever stands at that index.
            if (!item.selectionEvidence)
                throw menuBarRefusal(MenuBarOutcome::RefusalReason::targetUnavailable,
                                     "Menu bar item '" + named + "' has no exact selected-leaf evidence.",
                                     "Refresh the menu bar inventory before retrying.");
            return clickMenuBarItemActionResultWithOwnedLane(
                item.index, item.selectionEvidence, selection.normalizedSelector, selection.matchKind);
        });
}

// With `expectedEvidence` set, both listings must match it; without it they need only match each
// other. An absent selector and match kind are filled in from the index.
UIAutomationActionResult<ClickResult> MenuService::clickMenuBarItemActionResultWithOwnedLane(
    std::int64_t at, const std::optional<DesktopSelectedLeafEvidence>& expectedEvidence,
    const std::optional<std::string>& normalizedSelector,
    const std::optional<DesktopSelectedLeafEvidence::MatchKind>& matchKind) {
    return platform::MainActor::run([&] {
        const auto first = listMenuExtras();
        if (platform::isCancelled())
            throw menuBarClickCancelledRefusal();
        const auto count = static_cast<std::int64_t>(first.size());
        // With three extras, 0 to 2 pass while -1 and 3 throw; with none, every index throws. The
        // check must come before the cast to size_t, which would turn a negative index into a huge
        // one.
        if (at < 0 || at >= count)
            throw TovikError::invalidInput("Invalid menu bar item index: " + platform::text::describe(at) +
                                           ". Valid range: 0-" + platform::text::describe(count - 1));
        const MenuExtraInfo& listed = first[static_cast<std::size_t>(at)];
        const DesktopSelectedLeafEvidence firstEvidence = menuBarLeafEvidence(listed, at, first);
        // The index may come from an earlier listing, so it is trusted only if the entry now at
        // that position is still the expected leaf.
        if (expectedEvidence && !firstEvidence.hasSameResolvedLeaf(*expectedEvidence))
            throw menuBarItemChangedRefusal(at);
        if (!listed.isVisible)
            throw TovikError::operationError(
                "Menu bar item '" + listed.title +
                "' is outside the active displays. It may be hidden by a menu bar manager.");
        // A second reading narrows the time in which the bar can change unnoticed, and everything
        // sent later is taken from it. Only the upper bound is tested again, since `at` is already
        // known not to be negative.
        const auto second = listMenuExtras();
        if (at >= static_cast<std::int64_t>(second.size()))
            throw menuBarRefusal(MenuBarOutcome::RefusalReason::targetUnavailable,
                                 "Menu bar item [" + platform::text::describe(at) +
                                     "] disappeared before dispatch.",
                                 "Refresh menu bar items before retrying.");
        const MenuExtraInfo& entry = second[static_cast<std::size_t>(at)];
        const DesktopSelectedLeafEvidence secondEvidence = menuBarLeafEvidence(entry, at, second);
        // If an extra is inserted before index 2 between the listings, position 2 now holds
        // another leaf. The comparison fails and the click is refused instead of landing on the
        // neighbour.
        if (!secondEvidence.hasSameResolvedLeaf(firstEvidence) ||
            (expectedEvidence && !secondEvidence.hasSameResolvedLeaf(*expectedEvidence)))
            throw menuBarItemChangedRefusal(at);
        std::optional<SystemWindowIdentity> liveWindow;
        std::optional<WindowMutationIdentity> mutationIdentity;
        // Both identities are read afresh for the window in the second listing. Without a window
        // number they stay empty, and the route is worked out from the entry and the process
        // identity with two empty values.
        if (entry.windowID) {
            liveWindow = SystemIdentityResolver::stableWindowIdentity(*entry.windowID);
            mutationIdentity = SystemIdentityResolver::windowMutationIdentity(*entry.windowID);
        }
        const auto& receipt = secondEvidence.selectedTargetReceipt();
        const MenuBarWindowRoute route = menuBarWindowRoute(
            entry, ApplicationProcessIdentity{receipt.processIdentifier, receipt.processStartIdentity},
            liveWindow, mutationIdentity);
        // The earlier visibility test used the first listing's flag; this one tests the very point
        // to be clicked against the displays active now.
        if (!isMenuExtraPointVisible(route.point, activeDisplayBounds()))
            throw menuBarRefusal(
                MenuBarOutcome::RefusalReason::targetUnavailable,
                "Menu bar item '" + entry.title +
                    "' is outside the active displays. It may be hidden by a menu bar manager.",
                "Refresh menu bar items before retrying.");
        // Last cancellation check before the click is handed over. From then on a cancellation is
        // judged by the gate, as a button may already be down.
        if (platform::isCancelled())
            throw menuBarClickCancelledRefusal();
        // A bare index 3 is recorded as selector "3" with match kind index; a name keeps its
        // normalized form and its own match kind.
        const DesktopSelectedLeafEvidence selected = secondEvidence.selecting(
            normalizedSelector.value_or(platform::text::describe(at)),
            matchKind.value_or(DesktopSelectedLeafEvidence::MatchKind::index), 1, false);
        // Filled only when the routed click returns. Each handler below throws, so the dereference
        // at the end is reached only with a value.
        std::optional<MenuBarOutcome> outcome;
        const auto attributed = [&](const DesktopActionFailure& failure) {
            return failure
                .attributed(DesktopActionTargetReceipt{route.identity.ownerProcessIdentifier,
                                                       route.identity.ownerProcessStartIdentity,
                                                       route.identity.windowID})
                .selectingLeaves(std::vector<DesktopSelectedLeafEvidence>{selected});
        };
        // The routed click reads the item's owner, which may keep it waiting: on the owner's lane,
        // while the main actor is free. The gate tells this caller whether a button went down
        // when it stops waiting.
        const auto gate = std::make_shared<ApplicationReadLane::DispatchGate>();
        // Closing the gate comes first because its result picks the answer. A result of 0 means no
        // press was let through, giving a refusal that may be retried; 1 or more gives an
        // indeterminate failure, whose hint is to observe the item before retrying.
        const auto unanswered = [&](const std::string& cause) {
            if (gate->close() < 1)
                return attributed(platform::isCancelled()
                                      ? menuBarClickCancelledRefusal()
                                      : menuBarRefusal(MenuBarOutcome::RefusalReason::targetUnavailable,
                                                       "Menu bar item '" + entry.title +
                                                           "' timed out before routed event submission.",
                                                       "Retry once the application answers again.", cause));
            return attributed(DesktopActionFailure::indeterminate(
                MenuBarOutcome::Route::local,
                MenuBarOutcome::Delivery{MenuBarOutcome::Delivery::Mechanism::windowTargetedEvents,
                                         MenuBarOutcome::Delivery::Mode::background},
                MenuBarOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                "Menu bar item '" + entry.title + "' did not confirm its routed click.",
                "Observe the menu bar item before retrying.", cause));
        };
        try {
            // Must precede the cast to uint32_t further down, which would wrap: 4294967296 would
            // become window 0. Thrown as a stale snapshot, it is reported as targetUnavailable.
            if (route.identity.windowID < 0 ||
                route.identity.windowID > std::numeric_limits<std::uint32_t>::max())
                throw TovikError::snapshotStale("Menu bar window identifier is outside the CGWindowID range");
            // The work may still be running after this call gives up, so the lambda holds its own
            // copies of the route and layers and shares ownership of the gate. Capturing locals by
            // reference would leave it with dangling ones.
            outcome = ElementDetectionTimeoutRunner::runDetached(
                route.identity.ownerProcessIdentifier, route.identity.ownerProcessStartIdentity,
                kMenuExtraClickSeconds, ApplicationReadLane::kPendingCalls,
                [route, layers = menuBarRoutableWindowLayers(), gate] {
                    return WindowRoutedPointerDriver{}.click(
                        route.point, ulmark::MouseButton::left, 1, route.identity.ownerProcessIdentifier,
                        static_cast<std::uint32_t>(route.identity.windowID), route.identity, route.bounds,
                        layers, [gate] {
                            // Nothing goes down once the caller stopped waiting.
                            gate->pass();
                        });
                });
        } catch (const CaptureError& error) {
            // Only a time-out leaves the click's state open and is settled by the gate. Other
            // capture errors go through the mapping instead.
            if (!error.is<CaptureError::DetectionTimedOut>())
                throw attributed(mappedMenuBarDispatchFailure(std::current_exception()));
            throw unanswered(
                ApplicationReadLane::timedOut("The menu bar item's owner", kMenuExtraClickSeconds).localizedDescription());
        } catch (const platform::CancellationError&) {
            // Cancelled while the lane still ran the click: what the gate let out decides.
            throw unanswered(platform::descriptionOf(std::current_exception()));
        } catch (const platform::Error&) {
            // Stands after the cancellation handler, so that a cancelled click is judged by the
            // gate rather than mapped as a plain refusal.
            throw attributed(mappedMenuBarDispatchFailure(std::current_exception()));
        }
        // Title and point come from the second listing and its route, so the result describes what
        // was clicked even if the first listing differed in details.
        return UIAutomationActionResult<ClickResult>(
            ClickResult{"Menu bar item [" + platform::text::describe(at) + "]: " + entry.title, route.point},
            *outcome,
            DesktopTargetIdentity(
                UIAutomationTarget::ExactWindow(route.identity, route.bounds, std::nullopt)),
            std::vector<DesktopSelectedLeafEvidence>{selected});
    });
}

} // namespace tovik::automation
