#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowSelection.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/DialogLocation/TitledWindow.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

const std::string kFreshTargetHint = "List the dialog again and prepare a fresh exact action.";

DesktopActionFailure targetedRefusal(DesktopActionOutcome::RefusalReason reason, std::string message,
                                     std::string hint = kFreshTargetHint) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::nullopt,
                                                    std::nullopt);
}

DesktopActionFailure targetUnavailable(std::string message, std::string hint = kFreshTargetHint) {
    return targetedRefusal(DesktopActionOutcome::RefusalReason::targetUnavailable, std::move(message),
                           std::move(hint));
}

std::string processHint(std::int32_t pid) {
    return "PID:" + std::to_string(pid);
}

void checkTargetedBudget(const DialogOperationDeadline& budget) {
    platform::checkCancellation();
    budget.check();
}

// Listed ids are signed 64-bit; only 1...UInt32.max can name a window-server window.
std::optional<std::uint32_t> targetedWindowServerID(std::int64_t windowID) {
    if (windowID < 1 || windowID > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(windowID);
}

std::string joinedWindowIDs(std::set<std::int64_t> ids) {
    if (ids.empty())
        return "none";
    std::string joined;
    for (const std::int64_t id : ids)
        joined += (joined.empty() ? "" : ", ") + std::to_string(id);
    return joined;
}

// The refusal of a window selector that names no single window among `matched`.
DesktopActionFailure windowSelectorUnmatched(const std::vector<ServiceWindowInfo>& matched) {
    std::set<std::int64_t> ids;
    for (const auto& window : matched)
        ids.insert(window.windowID);
    return targetUnavailable(matched.empty() ? "The dialog window selector matched no exact window."
                                             : "The dialog window selector is ambiguous across " +
                                                   std::to_string(matched.size()) + " windows.",
                             "Candidate window IDs: " + joinedWindowIDs(std::move(ids)) +
                                 (matched.empty() ? ". Name the dialog's window by its id."
                                                  : ". Name one of those windows by its id."));
}

// The windows of the selected application that `title` names, by the rule every dialog road
// takes a window by its title; `holding` receives those whose titles are or hold it.
std::vector<ServiceWindowInfo> dialogWindowsTitled(const std::vector<ServiceWindowInfo>& windows,
                                                   const std::string& title,
                                                   std::vector<ServiceWindowInfo>& holding) {
    // One application's windows: the selector has named it.
    std::vector<TitledWindow> titled;
    titled.reserve(windows.size());
    for (const auto& window : windows)
        titled.push_back({window.title, 0, {}});
    std::vector<std::int64_t> holders;
    std::vector<ServiceWindowInfo> named;
    for (const std::int64_t index : windowsNamedByTitle(titled, title, 0, nullptr, &holders))
        named.push_back(windows[static_cast<std::size_t>(index)]);
    for (const std::int64_t index : holders)
        holding.push_back(windows[static_cast<std::size_t>(index)]);
    return named;
}

} // namespace

std::optional<ulmark::Element> DialogLocator::exactAccessibilityWindow(std::uint32_t windowID) const {
    const auto record = WindowIdentityService::exactWindowServerInfo(windowID);
    const auto running =
        record ? platform::workspace::backend()->runningApplication(record->ownerPID) : nullptr;
    const auto handle = running ? windowIdentityService_->findWindow(windowID, running, 0.5F) : std::nullopt;
    if (!handle)
        return std::nullopt;
    return handle->element;
}

std::map<std::string, std::string>
DialogLocator::dialogTargetDetails(const UIAutomationTarget::ExactWindow& target) {
    const WindowMutationIdentity& identity = target.identity();
    const std::string start = std::to_string(identity.ownerProcessStartIdentity);
    return {{"pid", std::to_string(identity.ownerProcessIdentifier)},
            {"process_start_identity", start},
            {"process_start_identity_decimal", start},
            {"window_id", std::to_string(identity.windowID)}};
}

std::string DialogLocator::candidateWindowIDs(const std::vector<UIAutomationTarget::ExactWindow>& targets) {
    std::set<std::int64_t> ids;
    for (const auto& target : targets)
        ids.insert(target.identity().windowID);
    return joinedWindowIDs(std::move(ids));
}

DesktopActionFailure
DialogLocator::dialogCandidateRefusal(const DialogTargetSelector& target,
                                      const std::vector<TargetedDialogCandidate>& candidates) {
    const std::string count = std::to_string(candidates.size());
    std::vector<UIAutomationTarget::ExactWindow> targets;
    for (const auto& candidate : candidates)
        targets.push_back(candidate.target);
    if (!candidates.empty()) {
        const std::string message = "Dialog target is ambiguous across " + count + " eligible dialogs.";
        if (!target.windowID())
            return targetUnavailable(message, "Candidate window IDs: " + candidateWindowIDs(targets) +
                                                  ". Name one of those windows by its id, or a more exact selector.");
        return targetUnavailable(message,
                                 "Window ID " + std::to_string(*target.windowID()) + " contains " + count +
                                     " simultaneous structural dialogs or sheets. Wait for or dismiss the "
                                     "extra dialog, then list the retained parent window again.");
    }
    if (!target.windowID())
        return targetUnavailable("No dialog matched the selected target.",
                                 "Candidate window IDs: none. Name the dialog's window by its id, or a more "
                                 "exact selector.");
    const std::string forPid =
        target.processIdentifier() ? " for PID " + std::to_string(*target.processIdentifier()) : "";
    return targetUnavailable(
        "No dialog matched the selected target.",
        "Window ID " + std::to_string(*target.windowID()) +
            " did not retain a structural dialog. If it is a blank-title transient sheet "
            "CGWindow, use the titled parent AX window ID" +
            forPid + " from window list.");
}

ServiceApplicationInfo DialogLocator::targetApplication(const DialogTargetSelector& for_) {
    const std::string unresolved = "The selected dialog window could not be resolved to one owner.";
    try {
        if (const auto pid = for_.processIdentifier()) {
            ServiceApplicationInfo application = applicationService_->findApplication(processHint(*pid));
            if (application.processIdentifier != *pid)
                throw targetUnavailable("The selected PID no longer identifies the same application.");
            return application;
        }
        if (const auto& identifier = for_.applicationIdentifier())
            return applicationService_->namedApplication(*identifier);
        if (const auto windowID = for_.windowID()) {
            const auto serverID = targetedWindowServerID(*windowID);
            const auto window = serverID ? exactAccessibilityWindow(*serverID) : std::nullopt;
            const auto pid = window ? window->pid() : std::nullopt;
            if (!pid)
                throw targetUnavailable(unresolved);
            return applicationService_->findApplication(processHint(*pid));
        }
    } catch (const TovikError& error) {
        if (error.is<TovikError::AppNotFound>() || error.is<TovikError::AmbiguousAppIdentifier>() ||
            error.is<TovikError::WindowNotFound>())
            throw targetUnavailable("Dialog target owner is unavailable: " + error.localizedDescription());
        throw;
    }
    throw targetUnavailable(unresolved);
}

std::optional<ulmark::Element>
DialogLocator::provenDialogWindow(const ServiceWindowInfo& window,
                                  const ApplicationProcessIdentity& generation) const {
    const auto& identity = window.mutationIdentity;
    const auto serverID = targetedWindowServerID(window.windowID);
    if (!identity || identity->windowID != window.windowID || identity->processIdentity() != generation ||
        !identity->capturedBounds ||
        !platform::exactlyEqualBounds(*identity->capturedBounds, window.bounds) || !serverID)
        return std::nullopt;
    const auto accessibilityWindow = exactAccessibilityWindow(*serverID);
    if (!accessibilityWindow || accessibilityWindow->pid() != generation.processIdentifier)
        return std::nullopt;
    return accessibilityWindow;
}

namespace {

// The windows a selector names: by id, by index, or by title as `windowsNamedByTitle` takes
// them (failing any, those whose titles hold it, which the caller refuses as ambiguous).
std::vector<ServiceWindowInfo>
filteredDialogWindows(const std::vector<ServiceWindowInfo>& windows,
                      const DialogTargetSelector& selector) {
    std::vector<ServiceWindowInfo> narrowed;
    if (const auto windowID = selector.windowID()) {
        std::copy_if(windows.begin(), windows.end(), std::back_inserter(narrowed),
                     [&](const auto& window) { return window.windowID == *windowID; });
    } else if (const auto& title = selector.windowTitle()) {
        // A title that names no window answers the windows that hold it, refused as ambiguous;
        // one window that only holds it is no more named than several ("Quarterly Report" for
        // "Report").
        std::vector<ServiceWindowInfo> holding;
        narrowed = dialogWindowsTitled(windows, *title, holding);
        if (narrowed.empty() && holding.size() == 1)
            throw targetUnavailable(
                "The dialog window selector names no window by its title; the title of window " +
                    std::to_string(holding.front().windowID) + ", \"" + holding.front().title +
                    "\", only contains it.",
                "Name the dialog's window by its whole title or by its id.");
        if (narrowed.empty())
            narrowed = std::move(holding);
    } else if (const auto index = selector.windowIndex()) {
        if (*index >= 0 && *index < static_cast<std::int64_t>(windows.size()))
            narrowed.push_back(windows[static_cast<std::size_t>(*index)]);
    } else {
        narrowed = windows;
    }
    return narrowed;
}

} // namespace

DialogLocator::FreshDialogElements
DialogLocator::freshDialogElements(const ulmark::Element& in, const ApplicationProcessIdentity& owner,
                                   const std::optional<DialogOperationDeadline>& budget) const {
    const DialogOperationDeadline deadline =
        budget ? *budget : DialogOperationDeadline::resolve("dialog hierarchy discovery", 20);
    static const std::vector<std::string> hints = {"open", "save", "export", "import", "choose", "replace"};
    FreshDialogElements fresh;
    std::vector<ulmark::Element> stack{in};
    std::unordered_set<ulmark::Element> visited;
    while (!stack.empty()) {
        ulmark::Element element = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(element).second)
            continue;
        checkTargetedBudget(deadline);
        DialogHierarchyNode node = discoveryReaders_->hierarchyNode(element, owner, deadline);
        checkTargetedBudget(deadline);
        if (DialogElementClassifier::hasIntrinsicDialogRole(node.evidence.role, node.evidence.subrole))
            fresh.structuralDialogs.push_back(element);
        else if ((node.evidence.role == "AXWindow" || node.evidence.role == "AXUnknown") &&
                 DialogElementClassifier::isDialog(node.evidence, std::nullopt, hints))
            fresh.classifiedDialogs.push_back(element);
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
            stack.push_back(*child);
    }
    std::vector<ulmark::Element> inner;
    std::copy_if(fresh.structuralDialogs.begin(), fresh.structuralDialogs.end(), std::back_inserter(inner),
                 [&in](const ulmark::Element& dialog) { return !(dialog == in); });
    if (!inner.empty())
        fresh.structuralDialogs = std::move(inner);
    return fresh;
}

std::vector<DialogLocator::TargetedDialogCandidate>
DialogLocator::targetedDialogCandidates(const DialogTargetSelector& target,
                                        DialogCandidateMembership membership) {
    if (!target.applicationIdentifier() && !target.processIdentifier() && !target.windowID() &&
        !target.windowTitle() && !target.windowIndex())
        throw targetedRefusal(DesktopActionOutcome::RefusalReason::invalidRequest,
                              "Targeted dialog lookup requires an app, PID, or window selector.",
                              "Omit the target for a foreground read-only list, or provide an exact owner.");
    const ServiceApplicationInfo application = targetApplication(target);
    const auto generation = application.processIdentity();
    if (!generation)
        throw targetedRefusal(DesktopActionOutcome::RefusalReason::runtimeIncompatible,
                              "The selected dialog owner has no process-generation receipt.",
                              "Update the runtime host and list the application again.");
    const std::vector<ServiceWindowInfo> listed =
        applicationService_->listWindows(processHint(generation->processIdentifier), 0.5F).data.windows;
    const std::vector<ServiceWindowInfo> narrowed = filteredDialogWindows(listed, target);
    const bool namesWindow = target.windowID() || target.windowTitle() || target.windowIndex();
    if (namesWindow && narrowed.size() != 1)
        throw windowSelectorUnmatched(narrowed);
    const DialogOperationDeadline deadline =
        DialogOperationDeadline::resolve("dialog hierarchy discovery", 20);
    std::vector<TargetedDialogCandidate> structural;
    std::vector<TargetedDialogCandidate> classified;
    for (const ServiceWindowInfo& window : narrowed) {
        checkTargetedBudget(deadline);
        const auto accessibilityWindow = provenDialogWindow(window, *generation);
        if (!accessibilityWindow)
            continue;
        const auto serverID = targetedWindowServerID(window.windowID);
        UIAutomationTarget::ExactWindow exact(window, std::nullopt);
        std::optional<SelectorResolutionProof> proof;
        if (const auto windowID = target.windowID()) {
            proof = WindowSelectorResolutionProof::make(WindowSelection::id(*serverID), listed, window,
                                                        *generation);
        } else if (const auto& title = target.windowTitle()) {
            proof = WindowSelectorResolutionProof::make(WindowSelection::title(*title), listed, window,
                                                        *generation);
            // The receipt's proof takes titles that differ only in case for one ("Report" beside
            // "REPORT"): to it the title chose no single window, so none is pressed.
            if (proof->hasWinningTie) {
                std::vector<ServiceWindowInfo> holding;
                dialogWindowsTitled(listed, *title, holding);
                throw windowSelectorUnmatched(holding);
            }
        } else if (const auto index = target.windowIndex()) {
            proof = WindowSelectorResolutionProof::make(WindowSelection::index(*index), listed, window,
                                                        *generation);
        }
        ResolvedDialogTargetEvidence evidence(exact, application, window, proof);
        const FreshDialogElements fresh = freshDialogElements(*accessibilityWindow, *generation, deadline);
        for (const auto& dialog : fresh.structuralDialogs) {
            if (dialog.pid() == generation->processIdentifier)
                structural.push_back(TargetedDialogCandidate{exact, evidence, *accessibilityWindow, dialog});
        }
        if (membership == DialogCandidateMembership::structuralThenClassified) {
            for (const auto& dialog : fresh.classifiedDialogs) {
                if (dialog.pid() == generation->processIdentifier)
                    classified.push_back(
                        TargetedDialogCandidate{exact, evidence, *accessibilityWindow, dialog});
            }
        }
    }
    const ServiceApplicationInfo after =
        applicationService_->findApplication(processHint(generation->processIdentifier));
    if (after.processIdentity() != *generation)
        throw targetUnavailable("Dialog owner changed process generation during planning.",
                                "List the application and dialog again before retrying.");
    platform::checkCancellation();
    if (membership == DialogCandidateMembership::structuralThenClassified && structural.empty())
        return classified;
    return structural;
}

ResolvedDialogTargetEvidence
DialogLocator::resolvedTargetWithUniqueWindowProof(const TargetedDialogCandidate& candidate,
                                                   const std::vector<TargetedDialogCandidate>& candidates) {
    if (const auto& proofs = candidate.resolvedTarget.selectorResolutionProofs();
        proofs && std::any_of(proofs->begin(), proofs->end(), [](const SelectorResolutionProof& proof) {
            return proof.scope == SelectorResolutionProof::Scope::window;
        }))
        return candidate.resolvedTarget;
    std::vector<ServiceWindowInfo> records;
    for (const auto& other : candidates) {
        ServiceWindowInfo record;
        record.windowID = other.target.identity().windowID;
        record.title = other.resolvedTarget.windowTitle();
        record.index = other.resolvedTarget.windowIndex();
        record.bounds = other.target.bounds();
        record.alpha = 1.0;
        record.mutationIdentity = other.target.identity();
        records.push_back(std::move(record));
    }
    const auto selected = std::find_if(records.begin(), records.end(), [&](const auto& record) {
        return record.windowID == candidate.target.identity().windowID;
    });
    if (selected == records.end())
        throw targetUnavailable("The unique dialog window disappeared during selector proof.");
    return candidate.resolvedTarget.addingWindowResolutionProof(WindowSelectorResolutionProof::make(
        WindowSelection::automatic(), records, *selected, candidate.target.identity().processIdentity()));
}

DialogLocator::TargetedDialogCandidate
DialogLocator::revalidateDialogTarget(const UIAutomationTarget::ExactWindow& target,
                                      const ulmark::Element& retainedWindow,
                                      const ulmark::Element& retainedDialog, const std::string& operation) {
    const WindowMutationIdentity& identity = target.identity();
    const ServiceApplicationInfo application =
        applicationService_->findApplication(processHint(identity.ownerProcessIdentifier));
    if (application.processIdentity() != identity.processIdentity())
        throw targetUnavailable("Dialog owner changed process generation before " + operation + ".");
    const auto windows =
        applicationService_->listWindows(processHint(identity.ownerProcessIdentifier), 0.5F).data.windows;
    const auto listed = std::find_if(windows.begin(), windows.end(), [&](const auto& window) {
        return window.windowID == identity.windowID;
    });
    const auto serverID = targetedWindowServerID(identity.windowID);
    const auto fresh = serverID ? exactAccessibilityWindow(*serverID) : std::nullopt;
    if (!fresh)
        throw targetUnavailable("Dialog window receipt changed before " + operation + ".");
    const FreshDialogElements dialogs = freshDialogElements(*fresh, identity.processIdentity(), std::nullopt);
    const bool unchanged = listed != windows.end() && listed->mutationIdentity &&
                           listed->mutationIdentity->hasSameStableReceipt(identity) &&
                           listed->bounds == target.bounds() && dialogs.structuralDialogs.size() == 1 &&
                           *fresh == retainedWindow && dialogs.structuralDialogs.front() == retainedDialog;
    if (!unchanged)
        throw targetUnavailable("Prepared dialog or sheet changed before " + operation + ".");
    platform::checkCancellation();
    ResolvedDialogTargetEvidence evidence(target, application, *listed, std::nullopt);
    return TargetedDialogCandidate{target, std::move(evidence), *fresh, dialogs.structuralDialogs.front()};
}

DialogElements
DialogLocator::readDialogMetadata(const ulmark::Element& for_, const ApplicationProcessIdentity& owner,
                                  const std::optional<ResolvedDialogTargetEvidence>& resolvedTarget) const {
    const DialogOperationDeadline deadline =
        DialogOperationDeadline::resolve("dialog metadata extraction", 20);
    checkTargetedBudget(deadline);
    DialogElements elements = discoveryReaders_->metadata(for_, owner, deadline);
    checkTargetedBudget(deadline);
    elements.discovery.reset();
    elements.resolvedTarget = resolvedTarget;
    return elements;
}

} // namespace tovik::automation
