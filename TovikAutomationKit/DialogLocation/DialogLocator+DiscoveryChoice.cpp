/*
 * Turns a discovery scan into one prepared button press, or refuses. A press is prepared only when
 * the scan has no issues and holds a single dialog with a target, and that dialog's tree is
 * readable with a single matching button. The button search reports doubt through its readable
 * flag, and the caller turns that flag into a refusal that describes the whole scan.
 */
#include <chrono>
#include <vector>

#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"

namespace tovik::automation {

DialogLocator::DiscoveryTree
DialogLocator::discoveredMatchingButtons(const ulmark::Element& in,
                                         const DialogActionPreparationRequest& request) const {
    const DialogDiscoveryReaders& readers = *discoveryReaders_;
    const std::int32_t owner = readers.ownerPID(in).value_or(0);
    // The deadline is one second after the readers' own now(), so the limit follows that clock.
    const DiscoveryTree tree = discoveryTree(in, owner, readers.now() + std::chrono::seconds(1));
    DiscoveryTree matches{{}, tree.readable};
    for (const auto& element : tree.elements) {
        // The requested name plays no part in this check, so one button in doubt clears readable
        // even beside an exact match, and the click is refused.
        if (onReadLane(element, [element](const DialogLocator& service) {
                return element.role() == "AXButton" &&
                       (!element.isEnabled() || !service.discoveryReaders().supportsPress(element));
            }))
            matches.readable = false;
        if (discoveredButtonMatches(element, request))
            matches.elements.push_back(element);
    }
    return matches;
}

DialogLocator::PreparedActionCandidate
DialogLocator::discoveredActionCandidate(const DialogActionPreparationRequest& for_) const {
    const DiscoveryScan scan = discoverDialogCandidates();
    if (!scan.issues.empty() || scan.candidates.size() != 1 || !scan.candidates.front().target)
        throw discoveryRefusal(scan, "Automatic dialog discovery is incomplete or ambiguous.");
    const DiscoveredCandidate& candidate = scan.candidates.front();
    const DiscoveryTree buttons = discoveredMatchingButtons(candidate.dialog, for_);
    if (!buttons.readable || buttons.elements.size() != 1)
        throw discoveryRefusal(scan, "Automatic click requires one exact enabled AXPress button.");
    const TargetedDialogCandidate& target = *candidate.target;
    ResolvedDialogTargetEvidence evidence = resolvedTargetWithUniqueWindowProof(target, {target});
    const ulmark::Element& button = buttons.elements.front();
    // Both counts are 1 by now, since the checks above throw for anything else; the name is read
    // afresh from the chosen button.
    DialogDiscoverySelectionProof proof{
        scan.scannedOwners, true, static_cast<std::int64_t>(scan.candidates.size()),
        static_cast<std::int64_t>(buttons.elements.size()), discoveredButtonName(button)};
    return PreparedActionCandidate{target.target, std::move(evidence), candidate.window, candidate.dialog,
                                   button,        std::move(proof)};
}

} // namespace tovik::automation
