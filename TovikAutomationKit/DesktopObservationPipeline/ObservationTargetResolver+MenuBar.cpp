/*
 * Turns the menu bar, or a popover hanging from it, into an observation target with bounds and,
 * where one is found, the owning app and window. A popover is first looked for among the windows
 * already open. If none is found and the caller passed open options, one menu-bar item is clicked
 * in the background, the desktop is given time to settle, and the search runs again, with an
 * optional fallback to the area around the click. From the click onward, results and failures
 * built here carry the click's evidence, so a caller can tell that the desktop may have changed.
 */
#include <chrono>
#include <cstdint>
#include <exception>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressContext.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/AccessibilityReading/DesktopLeafSelectionError.hpp"
#include "TovikAutomationKit/AccessibilityReading/MenuBarItemSelector.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverOCRSelector.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverResolver.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarWindowCatalog.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/GlobalScreenCoordinateGeometry.hpp"

namespace tovik::automation {

namespace {

using MenuBarClickOutcome = DesktopActionOutcome;
using MenuBarClick = UIAutomationActionResult<ClickResult>;

// Reports that nothing was dispatched, so it fits only failures raised before a click.
// resolveOpenMenuBarPopover throws it too, but when that runs after a click its caller catches the
// refusal and reports the click instead.
DesktopActionFailure menuBarPopoverRefusal(MenuBarClickOutcome::RefusalReason reason, std::string message,
                                           std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(MenuBarClickOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::nullopt,
                                                    std::nullopt);
}

// The unit count of an outcome that dispatched (or may have); nothing otherwise.
std::optional<MenuBarClickOutcome::DispatchUnitCount> menuBarClickUnitCount(const MenuBarClick& click) {
    if (!click.outcome || !click.outcome->dispatchState().mutationDispatched())
        return std::nullopt;
    return click.outcome->dispatchState().unitCount();
}

// A click that may have changed the desktop without proof of what it did: its delivery and unit
// count kept, attributed to its target and leaf.
DesktopActionFailure indeterminateAfterMenuBarClick(const MenuBarClick& click, std::string message,
                                                    std::string hint,
                                                    std::optional<std::string> causeDescription) {
    // A click without an outcome gives neither delivery nor unit count, yet it is still reported
    // as indeterminate, because the missing outcome does not prove that nothing happened.
    return DesktopActionFailure::indeterminate(
               MenuBarClickOutcome::Route::local, click.outcome ? click.outcome->delivery() : std::nullopt,
               MenuBarClickOutcome::IndeterminateEvidence::completionUnknown, menuBarClickUnitCount(click),
               std::move(message), std::move(hint), std::move(causeDescription))
        .attributed(click.actionTargetReceipt())
        .selectingLeaves(click.selectedLeafEvidence);
}

// Whether the click went, in the background, to the exact window of the item that was expected,
// and reports that item as the one leaf it pressed.
bool isVerifiedBackgroundMenuBarClick(const MenuBarClick& click,
                                      const DesktopSelectedLeafEvidence& expected) {
    // The checks run from general to specific: accepted outcome, background delivery, exact
    // window, then the pressed leaf. One missing piece of evidence is enough to answer false.
    if (!click.outcome ||
        !click.outcome->isAccepted(MenuBarClickOutcome::SuccessPolicy::confirmedOrDispatched()))
        return false;
    const MenuBarClickOutcome::Delivery background{
        MenuBarClickOutcome::Delivery::Mechanism::windowTargetedEvents,
        MenuBarClickOutcome::Delivery::Mode::background};
    // An accepted outcome still fails here if its dispatch state reports no mutation, since the
    // unit count is then empty.
    if (click.outcome->delivery() != background || !menuBarClickUnitCount(click))
        return false;
    const auto exactWindow = click.targetIdentity ? click.targetIdentity->exactWindow() : std::nullopt;
    const DesktopActionTargetReceipt& receipt = expected.selectedTargetReceipt();
    // The start identity is compared as well as the process identifier, because the system can
    // give an old identifier to a new process. Window, process and start identity must all match
    // the receipt taken before the click.
    if (!exactWindow || !receipt.windowID || exactWindow->identity().windowID != *receipt.windowID ||
        exactWindow->identity().ownerProcessIdentifier != receipt.processIdentifier ||
        exactWindow->identity().ownerProcessStartIdentity != receipt.processStartIdentity)
        return false;
    // Exactly one leaf must be reported: an empty list proves no press, and two leaves would mean
    // more than the expected item was touched.
    return click.selectedLeafEvidence && click.selectedLeafEvidence->size() == 1 &&
           click.selectedLeafEvidence->front().hasSameResolvedLeaf(expected);
}

// The settle delay as a duration: a value past the signed range waits for ever, never wrapped.
std::chrono::nanoseconds menuBarSettleDelay(std::uint64_t nanoseconds) {
    // For example, 10,000,000,000,000,000,000 is above the signed 64-bit limit of about 9.22e18,
    // so narrow gives no value and the longest duration is used. A plain cast would turn it
    // negative and end the wait at once.
    return std::chrono::nanoseconds(
        platform::narrow<std::int64_t>(nanoseconds).value_or(std::chrono::nanoseconds::max().count()));
}

// This is the only kind of error that lets the resolver go on to click. An error of another type
// gives a null pointer here and counts as false, so a refusal does not lead to a click.
bool isObservationTargetNotFound(const std::exception_ptr& error) {
    const auto* observation = platform::errorAs<DesktopObservationError>(error);
    return observation != nullptr && observation->is<DesktopObservationError::TargetNotFound>();
}

} // namespace

// Works in the screen space where y grows upward, so the bar is the strip that ends at maxY. With
// a frame from y 0 to 900 and a bar height of 24, the result starts at y 876 and is 24 high.
// Callers must flip it before using it as global display bounds.
platform::Rect ObservationTargetResolver::menuBarBounds(const ScreenInfo& for_) {
    const double height = ObservationMenuBarPopoverResolver::menuBarHeight(for_);
    return {for_.frame.minX(), for_.frame.maxY() - height, for_.frame.size.width, height};
}

ResolvedObservationTarget ObservationTargetResolver::resolveMenuBar() {
    // A missing screen service and a service without a primary screen end in the same not-found
    // error.
    const std::optional<ScreenInfo> primary = screens_ ? screens_->primaryScreen() : std::nullopt;
    if (!primary)
        throw DesktopObservationError::targetNotFound("primary menu bar screen");
    // The primary screen's own frame is the one the two spaces are flipped against.
    const platform::Rect bounds =
        GlobalScreenCoordinateGeometry::globalDisplayRect(menuBarBounds(*primary), primary->frame);
    return ResolvedObservationTarget(ResolvedObservationKind::menubar(), std::nullopt, std::nullopt, bounds,
                                     std::nullopt, primary->scaleFactor);
}

UIAutomationActionResult<ResolvedObservationTarget>
ObservationTargetResolver::resolveMenuBarPopoverActionResult(
    const std::vector<std::string>& hints, const std::optional<MenuBarPopoverOpenOptions>& openIfNeeded) {
    // The first look, the click, the settle delay and the second look all run inside this one
    // main-actor call.
    return platform::MainActor::run([&] {
        // Holds the first look's error so that the choice to click is made after the handler has
        // ended, and so that the error can be rethrown with its own type when no click is allowed.
        std::exception_ptr failure;
        try {
            return UIAutomationActionResult<ResolvedObservationTarget>(resolveOpenMenuBarPopover(hints),
                                                                       std::nullopt);
        } catch (...) {
            failure = std::current_exception();
        }
        // Both conditions are needed: without open options the call only observes, and an error
        // other than not-found could mean that a popover is there but cannot be identified, which
        // a click would not solve.
        if (!openIfNeeded || !isObservationTargetNotFound(failure))
            std::rethrow_exception(failure);
        return openAndResolveMenuBarPopover(hints, *openIfNeeded);
    });
}

ResolvedObservationTarget
ObservationTargetResolver::resolveOpenMenuBarPopover(const std::vector<std::string>& hints) {
    const std::vector<ScreenInfo> screens = screens_ ? screens_->listScreens() : std::vector<ScreenInfo>{};
    // Not-found errors in this function permit the opening click when the caller supplied options,
    // while the refusal further down does not.
    if (screens.empty())
        throw DesktopObservationError::targetNotFound("menu bar popover screens");
    const auto candidates =
        ObservationMenuBarWindowCatalog::currentPopoverSnapshot(screens, std::nullopt, false).candidates;
    const std::optional<ObservationMenuBarPopoverCandidate> selected =
        ObservationMenuBarPopoverResolver::selectCandidate(
            candidates, ObservationMenuBarPopoverResolver::normalizedHints(hints));
    if (!selected)
        throw DesktopObservationError::targetNotFound("menu bar popover");
    const std::optional<ExactWindowObservationMetadata> metadata =
        exactWindowMetadataProvider_->metadata(selected->windowID);
    // The candidate and the metadata come from two separate reads, so process and bounds must
    // agree. If the window moved, closed or changed owner in between, pairing the two would attach
    // one process's start identity to another's window.
    if (!metadata || metadata->ownerProcessIdentifier != selected->ownerPID ||
        metadata->bounds != selected->bounds)
        throw menuBarPopoverRefusal(
            MenuBarClickOutcome::RefusalReason::targetUnavailable,
            "The open menu-bar popover has no stable owner generation.",
            "Refresh the menu-bar target before retrying; Tovik refused to click it.");

    ApplicationIdentity app;
    app.processIdentifier = selected->ownerPID;
    app.processStartIdentity = metadata->ownerProcessStartIdentity;
    // The name falls back from the window's owner name to the metadata's application name, and
    // then to "Unknown".
    app.name = selected->ownerName.value_or(metadata->applicationName.value_or("Unknown"));
    const std::string title = selected->title.value_or("");
    // Ties the window to its process, that process's start identity and the bounds just checked.
    // It relies on the comparison above, as the parts come from both reads.
    const WindowMutationIdentity mutationIdentity{selected->windowID, selected->ownerPID,
                                                  metadata->ownerProcessStartIdentity, selected->bounds,
                                                  std::nullopt};
    WindowContext context(app.name, std::nullopt, std::nullopt, std::nullopt, selected->ownerPID,
                          std::nullopt, title, std::int64_t{selected->windowID}, selected->bounds,
                          mutationIdentity, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                          std::nullopt);
    return ResolvedObservationTarget(ResolvedObservationKind::menubarPopover(), std::move(app),
                                     WindowIdentity{selected->windowID, title, selected->bounds, 0},
                                     selected->bounds, std::move(context));
}

// Picks the first entry that still has text after trimming, with the explicit click hint ahead of
// the search hints. A click hint of "  " with hints "" and " Wi-Fi " gives "Wi-Fi"; if all entries
// are blank the result is empty and the caller does not click.
std::optional<std::string>
ObservationTargetResolver::menuBarPopoverClickHint(const std::vector<std::string>& from,
                                                   const MenuBarPopoverOpenOptions& options) {
    std::vector<std::string> entries;
    if (options.clickHint)
        entries.push_back(*options.clickHint);
    entries.insert(entries.end(), from.begin(), from.end());
    for (const std::string& entry : entries) {
        std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(entry);
        if (!trimmed.empty())
            return trimmed;
    }
    return std::nullopt;
}

UIAutomationActionResult<ResolvedObservationTarget>
ObservationTargetResolver::openAndResolveMenuBarPopover(const std::vector<std::string>& hints,
                                                        const MenuBarPopoverOpenOptions& options) {
    // This check and the next two come before the click, so their errors can be raised without
    // click evidence.
    if (!menu_)
        throw DesktopObservationError::targetNotFound("menu bar popover menu service");
    const std::optional<std::string> clickHint = menuBarPopoverClickHint(hints, options);
    if (!clickHint)
        throw DesktopObservationError::targetNotFound("menu bar popover click hint");
    // Exact-leaf clicking is an optional ability of the menu service, found by a cast. A service
    // without it is refused, not clicked by some other route that might bring the item to the
    // foreground.
    auto* exactLeaf = dynamic_cast<MenuServiceExactLeafActionResultProviding*>(menu_.get());
    if (exactLeaf == nullptr)
        throw menuBarPopoverRefusal(
            MenuBarClickOutcome::RefusalReason::foregroundConsentRequired,
            "Background popover observation requires an exact window-routed menu-bar item.",
            "Update the runtime or explicitly authorize a separate foreground menu-bar interaction.");

    // Returns only a click that passed the background check, and throws otherwise. Everything
    // after this line runs with the click already sent, so an error must not leave here without
    // that fact.
    const MenuBarClick click = backgroundMenuBarClick(*clickHint, *menu_, *exactLeaf);
    // Recorded before anything can fail, so that a failing observation still reports the click.
    DesktopObservationActionProgressContext::record(click);
    // A delay of zero skips the sleep altogether.
    if (options.settleDelayNanoseconds != 0) {
        try {
            platform::taskSleep(menuBarSettleDelay(options.settleDelayNanoseconds));
        } catch (...) {
            // An error thrown by the sleep becomes the cause of a failure that carries the click;
            // rethrown bare, it would hide that an item was pressed.
            throw failureAfterMenuBarClick(std::current_exception(), click);
        }
    }
    // Returned only with an exact-window identity (validated above).
    const DesktopTargetIdentity& clicked = *click.targetIdentity;
    try {
        // The search uses the caller's hints again, not the click hint. The identity attached to
        // the result is that of the clicked menu-bar item, while the bounds and window are those
        // of the popover.
        return UIAutomationActionResult<ResolvedObservationTarget>(
            withMutationTargetIdentity(resolveOpenMenuBarPopover(hints), clicked), click.outcome,
            click.targetIdentity, click.selectedLeafEvidence);
    } catch (...) {
        // Whatever the second look reported, the click's own failure follows below.
    }
    // The fallback needs the option, a reported click location and a screen service. Without any
    // one of them the call ends in the failure at the bottom.
    if (options.useClickLocationAreaFallback && click.payload.location && screens_) {
        const std::vector<ScreenInfo> screens = screens_->listScreens();
        // Only the x coordinate of the click is used to place the area. An empty result, like a
        // disabled fallback, leads on to the final failure.
        if (const auto area =
                ObservationMenuBarPopoverOCRSelector::popoverAreaRect(click.payload.location->x, screens)) {
            // The area is flipped against the primary screen's frame, whichever screen holds it,
            // because that frame anchors the global display space.
            const platform::Rect bounds = GlobalScreenCoordinateGeometry::globalDisplayRect(
                *area, ObservationMenuBarPopoverResolver::primaryScreenFrame(screens));
            ApplicationIdentity app;
            // No window was matched, so the target has no owner to name: the window and mutation
            // identity stay empty, and the click hint serves as both app name and title.
            app.processIdentifier = -1;
            app.name = *clickHint;
            WindowContext context(*clickHint, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, *clickHint, std::nullopt, bounds, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
            const ResolvedObservationTarget target(ResolvedObservationKind::menubarPopover(), std::move(app),
                                                   std::nullopt, bounds, std::move(context));
            return UIAutomationActionResult<ResolvedObservationTarget>(
                withMutationTargetIdentity(target, clicked), click.outcome, click.targetIdentity,
                click.selectedLeafEvidence);
        }
    }
    // The cause given is always not-found, even if the second look failed for another reason, as
    // that error was dropped above.
    throw failureAfterMenuBarClick(
        std::make_exception_ptr(DesktopObservationError::targetNotFound("menu bar popover")), click);
}

UIAutomationActionResult<ClickResult>
ObservationTargetResolver::backgroundMenuBarClick(const std::string& itemName, MenuServiceProtocol& menu,
                                                  MenuServiceExactLeafActionResultProviding& exactLeaf) {
    const std::vector<MenuBarItemInfo> items = menu.listMenuBarItems(true);
    std::optional<DeterministicDesktopLeafSelector::Selection<MenuBarItemInfo>> selection;
    try {
        // The selector throws when the name does not lead to a single item, so the code below the
        // handler can rely on a selection being present.
        selection = MenuBarItemSelector::select(itemName, items);
    } catch (const DesktopLeafSelectionError& error) {
        // An ambiguous name is the request's fault and needs a more exact name, whereas other
        // selection errors mean that the item cannot be had at the moment.
        const auto reason = error.kind() == DesktopLeafSelectionError::Kind::ambiguous
                                ? MenuBarClickOutcome::RefusalReason::invalidRequest
                                : MenuBarClickOutcome::RefusalReason::targetUnavailable;
        throw menuBarPopoverRefusal(reason, error.localizedDescription(),
                                    "Use one exact current menu-bar item name.");
    }
    // Refers into the local selection, which has to stay alive and unchanged until the click has
    // been made.
    const MenuBarItemInfo& item = selection->candidate.value;
    // The window identifier is required before clicking because the later check compares against
    // it. Without it, even a correct click could not be verified.
    if (!item.selectionEvidence || !item.selectionEvidence->selectedTargetReceipt().windowID)
        throw menuBarPopoverRefusal(MenuBarClickOutcome::RefusalReason::foregroundConsentRequired,
                                    "The menu-bar item has no exact background window route.",
                                    "Use an explicitly authorized foreground menu-bar action instead.");
    // One piece of evidence serves twice: it tells the service which leaf to press, and it is the
    // yardstick for what the service reports back.
    const DesktopSelectedLeafEvidence expected =
        item.selectionEvidence->selecting(selection->normalizedSelector, selection->matchKind, 1, false);
    // Used only by services other than MenuService. It carries the name as given, while the
    // MenuService branch passes the item's index and the normalized selector.
    const MenuBarItemActionRequest request(itemName, expected);

    // The system's own service clicks inside the global lane the observation already holds.
    const MenuBarClick click =
        dynamic_cast<MenuService*>(&menu) != nullptr
            ? dynamic_cast<MenuService&>(menu).clickMenuBarItemActionResultWithOwnedLane(
                  item.index, expected, selection->normalizedSelector, selection->matchKind)
            : exactLeaf.clickMenuBarItemActionResult(request);
    // The click may already have landed, so missing proof is thrown as indeterminate and not as a
    // refusal, which would wrongly invite a plain retry.
    if (!isVerifiedBackgroundMenuBarClick(click, expected))
        throw indeterminateAfterMenuBarClick(
            click,
            "The background menu-bar click returned incomplete or foreground action "
            "evidence.",
            "Observe the menu bar before retrying and update the runtime host.", std::nullopt);
    return click;
}

// Builds a new target and leaves the given one unchanged. A property added to the target has to be
// copied here as well, or it is lost on results that follow a click.
ResolvedObservationTarget
ObservationTargetResolver::withMutationTargetIdentity(const ResolvedObservationTarget& target,
                                                      const DesktopTargetIdentity& identity) {
    return ResolvedObservationTarget(target.kind(), target.app(), target.window(), target.bounds(),
                                     target.detectionContext(), target.captureScaleHint(), std::nullopt,
                                     DesktopObservationMutationTargetIdentity::from(identity));
}

DesktopActionFailure
ObservationTargetResolver::failureAfterMenuBarClick(const std::exception_ptr& error,
                                                    const UIAutomationActionResult<ClickResult>& click) {
    static const std::string message =
        "Menu-bar popover resolution failed after its background click was dispatched.";
    static const std::string hint = "Observe the menu bar before retrying this popover observation.";
    // The original error survives only as this text; its type is replaced by the action failure
    // that callers receive.
    const std::string cause = platform::localizedDescriptionOf(error);
    if (click.outcome) {
        // The failure is built from the click's own outcome when make accepts it, which keeps what
        // is known about the dispatch. An empty result falls through to the indeterminate form
        // below.
        if (auto failure = DesktopActionFailure::make(*click.outcome, message, hint, cause, std::nullopt,
                                                      click.actionTargetReceipt(), click.selectedLeafEvidence,
                                                      std::nullopt))
            return std::move(*failure);
    }
    // Reached when the click has no outcome or none that make could turn into a failure. The
    // target receipt and leaf evidence are kept on this path too.
    return indeterminateAfterMenuBarClick(click, message, hint, cause);
}

} // namespace tovik::automation
