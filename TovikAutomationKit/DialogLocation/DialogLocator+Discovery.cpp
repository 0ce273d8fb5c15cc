/*
 * Finds open dialogs by walking the accessibility trees of focused processes and system alert
 * hosts, within fixed limits on time, owners, windows and elements. discoverDialogCandidates
 * drives the scan: it picks owners, walks each window with discoveryTree, walks the dialogs found
 * there again for their controls, and then turns those nodes into buttons, fields and texts. Tree
 * and control reads are passed to a read lane, where the methods ending in Here do the work. Gaps
 * do not fail the scan; they are collected as issues next to whatever was found, and inventory
 * reports the result as complete only when there are none.
 */
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogStaticText.hpp"
#include "TovikAutomationKit/DialogLocation/DialogSystemAlertHosts.hpp"

namespace tovik::automation {

namespace {

// One budget for the whole scan, not per owner or window: the deadline is computed once and handed
// down to the tree walks.
constexpr auto kDiscoveryScanBudget = std::chrono::seconds(3);
constexpr std::size_t kDiscoveryOwnerLimit = 8;
constexpr std::size_t kDiscoveryWindowLimit = 16;
constexpr std::size_t kDiscoveryElementLimit = 256;
// The root has depth 0, so elements at depth 16 are still read and one at depth 17 ends the walk.
constexpr std::int64_t kDiscoveryDepthLimit = 16;
constexpr std::size_t kDiscoveryChildLimit = 256;
constexpr float kDiscoveryMessagingTimeout = 0.05F;

// Only the role and subrole decide here, so a window that merely has a dialog-like title does not
// count.
bool discoveryHasDialogRole(const ulmark::Element& element) {
    return DialogAXReadRunner::offMainActor(element.underlyingElement.pid(), [element] {
        const DialogElementEvidence evidence = DialogElementClassifier::evidence(element);
        return DialogElementClassifier::hasIntrinsicDialogRole(evidence.role, evidence.subrole);
    });
}

std::string discoveryOwnerLabel(const ServiceApplicationInfo& owner) {
    return owner.name + " PID " + std::to_string(owner.processIdentifier);
}

// The owners in catalog order: focused processes and system alert hosts.
std::vector<ServiceApplicationInfo> discoveryOwners(const std::vector<ServiceApplicationInfo>& catalog,
                                                    const std::set<std::int32_t>& focused) {
    // The catalog may list a process more than once; duplicates stay in this list and are skipped
    // later by the scan.
    std::vector<ServiceApplicationInfo> owners;
    for (const auto& application : catalog) {
        if (focused.count(application.processIdentifier) != 0 ||
            DialogSystemAlertHosts::contains(application))
            owners.push_back(application);
    }
    return owners;
}

// Takes the owners by value because it sorts them. Ordering by pid makes two catalogs equal when
// only their order differs: pids 40, 12 and pids 12, 40 give the same list. An owner without an
// identity still adds an empty entry, so its arrival or departure shows up in the comparison.
std::vector<std::optional<ApplicationProcessIdentity>>
discoveryGenerations(std::vector<ServiceApplicationInfo> owners) {
    std::stable_sort(owners.begin(), owners.end(),
                     [](const auto& a, const auto& b) { return a.processIdentifier < b.processIdentifier; });
    std::vector<std::optional<ApplicationProcessIdentity>> generations;
    for (const auto& owner : owners)
        generations.push_back(owner.processIdentity());
    return generations;
}

// A pid alone is not enough, since the system can reuse it for a new process; the start identity
// and the bundle and executable details must match too. A process that can no longer be found
// counts as changed.
bool discoveryOwnerUnchanged(const ServiceApplicationInfo& owner,
                             const std::optional<ServiceApplicationInfo>& now) {
    return now && now->processStartIdentity == owner.processStartIdentity &&
           now->processIdentifier == owner.processIdentifier &&
           now->bundleIdentifier == owner.bundleIdentifier && now->executablePath == owner.executablePath &&
           now->bundlePath == owner.bundlePath;
}

std::optional<std::string> discoveryStringValue(const ulmark::Element& element, const char* name) {
    return element.attribute(ulmark::Attribute<std::string>(name));
}

} // namespace

DialogDiscoveryInventory DialogLocator::DiscoveryScan::inventory() const {
    DialogDiscoveryInventory result;
    for (const auto& candidate : candidates)
        result.dialogs.emplace_back(candidate.owner, candidate.elements, candidate.source);
    // Dialogs are returned even when the scan has issues, so callers must look at isComplete
    // before treating an empty or short list as the full answer.
    result.isComplete = issues.empty();
    result.issues = issues;
    return result;
}

DialogLocator::DiscoveryScan DialogLocator::discoverDialogCandidates() const {
    const DialogDiscoveryReaders& readers = *discoveryReaders_;
    // Taken before the first read, so fetching the focused owners and the catalog also uses up the
    // budget.
    const auto deadline = readers.now() + kDiscoveryScanBudget;
    const std::set<std::int32_t> focused = readers.focusedOwners();
    const std::vector<ServiceApplicationInfo> owners = discoveryOwners(readers.applications(), focused);
    DiscoveryScan scan;
    // A focused process absent from the catalog cannot be scanned, so its dialogs would be missed
    // silently without this issue. Pids of zero or below are ignored, and one issue is enough
    // however many owners are missing.
    for (const std::int32_t pid : focused) {
        if (pid > 0 && std::none_of(owners.begin(), owners.end(),
                                    [pid](const auto& owner) { return owner.processIdentifier == pid; })) {
            scan.issues.emplace_back("Focused owner is missing from the process catalog");
            break;
        }
    }
    if (owners.size() > kDiscoveryOwnerLimit)
        scan.issues.emplace_back("Owner limit exceeded");
    std::set<std::int32_t> seenOwners;
    for (std::size_t index = 0; index < std::min(owners.size(), kDiscoveryOwnerLimit); ++index) {
        const ServiceApplicationInfo& owner = owners[index];
        if (!seenOwners.insert(owner.processIdentifier).second)
            continue;
        platform::checkCancellation();
        if (!(readers.now() < deadline)) {
            scan.issues.emplace_back("Discovery deadline exceeded");
            break;
        }
        // Without an identity there is nothing to compare a window receipt against, so the owner
        // is skipped rather than scanned.
        const auto generation = owner.processIdentity();
        if (!generation) {
            scan.issues.push_back(discoveryOwnerLabel(owner) + ": missing process generation");
            continue;
        }
        // Recorded before the windows are read, so an owner whose window list proves unreadable is
        // still listed as scanned.
        scan.scannedOwners.push_back(*generation);
        const std::string source =
            DialogSystemAlertHosts::contains(owner) ? "system_alert_host" : "focused_owner";
        const auto windows = readers.windows(owner.processIdentifier);
        // The issue does not stop the scan: with 20 windows the first 16 are still examined, and
        // so are any elements that came with an unreadable list.
        if (!windows.readable || windows.elements.size() > kDiscoveryWindowLimit)
            scan.issues.push_back(discoveryOwnerLabel(owner) + ": incomplete AXWindows");
        std::unordered_set<ulmark::Element> seenWindows;
        for (std::size_t position = 0; position < std::min(windows.elements.size(), kDiscoveryWindowLimit);
             ++position) {
            const ulmark::Element& window = windows.elements[position];
            if (!seenWindows.insert(window).second)
                continue;
            const DiscoveryTree tree = discoveryTree(window, owner.processIdentifier, deadline);
            if (!tree.readable)
                scan.issues.push_back(discoveryOwnerLabel(owner) + ": incomplete dialog hierarchy");
            std::vector<ulmark::Element> dialogs;
            for (const auto& node : tree.elements) {
                if (discoveryHasDialogRole(node))
                    dialogs.push_back(node);
            }
            // Dialogs nested in the window win over the window itself. If window W is a dialog and
            // holds sheet S, dialogs is W, S and only S is kept; if W holds no other dialog, W
            // itself is used.
            std::vector<ulmark::Element> preferred;
            for (const auto& dialog : dialogs) {
                if (!(dialog == window))
                    preferred.push_back(dialog);
            }
            if (preferred.empty())
                preferred = dialogs;
            for (const auto& dialog : preferred) {
                // A second walk, rooted at the dialog, keeps controls elsewhere in the window out
                // of the result and restarts the depth and element counts.
                const DiscoveryTree controls = discoveryTree(dialog, owner.processIdentifier, deadline);
                const bool controlsReadable =
                    controls.readable &&
                    onReadLane(dialog, [nodes = controls.elements](const DialogLocator& service) {
                        const DialogDiscoveryReaders& onLane = service.discoveryReaders();
                        for (const auto& node : nodes) {
                            // The isEnabled test asks whether the state could be read, not whether
                            // the button is enabled: a disabled button with a readable state
                            // passes.
                            if (node.role() == "AXButton" && (!node.isEnabled() || !onLane.supportsPress(node)))
                                return false;
                        }
                        return true;
                    });
                if (!controlsReadable)
                    scan.issues.push_back(owner.name + ": incomplete dialog controls");
                std::optional<TargetedDialogCandidate> target;
                const auto receipt =
                    readers.windowReceipt(window, owner, static_cast<std::int64_t>(position));
                // The receipt must carry the same pid and start identity as the generation read
                // before the windows, otherwise the target could point at a window of a different
                // process run.
                if (receipt && receipt->mutationIdentity &&
                    receipt->mutationIdentity->ownerProcessIdentifier == owner.processIdentifier &&
                    receipt->mutationIdentity->ownerProcessStartIdentity ==
                        generation->processStartIdentity) {
                    UIAutomationTarget::ExactWindow exact(*receipt, std::nullopt);
                    // The evidence is built from exact before exact is moved into the candidate on
                    // the next line; keep this order.
                    ResolvedDialogTargetEvidence evidence(exact, owner, *receipt, std::nullopt);
                    target = TargetedDialogCandidate{std::move(exact), std::move(evidence), window, dialog};
                } else {
                    scan.issues.push_back(owner.name + ": dialog has no exact parent window receipt");
                }
                // Reads the target's evidence, so it must come before target is moved into the
                // candidate below. A dialog without a target is still reported, with an issue
                // already noted.
                DialogElements elements = discoveredElements(
                    dialog, controls.elements,
                    target ? std::optional<ResolvedDialogTargetEvidence>(target->resolvedTarget)
                           : std::nullopt);
                scan.candidates.push_back(DiscoveredCandidate{owner, window, dialog, std::move(elements),
                                                              std::move(target), source});
            }
        }
        if (!discoveryOwnerUnchanged(owner, readers.currentApplication(owner.processIdentifier)))
            scan.issues.push_back(discoveryOwnerLabel(owner) + ": owner changed during discovery");
    }
    // Compares against a fresh catalog but the same focused set, so this catches processes
    // starting, ending or restarting, not a change of focus.
    if (discoveryGenerations(owners) !=
        discoveryGenerations(discoveryOwners(readers.applications(), focused)))
        scan.issues.emplace_back("Dialog owner catalog changed during discovery");
    // Reaching the deadline exactly counts as exceeded, here and in the checks above.
    if (!(readers.now() < deadline))
        scan.issues.emplace_back("Discovery deadline exceeded");
    return scan;
}

DialogLocator::DiscoveryTree
DialogLocator::discoveryTree(const ulmark::Element& root, std::int32_t owner,
                             platform::ContinuousClock::time_point deadline) const {
    // The walk runs on the owner's read lane.
    return onReadLane(owner, [root, owner, deadline](const DialogLocator& service) {
        return service.discoveryTreeHere(root, owner, deadline);
    });
}

DialogLocator::DiscoveryTree
DialogLocator::discoveryTreeHere(const ulmark::Element& root, std::int32_t owner,
                                 platform::ContinuousClock::time_point deadline) const {
    const DialogDiscoveryReaders& readers = *discoveryReaders_;
    // An explicit stack gives a depth-first walk, with each element stored beside its depth.
    std::vector<std::pair<ulmark::Element, std::int64_t>> stack{{root, 0}};
    std::unordered_set<ulmark::Element> visited;
    DiscoveryTree tree;
    while (!stack.empty()) {
        auto [element, depth] = std::move(stack.back());
        stack.pop_back();
        // Guards against cycles and shared children, and comes before the limits so that a
        // repeated element cannot trip them.
        if (!visited.insert(element).second)
            continue;
        // Ends the whole walk and returns what was gathered so far, marked unreadable. Exactly 256
        // elements is fine; only a further unvisited one trips the limit.
        if (tree.elements.size() >= kDiscoveryElementLimit || depth > kDiscoveryDepthLimit ||
            !(readers.now() < deadline)) {
            tree.readable = false;
            return tree;
        }
        // Set before the element's attributes are read, to bound how long an unresponsive
        // application can hold up each request.
        element.setMessagingTimeout(kDiscoveryMessagingTimeout);
        // An element belonging to another process is left out together with its subtree, but the
        // walk goes on with the rest of the stack.
        if (readers.ownerPID(element) != owner) {
            tree.readable = false;
            continue;
        }
        const auto role = element.role();
        if (!readers.classificationReadable(element))
            tree.readable = false;
        if (!role) {
            tree.readable = false;
            continue;
        }
        const bool isRoot = element == root;
        // Nested applications and plain windows are separate surfaces, so their subtrees are
        // skipped without marking the tree unreadable. The root is exempt, since the scan starts
        // from windows that may not be dialogs themselves.
        if (!isRoot &&
            (*role == "AXApplication" || (*role == "AXWindow" && !discoveryHasDialogRole(element))))
            continue;
        tree.elements.push_back(element);
        const auto children = readers.children(element);
        // The element itself stays in the tree; only its oversized child list is dropped.
        if (children.elements.size() > kDiscoveryChildLimit) {
            tree.readable = false;
            continue;
        }
        if (!children.readable)
            tree.readable = false;
        // Pushed in reverse because the stack pops the last entry first: children A, B, C go on as
        // C, B, A and are visited as A, B, C.
        for (auto child = children.elements.rbegin(); child != children.elements.rend(); ++child)
            stack.emplace_back(*child, depth + 1);
    }
    return tree;
}

DialogElements
DialogLocator::discoveredElements(const ulmark::Element& dialog, const std::vector<ulmark::Element>& nodes,
                                  const std::optional<ResolvedDialogTargetEvidence>& target) const {
    return onReadLane(dialog, [dialog, nodes, target](const DialogLocator& service) {
        return service.discoveredElementsHere(dialog, nodes, target);
    });
}

DialogElements
DialogLocator::discoveredElementsHere(const ulmark::Element& dialog,
                                      const std::vector<ulmark::Element>& nodes,
                                      const std::optional<ResolvedDialogTargetEvidence>& target) const {
    std::vector<DialogButton> buttons;
    std::vector<DialogTextField> fields;
    std::vector<std::string> texts;
    for (const auto& node : nodes) {
        const auto role = node.role();
        if (role == "AXButton") {
            // An unreadable enabled state counts as disabled for a button, while a text field
            // below defaults to enabled.
            buttons.emplace_back(discoveredButtonName(node), node.isEnabled().value_or(false),
                                 node.attribute(ulmark::Attribute<bool>("AXDefault")).value_or(false),
                                 discoveryReaders_->supportsPress(node));
        } else if (role == "AXTextField" || role == "AXTextArea") {
            DialogTextField field;
            field.title = node.title();
            field.value = discoveryStringValue(node, "AXValue");
            field.placeholder = discoveryStringValue(node, "AXPlaceholderValue");
            // Counts text fields only: in the order button, field, button, field the two fields
            // get 0 and 1.
            field.index = static_cast<std::int64_t>(fields.size());
            field.isEnabled = node.isEnabled().value_or(true);
            fields.push_back(std::move(field));
        } else if (role == "AXStaticText") {
            if (auto text = dialogStaticText({discoveryStringValue(node, "AXValue"), node.title(),
                                              node.label(), node.descriptionText()}))
                texts.push_back(*std::move(text));
        }
    }
    return DialogElements(dialogInfo(dialog, ""), std::move(buttons), std::move(fields), std::move(texts), {},
                          target);
}

} // namespace tovik::automation
