/*
 * Puts a discovery scan into words or a dialog list, matches its buttons by name, and re-checks
 * later whether a dialog is still there. Refusals share one hint built from the candidates and
 * issues of the scan. The presence checks ask the window server first and read the accessibility
 * tree only if the window is still listed. They answer absent only on proof, and report anything
 * they could not establish as unreadable.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"

namespace tovik::automation {

namespace {

// An owner with more windows than this is not searched in part: the answer is unreadable, so 16
// windows are searched and 17 are not.
constexpr std::size_t kPresenceWindowLimit = 16;
constexpr auto kPresenceWalkBudget = std::chrono::milliseconds(200);

// Yields, for example, "Report (com.example.report, PID 42), window 7: Save [enabled=true,
// AXPress=false]". Press support that is unknown also prints as false, and a candidate without a
// target has "unaddressable" in place of the window number.
std::string discoveredCandidateLine(const DialogLocator::DiscoveredCandidate& candidate) {
    std::string line = candidate.owner.name + " (" + candidate.owner.bundleIdentifier.value_or("unknown") +
                       ", PID " + std::to_string(candidate.owner.processIdentifier) + "), window " +
                       (candidate.target ? std::to_string(candidate.target->target.identity().windowID)
                                         : std::string("unaddressable")) +
                       ": ";
    bool first = true;
    for (const auto& button : candidate.elements.buttons) {
        line += (first ? "" : ", ") + button.title + " [enabled=" + (button.isEnabled ? "true" : "false") +
                ", AXPress=" + (button.supportsAXPress == true ? "true" : "false") + "]";
        first = false;
    }
    return line;
}

// No parts give an empty string, and a single part gets no separator.
std::string discoveryJoined(const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t index = 0; index < parts.size(); ++index)
        joined += (index == 0 ? "" : "; ") + parts[index];
    return joined;
}

} // namespace

// The first name that is neither missing nor empty wins, in the order title, label, description:
// an empty title with the label "Save" gives "Save". All three are read before the loop starts, in
// one trip off the main actor. An element with none of them gives an empty string.
std::string DialogLocator::discoveredButtonName(const ulmark::Element& element) {
    return DialogAXReadRunner::offMainActor(element.underlyingElement.pid(), [element] {
        for (auto name : {element.title(), element.label(), element.descriptionText()}) {
            if (name && !name->empty())
                return *std::move(name);
        }
        return std::string();
    });
}

// With no candidates and the issues "a" and "b", the hint reads "Candidates: none. a; b".
DesktopActionFailure DialogLocator::discoveryRefusal(const DiscoveryScan& scan, const std::string& message) {
    std::vector<std::string> lines;
    for (const auto& candidate : scan.candidates)
        lines.push_back(discoveredCandidateLine(candidate));
    const std::string hint = "Candidates: " + (lines.empty() ? std::string("none") : discoveryJoined(lines)) +
                             ". " + discoveryJoined(scan.issues);
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                    message, hint, std::nullopt, std::nullopt);
}

// State is checked before the name, so a disabled button, or one whose state or press support is
// unknown, never matches, even with equal words.
bool DialogLocator::discoveredButtonMatches(const ulmark::Element& element,
                                            const DialogActionPreparationRequest& request) const {
    if (!onReadLane(element, [element](const DialogLocator& service) {
            return element.role() == "AXButton" && element.isEnabled() == true &&
                   service.discoveryReaders().supportsPress(element) == true;
        }))
        return false;
    // Equality alone, literal but for the two typographic apostrophes, by the one chooser of
    // controls by their words.
    static const ControlWordsChooser chooser(
        {[](std::string_view text) { return DialogDiscoverySelectionProof::canonicalButtonName(text); }},
        std::nullopt);
    return chooser.names(request.buttonText().value_or(""), discoveredButtonName(element));
}

// With several candidates the first one's contents are listed but its resolved target is withheld,
// so the result does not single out a window while the choice is open. The inventory of the whole
// scan goes along in either case.
DialogElements DialogLocator::discoveredDialogList(const DiscoveryScan& scan) const {
    if (scan.candidates.empty())
        throw discoveryRefusal(scan, "No active dialog found in incomplete discovery.");
    const DiscoveredCandidate& first = scan.candidates.front();
    const auto& elements = first.elements;
    return DialogElements(elements.dialogInfo, elements.buttons, elements.textFields, elements.staticTexts,
                          elements.otherElements,
                          scan.candidates.size() == 1 ? elements.resolvedTarget : std::nullopt,
                          platform::Box<DialogDiscoveryInventory>(scan.inventory()));
}

DialogLocator::DialogPresence
DialogLocator::discoveredDialogPresence(const DialogPreparedActionStore::Entry& entry) const {
    const DialogDiscoveryReaders& readers = *discoveryReaders_;
    const WindowMutationIdentity& pinned = entry.receipt.target.identity();
    // Anything but present is final here; present only means the window is listed, and the dialog
    // inside it still has to be found.
    if (const DialogPresence presence = readers.windowPresence(pinned); presence != DialogPresence::present)
        return presence;
    // A process id can be used again, so the start identity must match as well before this owner
    // counts as the pinned one.
    const auto application = readers.currentApplication(pinned.ownerProcessIdentifier);
    if (!application || application->processIdentifier != pinned.ownerProcessIdentifier ||
        application->processStartIdentity != pinned.ownerProcessStartIdentity)
        return DialogPresence::unreadable;
    const auto windows = readers.windows(pinned.ownerProcessIdentifier);
    if (!windows.readable || windows.elements.size() > kPresenceWindowLimit)
        return DialogPresence::unreadable;
    const auto window = std::find(windows.elements.begin(), windows.elements.end(), entry.window);
    if (window == windows.elements.end())
        return DialogPresence::unreadable;
    const auto receipt = readers.windowReceipt(*window, *application, 0);
    // Window id, owner, process start and both sets of bounds must equal those pinned at
    // preparation. A window that only moved is therefore unreadable, not absent.
    if (!receipt || !receipt->mutationIdentity || receipt->mutationIdentity->windowID != pinned.windowID ||
        receipt->mutationIdentity->ownerProcessIdentifier != pinned.ownerProcessIdentifier ||
        receipt->mutationIdentity->ownerProcessStartIdentity != pinned.ownerProcessStartIdentity ||
        !platform::exactlyEqualBounds(receipt->mutationIdentity->capturedBounds, pinned.capturedBounds) ||
        !(receipt->bounds == entry.receipt.target.bounds()))
        return DialogPresence::unreadable;
    const DiscoveryTree tree =
        discoveryTree(*window, pinned.ownerProcessIdentifier, readers.now() + kPresenceWalkBudget);
    // Finding the dialog settles the matter even if other parts of the tree failed to read; only a
    // miss depends on the tree being complete.
    if (std::find(tree.elements.begin(), tree.elements.end(), entry.dialog) != tree.elements.end())
        return DialogPresence::present;
    return tree.readable ? DialogPresence::absent : DialogPresence::unreadable;
}

DialogLocator::DialogPresence
DialogLocator::exactWindowElementPresence(const WindowMutationIdentity& window,
                                          const ulmark::Element& element) const {
    // The accessibility lookup is reached only for a window still listed, so failing to find it
    // there is doubt, not proof that the element is gone.
    if (const DialogPresence listed = discoveryReaders_->windowPresence(window);
        listed != DialogPresence::present)
        return listed;
    const auto found = exactAccessibilityWindow(static_cast<std::uint32_t>(window.windowID));
    return found ? rawElementPresence(element, *found) : DialogPresence::unreadable;
}

} // namespace tovik::automation
