/*
 * Works out from a request which menu bar or Dock items its action had to select, and checks the
 * receipt's evidence against that list. validateSelectedLeafEvidence drives the flow: it rules out
 * undispatched failures, builds the expectations, shortens them for partial failures, compares
 * evidence by position and finally ties the leaves to the receipt's target. The order matters,
 * because the target check relies on evidence already known to be present and non-empty.
 */
#include <algorithm>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReading/DeterministicDesktopLeafSelector.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"

namespace tovik::bridge::TovikBridgeOperationReceiptSemantics {

namespace {

using LeafKind = DesktopSelectedLeafEvidence::Kind;
using automation::DeterministicDesktopLeafSelector::normalized;

using detail::mismatch;

// Builds an expectation without an index or resolved leaf. The selector is normalized, so a
// request for "  Safari " expects "safari".
ExpectedSelectedLeaf byName(LeafKind kind, const std::string& name) {
    return ExpectedSelectedLeaf{kind, normalized(name), std::nullopt, std::nullopt, false};
}

// nullopt means the request calls for no leaf evidence. An empty list is different: evidence is
// still demanded, yet none can match, so validation fails.
std::optional<std::vector<ExpectedSelectedLeaf>> expectations(const TovikBridgeRequest& carriage,
                                                              const TovikBridgeOperationReceiptPayload& receipt) {
    // The carriage may wrap the real operation, so the cases below test the unwrapped request.
    const TovikBridgeRequest& request = carriage.unwrappedOperationRequest();
    if (const auto* extra = request.as<TovikBridgeRequest::ClickMenuExtra>())
        return std::vector{byName(LeafKind::menuBarItem, extra->value.name)};
    if (const auto* named = request.as<TovikBridgeRequest::ClickMenuBarItemNamed>()) {
        return std::vector{ExpectedSelectedLeaf{LeafKind::menuBarItem, normalized(named->value.name), std::nullopt,
                                                named->value.expectedLeafEvidence, true}};
    }
    if (const auto* indexed = request.as<TovikBridgeRequest::ClickMenuBarItemIndex>()) {
        // The index serves twice: index 3 expects the selector text "3" and also a selected index
        // of 3.
        return std::vector{ExpectedSelectedLeaf{LeafKind::menuBarItem, platform::text::describe(indexed->value.index),
                                                indexed->value.index, indexed->value.expectedLeafEvidence, true}};
    }
    if (const auto* launch = request.as<TovikBridgeRequest::LaunchDockItem>())
        return std::vector{byName(LeafKind::dockItem, launch->value.appName)};
    if (const auto* rightClick = request.as<TovikBridgeRequest::RightClickDockItem>()) {
        std::vector expected{byName(LeafKind::dockItem, rightClick->value.appName)};
        // The Dock item goes first because evidence is compared by position and a partial failure
        // keeps only the front of the list.
        if (rightClick->value.menuItem) expected.push_back(byName(LeafKind::dockContextMenuItem, *rightClick->value.menuItem));
        return expected;
    }
    if (const auto* observation = request.as<TovikBridgeRequest::DesktopObservation>())
        return desktopObservationSelectedLeafExpectation(observation->value, receipt.outcome());
    return std::nullopt;
}

// Requires canonical evidence with exactly one winner and no tie, so an ambiguous selection fails
// even when its name fits.
bool nameAndKindMatch(const DesktopSelectedLeafEvidence& evidence, const ExpectedSelectedLeaf& expected) {
    if (!evidence.isCanonical() || evidence.kind() != expected.kind ||
        evidence.normalizedSelector() != expected.selector || evidence.winningCandidateCount() != 1 ||
        evidence.hasWinningTie())
        return false;
    // A name expectation refuses evidence matched by index but accepts other match kinds; an index
    // expectation needs the index kind and the same number.
    if (!expected.index) return evidence.matchKind() != DesktopSelectedLeafEvidence::MatchKind::index;
    return evidence.matchKind() == DesktopSelectedLeafEvidence::MatchKind::index &&
           evidence.selectedIndex() == *expected.index;
}

} // namespace

std::optional<std::vector<ExpectedSelectedLeaf>>
desktopObservationSelectedLeafExpectation(const automation::DesktopObservationRequest& request,
                                          const std::optional<DesktopActionOutcome::Projection>& outcome) {
    const auto* popover = request.target.as<automation::DesktopObservationTargetRequest::MenubarPopover>();
    // A leaf is expected only if opening the popover was requested and the outcome shows
    // background, window-targeted delivery; otherwise the answer is nullopt.
    if (!popover || !popover->openIfNeeded || !outcome) return std::nullopt;
    if (outcome->deliveryMechanism() != DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents ||
        outcome->deliveryMode() != DesktopActionOutcome::Delivery::Mode::background)
        return std::nullopt;
    std::vector<std::string> candidates;
    // The click hint goes ahead of the general hints, so it wins whenever it is not blank.
    if (popover->openIfNeeded->clickHint) candidates.push_back(*popover->openIfNeeded->clickHint);
    candidates.insert(candidates.end(), popover->hints.begin(), popover->hints.end());
    for (const auto& candidate : candidates) {
        const std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(candidate);
        if (!trimmed.empty()) return std::vector{byName(LeafKind::menuBarItem, trimmed)};
    }
    // The popover was opened but no usable hint names its item, so the list is empty rather than
    // absent.
    return std::vector<ExpectedSelectedLeaf>{};
}

// Matches evidence by name and kind, then against the leaf the request had already resolved, where
// one is required.
bool selectedLeaf(const DesktopSelectedLeafEvidence& evidence, const ExpectedSelectedLeaf& expected) {
    if (!nameAndKindMatch(evidence, expected)) return false;
    // An expectation that needs no resolved leaf must not hold one either.
    if (!expected.requiresResolvedLeaf) return !expected.resolvedLeaf.has_value();
    // The request's own leaf must meet the same expectation before it is compared, so a leaf
    // resolved for another name cannot vouch for the evidence.
    return expected.resolvedLeaf && nameAndKindMatch(*expected.resolvedLeaf, expected) &&
           expected.resolvedLeaf->hasSameResolvedLeaf(evidence);
}

void validateSelectedLeafTarget(const std::vector<DesktopSelectedLeafEvidence>& evidence,
                                const std::optional<TovikBridgeOperationTargetReceipt>& receiptTarget) {
    // Only process and window targets supply an owner. A missing target or any other kind leaves
    // it empty and is rejected.
    std::optional<automation::ApplicationProcessIdentity> owner;
    std::optional<std::int64_t> windowID;
    if (receiptTarget) {
        if (const auto* process = receiptTarget->as<TovikBridgeOperationTargetReceipt::Process>()) {
            owner = process->identity;
        } else if (const auto* window = receiptTarget->as<TovikBridgeOperationTargetReceipt::Window>()) {
            owner = window->identity.processIdentity();
            windowID = window->identity.windowID;
        }
    }
    if (!owner) mismatch("selected-leaf target attribution");
    for (const auto& item : evidence) {
        const auto& leaf = item.selectedTargetReceipt();
        // The start identity is compared as well because the system can reuse a process
        // identifier.
        if (leaf.processIdentifier != owner->processIdentifier ||
            leaf.processStartIdentity != owner->processStartIdentity)
            mismatch("selected-leaf target identity");
    }
    // For a window target only the first leaf's window is compared; later leaves are held to the
    // process alone. A first leaf without a window fails.
    if (windowID && (evidence.empty() || evidence.front().selectedTargetReceipt().windowID != windowID))
        mismatch("selected-leaf target identity");
}

void validateSelectedLeafEvidence(const TovikBridgeOperationReceiptPayload& receipt, const TovikBridgeRequest& request,
                                  const TovikBridgeResponse& response) {
    const auto* error = response.as<TovikBridgeResponse::Error>();
    // An error with no outcome, or with dispatch state None, selected nothing that counts, so
    // evidence is forbidden whatever the request was.
    if (error && (!error->value.actionOutcome() ||
                  error->value.actionOutcome()->dispatchState().is<DesktopActionOutcome::DispatchState::None>())) {
        if (receipt.selectedLeafEvidence()) mismatch("no-dispatch failure selected-leaf evidence");
        return;
    }
    auto expected = expectations(request, receipt);
    if (!expected) {
        if (receipt.selectedLeafEvidence()) mismatch("unexpected selected-leaf evidence");
        return;
    }
    if (error) {
        const auto& outcome = receipt.outcome();
        // The count is read from the receipt's outcome, not the error's, and a failure without one
        // cannot be checked.
        const auto count = outcome ? outcome->dispatchedUnitCount() : std::nullopt;
        if (!count) mismatch("failed selected-leaf dispatch count");
        // A failure proves only the selections it reached. A right-click with a menu item expects
        // two leaves: one dispatched unit keeps the first, and five units still keep two, so
        // resize never grows the list.
        const auto reached = std::min<std::int64_t>(count->rawValue(), static_cast<std::int64_t>(expected->size()));
        expected->resize(static_cast<std::size_t>(reached));
    }
    const auto& evidence = receipt.selectedLeafEvidence();
    if (!evidence || evidence->empty() || evidence->size() != expected->size())
        mismatch("selected-leaf evidence carriage");
    // The failure envelope must repeat the receipt's evidence exactly.
    if (error && error->value.actionSelectedLeafEvidence() != evidence)
        mismatch("failure selected-leaf response carriage");
    for (std::size_t i = 0; i < evidence->size(); ++i) {
        if (!selectedLeaf((*evidence)[i], (*expected)[i])) mismatch("selected-leaf request binding");
    }
    validateSelectedLeafTarget(*evidence, receipt.target());
}

} // namespace tovik::bridge::TovikBridgeOperationReceiptSemantics
