/*
 * Presses and right-clicks Dock items, and picks entries from the context menu that a right-click
 * opens. An action starts from a target resolved earlier, resolves the item again by name, and
 * goes on only if both are the same leaf of the same Dock process. The last step before a press or
 * click is admission: the cancellation check, then the caller's gate. Failures are sorted by how
 * far the action got: refused before anything was sent, unknown once an event may have gone out,
 * or dispatched but unverified when the right-click went out and the menu choice did not.
 */
#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/Dock/DockService.hpp"
#include "TovikAutomationKit/InputDrivers/GlobalPointerHitProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using DockActionOutcome = DesktopActionOutcome;
using DockMenuCandidate = DeterministicDesktopLeafSelector::Candidate<DockLeafSnapshot>;

// Waited after a launch press, 200 ms, so that the Dock has begun to react before the call
// returns.
constexpr std::chrono::nanoseconds dockPressSettle{200'000'000};
constexpr std::chrono::microseconds dockRightClickPause{50'000};
// The wait before a menu is first looked for, 300 ms. It is kept as a plain count because
// findContextMenuItem takes its delay as a number, where 0 means no wait.
constexpr std::uint64_t dockMenuOpenDelayNanoseconds = 300'000'000;

// Builds a failure for the case in which no event of the current step has gone out. Once a
// right-click has been sent, rightClickDockItemImpl wraps such a refusal in one that says so.
DesktopActionFailure dockRefusal(DockActionOutcome::RefusalReason reason, std::string message,
                                 std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(DockActionOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::nullopt,
                                                    std::nullopt);
}

// Cancellation is honoured only here, before an event is sent.
void checkDockCancellation() {
    if (!platform::isCancelled())
        return;
    throw dockRefusal(DockActionOutcome::RefusalReason::requestCancelled,
                      "Dock action was cancelled before event submission.",
                      "Submit a new request only if the Dock action is still wanted.");
}

// An input goes out only while its caller still waits for it; one that stopped waiting has
// answered already, so this refusal is never seen.
void admitThroughDockGate(const std::shared_ptr<DockService::DispatchGate>& gate) {
    // A null gate admits everything; it stands for a caller that sets no limit on how long it
    // waits.
    if (gate && !gate->admit())
        throw dockRefusal(DockActionOutcome::RefusalReason::requestCancelled,
                          "Dock action was cancelled before event submission.",
                          "Submit a new request only if the Dock action is still wanted.");
}

// The cancellation check comes first, so a cancelled task never asks the gate to admit an input
// that will not be sent.
void admitDockInput(const std::shared_ptr<DockService::DispatchGate>& gate) {
    checkDockCancellation();
    admitThroughDockGate(gate);
}

// Everything sent from here acts in the foreground; only the mechanism differs between a press, a
// click and the two combined.
DockActionOutcome::Delivery dockDelivery(DockActionOutcome::Delivery::Mechanism mechanism) {
    return DockActionOutcome::Delivery{mechanism, DockActionOutcome::Delivery::Mode::foreground};
}

// Counts the inputs that went out or may have: 1 for a single press or right-click, 2 once a menu
// entry may have been pressed after the right-click.
std::optional<DockActionOutcome::DispatchUnitCount> dockUnits(std::int64_t count) {
    return DockActionOutcome::DispatchUnitCount::make(count);
}

} // namespace

// Presses without a gate, so only cancellation can hold the press back, and then waits for the
// settle time. The evidence returned is that of the item as it was resolved just before the press.
DesktopSelectedLeafEvidence DockService::launchFromDockImpl(const DockGenerationBoundElement& target,
                                                            const std::string& appName) const {
    const DesktopSelectedLeafEvidence evidence = pressDockItem(target, appName);
    // The press was made; a cancelled settle does not undo it.
    try {
        platform::taskSleep(dockPressSettle);
    } catch (const platform::CancellationError&) {
    }
    return evidence;
}

// Presses the item through accessibility, with no pointer involved, so the item may be covered by
// another window. The element pressed is the freshly resolved one, and it must match the target
// the caller resolved earlier.
DesktopSelectedLeafEvidence DockService::pressDockItem(const DockGenerationBoundElement& target,
                                                       const std::string& appName,
                                                       const std::shared_ptr<DispatchGate>& gate) const {
    const DockGenerationBoundElement refreshed = resolveDockElement(appName);
    validateDockLeafRefresh(target, refreshed, appName);
    // The identity is checked once more after the comparison, because the Dock can restart between
    // reading its tree and pressing; the element would then belong to a process that is gone.
    validateDockProcessIdentity(refreshed.identity);
    admitDockInput(gate);
    try {
        refreshed.element.performAction("AXPress");
    } catch (const DesktopActionFailure&) {
        // Such a failure already says what was dispatched, so it passes through unchanged.
        throw;
    } catch (...) {
        // Any other exception leaves open whether the press arrived. It is reported as unknown
        // with one unit, so that a caller looks at the Dock first and does not press twice.
        throw DesktopActionFailure::indeterminate(
            DockActionOutcome::Route::local,
            dockDelivery(DockActionOutcome::Delivery::Mechanism::accessibilityAction),
            DockActionOutcome::IndeterminateEvidence::completionUnknown, dockUnits(1),
            "Dock AXPress for '" + appName + "' returned without reliable dispatch evidence.",
            "Observe the Dock item and application before retrying.",
            platform::localizedDescriptionOf(std::current_exception()));
    }
    return refreshed.evidence;
}

// Right-clicks the item's centre with the real pointer and, if a menu item is named, presses that
// entry. The result holds the item's evidence alone, or the item's followed by the entry's.
// Without a menu item the menu is left open for the caller.
std::vector<DesktopSelectedLeafEvidence>
DockService::rightClickDockItemImpl(const DockGenerationBoundElement& target, const std::string& appName,
                                    const std::optional<std::string>& menuItem,
                                    const std::shared_ptr<DispatchGate>& gate) const {
    // A target without geometry fails here, before the Dock is searched again.
    if (!target.element.position() || !target.element.size())
        throw TovikError::operationError("Could not determine Dock item position for '" + appName + "'.");
    checkDockCancellation();
    const DockGenerationBoundElement refreshed = resolveDockElement(appName);
    validateDockLeafRefresh(target, refreshed, appName);
    const auto position = refreshed.element.position();
    const auto size = refreshed.element.size();
    if (target.identity != refreshed.identity) {
        throw dockRefusal(DockActionOutcome::RefusalReason::targetUnavailable,
                          "Dock changed process generation before dispatch",
                          "Resolve the current Dock generation before retrying.");
    }
    // Position and size are read live from the refreshed element, so they can be missing now even
    // though the target had them a moment ago.
    if (!position || !size) {
        throw dockRefusal(DockActionOutcome::RefusalReason::targetUnavailable,
                          "Dock item '" + appName + "' changed geometry before dispatch.",
                          "Resolve the current Dock item before retrying.");
    }
    validateDockProcessIdentity(target.identity);
    const platform::Rect itemFrame(*position, *size);
    // An item at x 100, y 900 that is 50 wide and 60 high is clicked at 125, 930.
    const platform::Point centre{itemFrame.midX(), itemFrame.midY()};
    // The right-click goes to whatever lies at the centre: a window over the Dock there would
    // take it and open a menu of its own.
    if (const auto covered = GlobalPointerHitProof{target.identity.processIdentifier,
                                                   refreshed.element.underlyingElement, std::nullopt}
                                 .coveredAt(centre))
        throw DesktopActionFailure::preDispatchRefusal(
            DockActionOutcome::Route::local, DockActionOutcome::RefusalReason::targetUnavailable,
            "Another window lies over Dock item '" + appName + "' where it would be right-clicked.",
            "Close or move what covers the Dock item, then retry.", *covered, std::nullopt);
    // Admission comes after the check for a covering window, so the gate is not asked on behalf of
    // a click that would be refused anyway.
    admitDockInput(gate);
    try {
        const GlobalPointerHitProof aim{target.identity.processIdentifier,
                                        refreshed.element.underlyingElement, std::nullopt};
        // The cover is tested again for each event the gate is asked about, at that event's own
        // location, since a window can move over the item after the check above.
        auto pointer = platform::cg::InputGate::desktop(
            [aim](const platform::cg::Event& next) { return aim.coveredAt(next.location()); });
        // Refused only when the click was stopped and no press had gone out. If a press was
        // already posted, the code carries on as after a full click, because calling it refused
        // would invite a second right-click.
        if (ulmark::Element::clickAt(centre, ulmark::MouseButton::right, 1, pointer) !=
                platform::cg::InputGate::Run::posted &&
            pointer.presses() == 0)
            throw DesktopActionFailure::preDispatchRefusal(
                DockActionOutcome::Route::local, DockActionOutcome::RefusalReason::targetUnavailable,
                "Another window lies over Dock item '" + appName + "' where it would be right-clicked.",
                "Close or move what covers the Dock item, then retry.", pointer.lost(), std::nullopt);
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        // Reached when the click threw something that does not describe its own dispatch, so one
        // unit may or may not have gone out.
        throw DesktopActionFailure::indeterminate(
            DockActionOutcome::Route::local,
            dockDelivery(DockActionOutcome::Delivery::Mechanism::globalEvents),
            DockActionOutcome::IndeterminateEvidence::completionUnknown, dockUnits(1),
            "Dock right-click for '" + appName + "' returned without reliable dispatch evidence.",
            "Observe the Dock item and open menu before retrying.",
            platform::localizedDescriptionOf(std::current_exception()));
    }
    platform::blockingPause(dockRightClickPause);
    if (!menuItem)
        return {refreshed.evidence};

    // The right-click is out: from here on every failure says so.
    DockContextMenuSelection chosen{refreshed.element, refreshed.evidence};
    // The entry is looked up twice, first after the opening delay and then at once. Both lookups
    // must give the same element and the same leaf, so an entry that moves or is replaced while
    // the menu is still filling is not pressed.
    try {
        const auto first =
            findContextMenuItem(*menuItem, refreshed.element, target.identity, dockMenuOpenDelayNanoseconds);
        auto second = findContextMenuItem(*menuItem, refreshed.element, target.identity, 0);
        if (!(first.element == second.element) || !first.evidence.hasSameResolvedLeaf(second.evidence)) {
            throw dockRefusal(DockActionOutcome::RefusalReason::targetUnavailable,
                              "Dock context-menu item '" + *menuItem + "' changed before selection.",
                              "Inspect or dismiss the open Dock menu before retrying.");
        }
        checkDockCancellation();
        validateDockProcessIdentity(target.identity);
        admitDockInput(gate);
        chosen = std::move(second);
    } catch (...) {
        // Catches everything thrown between the right-click and the press: a missing or ambiguous
        // entry, a changed Dock, a cancellation, a gate that no longer admits. Each becomes one
        // dispatched unit, with the first error's description kept as the cause.
        throw DesktopActionFailure::dispatchedUnverified(
            DockActionOutcome::Route::local,
            dockDelivery(DockActionOutcome::Delivery::Mechanism::globalEvents),
            DockActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, dockUnits(1),
            "The Dock context-menu right-click was dispatched, but '" + *menuItem + "' selection " +
                "was not submitted.",
            "Inspect or dismiss the open Dock menu before retrying the compound action.",
            platform::descriptionOf(std::current_exception()));
    }
    try {
        chosen.element.performAction("AXPress");
    } catch (...) {
        // Unlike the earlier presses, no failure passes through unchanged here. Even one that says
        // nothing was sent would hide the right-click that did go out, so two units are reported
        // along with the entry that was chosen.
        throw DesktopActionFailure::indeterminate(
            DockActionOutcome::Route::local, dockDelivery(DockActionOutcome::Delivery::Mechanism::composite),
            DockActionOutcome::IndeterminateEvidence::completionUnknown, dockUnits(2),
            "The Dock context-menu right-click was dispatched, and selecting '" + *menuItem + "' " +
                "may also have been dispatched.",
            "Observe the Dock and menu state before retrying; replaying may repeat either action.",
            platform::descriptionOf(std::current_exception()))
            .selectingLeaves(std::vector<DesktopSelectedLeafEvidence>{chosen.evidence});
    }
    return {refreshed.evidence, chosen.evidence};
}

// Finds the single open menu that belongs to the given Dock process and selects one of its
// entries. It only reads, and the caller does the pressing. No menu at all is reported as the
// entry not being found, and more than one is refused, since choosing the first would depend on
// the order of the tree.
DockContextMenuSelection DockService::findContextMenuItem(const std::string& selector,
                                                          const ulmark::Element& for_,
                                                          const ApplicationProcessIdentity& processIdentity,
                                                          std::uint64_t delayNanoseconds) const {
    if (delayNanoseconds != 0)
        platform::taskSleep(std::chrono::nanoseconds(static_cast<std::int64_t>(delayNanoseconds)));
    std::vector<ulmark::Element> menus;
    // An open menu may hang under the Dock item or under the system-wide element, so both are
    // searched.
    for (const auto& parent : {for_, ulmark::Element::systemWide()}) {
        for (const auto& child : parent.children(false).value_or(std::vector<ulmark::Element>{})) {
            // The process identifier keeps out menus that other applications have open at the same
            // time.
            if (child.role() != "AXMenu" || child.pid() != processIdentity.processIdentifier)
                continue;
            // A menu reachable from both parents is kept once; counted twice, it would trip the
            // refusal for multiple menus below.
            if (std::find(menus.begin(), menus.end(), child) == menus.end())
                menus.push_back(child);
        }
    }
    if (menus.empty())
        throw DockError::menuItemNotFound(selector);
    if (menus.size() > 1) {
        throw dockRefusal(DockActionOutcome::RefusalReason::targetUnavailable,
                          "Multiple Dock-owned context menus are open; refusing order-dependent selection.",
                          "Dismiss stale Dock menus and retry against one current context menu.");
    }
    std::vector<DockMenuCandidate> candidates;
    const auto entries = menus.front().children(false).value_or(std::vector<ulmark::Element>{});
    // The position counts skipped entries too. In a menu of a blank entry, Options and Quit,
    // Options keeps index 1 although it is the first candidate.
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const auto& entry = entries[position];
        if (entry.pid() != processIdentity.processIdentifier)
            continue;
        const auto title = entry.title();
        if (!title)
            continue;
        std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*title);
        const auto frame = entry.frame();
        // Entries with a blank title or no visible area, as separators tend to be, cannot be named
        // or pressed and are left out.
        if (trimmed.empty() || !frame || frame->isEmpty())
            continue;
        DockLeafSnapshot leaf{entry,
                              static_cast<std::int64_t>(position),
                              trimmed,
                              entry.identifier(),
                              entry.role().value_or("AXMenuItem"),
                              entry.subrole(),
                              *frame,
                              std::nullopt};
        // Describes the entry by the values read from it and leaves out the element itself.
        std::string identity = DeterministicDesktopLeafSelector::stableIdentity(
            {leaf.title, leaf.identifier, leaf.role, leaf.subrole,
             WindowManagementService::describeBounds(leaf.frame)});
        candidates.push_back(
            {std::move(leaf), static_cast<std::int64_t>(position), trimmed, {trimmed}, std::move(identity)});
    }
    std::optional<DeterministicDesktopLeafSelector::Selection<DockLeafSnapshot>> selection;
    try {
        selection = DeterministicDesktopLeafSelector::select(selector, candidates, true);
    } catch (const DesktopLeafSelectionError& error) {
        // A selector that matches nothing and one that gives an invalid index end the same way for
        // the caller. An ambiguous one is refused with the candidates' titles listed, so that the
        // caller can name one exactly.
        switch (error.kind()) {
        case DesktopLeafSelectionError::Kind::notFound:
        case DesktopLeafSelectionError::Kind::invalidIndex:
            throw DockError::menuItemNotFound(selector);
        case DesktopLeafSelectionError::Kind::ambiguous: {
            std::string names;
            for (const auto& name : error.candidates())
                names += (names.empty() ? "" : ", ") + name;
            throw dockRefusal(DockActionOutcome::RefusalReason::invalidRequest,
                              "Dock context-menu selector '" + selector + "' is ambiguous: " + names,
                              "Use the exact context-menu item title.");
        }
        }
        // Rethrows the selection error as it is for a kind that the switch does not name.
        throw;
    }
    // Refers into the selection, which stays alive until the result has been built.
    const DockLeafSnapshot& leaf = selection->candidate.value;
    DesktopSelectedLeafEvidence evidence(
        DesktopSelectedLeafEvidence::Kind::dockContextMenuItem, selection->normalizedSelector,
        selection->matchKind,
        DesktopActionTargetReceipt{processIdentity.processIdentifier, processIdentity.processStartIdentity,
                                   std::nullopt},
        leaf.index, leaf.title, leaf.identifier, leaf.role, leaf.subrole, leaf.frame,
        selection->candidateSetSHA256, selection->candidateCount, 1, false);
    return DockContextMenuSelection{leaf.element, std::move(evidence)};
}

// Picks an entry from a menu that is already open or just opening, without a right-click of its
// own. The Dock process is looked up here because the caller passes only an element, and a failure
// of the press reaches the caller unwrapped.
void DockService::clickContextMenuItem(const std::string& selector, const ulmark::Element& for_,
                                       const std::shared_ptr<DispatchGate>& gate) const {
    const auto dock = findDockRunningApplication();
    if (!dock)
        throw DockError::dockNotFound();
    const auto start = SystemIdentityResolver::processStartIdentity(dock->processIdentifier());
    // Without a start identity the process cannot be told from a later one that reuses its number,
    // so the Dock counts as not found.
    if (!start)
        throw DockError::dockNotFound();
    const auto selection =
        findContextMenuItem(selector, for_, ApplicationProcessIdentity{dock->processIdentifier(), *start},
                            dockMenuOpenDelayNanoseconds);
    admitThroughDockGate(gate);
    selection.element.performAction("AXPress");
}

} // namespace tovik::automation
