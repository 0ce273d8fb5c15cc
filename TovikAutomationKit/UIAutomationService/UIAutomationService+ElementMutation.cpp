/*
 * Sets a value, performs a named accessibility action or selects text on an element that an
 * earlier UI snapshot recorded. On the main actor each request pins a capture receipt, picks the
 * element from the stored snapshot and builds a DesktopOperationPlan, whose callbacks hand results
 * on through shared cells. Live reads and inputs run on the target application's read lane under a
 * time limit, with a gate that counts what was sent. That count decides whether a timeout becomes
 * a retry-safe refusal or an indeterminate failure. The pinned process, window and element are
 * checked again before input, so resolution has to come before the action.
 */
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DesktopOperationSnapshotReceiptValidator.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetectedElementQuery.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/SnapshotElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {

namespace {

using MutationRefusalReason = DesktopActionOutcome::RefusalReason;
using MutationSelector = DesktopOperationPlan::Selector;

const std::string elementMutationFreshSnapshotHint(FreshObservationHint::retry);
// Covers a receipt without a process, a step for which no process is known, and a live element
// whose process is not the receipt's.
const std::string elementMutationDifferentProcess =
    "Resolved element belongs to a different process than the snapshot receipt.";
// Used when the snapshot's window context is absent or names another process generation than the
// receipt, which is found without asking the live system.
const std::string elementMutationGenerationChanged =
    "Target process generation changed before desktop mutation dispatch.";
// Also used when the live start identity differs from the receipt's, which is why the wording
// names the generation beside the window.
const std::string elementMutationWindowChanged =
    "Target window owner, process generation, or bounds changed before desktop mutation dispatch.";
const std::string elementMutationElementChanged =
    "The resolved element changed before mutation. " + std::string(FreshObservationHint::refresh);

// The shared builder of the refusals worded here: local route, nothing dispatched. A caller may
// retry after such a failure without the risk of doing the change twice, so it must not be used
// once an input may have gone out.
DesktopActionFailure elementMutationRefusal(MutationRefusalReason reason, std::string message,
                                            std::optional<std::string> hint, std::optional<std::string> cause,
                                            std::optional<StandardErrorCode> code) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::move(cause),
                                                    code);
}

// A value write the driver turned away before sending it, naming the element and why: a value
// that cannot be set there (a button, a static text, a window, a secure field) or written in
// that kind, a receiver gone stale, a denied permission.
DesktopActionFailure elementValueRefusal(const std::string& description, const ActionInputError& error) {
    // Built before the visit because the branches share the text; they differ in reason, hint and
    // code.
    const std::string message = "Cannot set value on " + description + ": " + error.localizedDescription();
    return error.visit(platform::Overloaded{
        [&](const ActionInputError::Unsupported&) {
            // The hint points to another element, since a fresh snapshot would not make this one
            // writable.
            return elementMutationRefusal(MutationRefusalReason::operationUnsupported, message,
                                          "Choose an element whose value can be set.", std::nullopt, std::nullopt);
        },
        [&](const ActionInputError::Failed&) {
            // Counted as a fault of the request, so it carries neither a hint nor a standard code.
            return elementMutationRefusal(MutationRefusalReason::invalidRequest, message, std::nullopt,
                                          std::nullopt, std::nullopt);
        },
        [&](const ActionInputError::StaleElement&) {
            // The one case here that asks for a fresh snapshot and carries snapshotStale: the
            // element was right once, and only its reference has aged.
            return elementMutationRefusal(MutationRefusalReason::targetUnavailable, message,
                                          elementMutationFreshSnapshotHint, std::nullopt,
                                          StandardErrorCode::snapshotStale);
        },
        [&](const ActionInputError::PermissionDenied&) {
            // The standard code lets a caller tell a denied accessibility permission from the
            // other refusals without reading the message.
            return elementMutationRefusal(MutationRefusalReason::permissionDenied, message, std::nullopt,
                                          std::nullopt, StandardErrorCode::accessibilityPermissionDenied);
        },
        [&](const ActionInputError::TargetUnavailable&) {
            return elementMutationRefusal(MutationRefusalReason::targetUnavailable, message, std::nullopt,
                                          std::nullopt, std::nullopt);
        },
    });
}

// The pin no longer holds: nothing was dispatched, and only a fresh observation helps.
DesktopActionFailure staleElementMutationRefusal(std::string message) {
    // Reason, hint and code are fixed here so that the different pin checks look alike to a
    // caller; only the message says which part of the pin failed.
    return elementMutationRefusal(MutationRefusalReason::targetUnavailable, std::move(message),
                                  elementMutationFreshSnapshotHint, std::nullopt,
                                  StandardErrorCode::snapshotStale);
}

// A change refused before anything was sent while the application it was pinned to quit or
// restarted since its inspection is told as that restart, with the listing of applications and
// the way back to the element, as a key or a click over a restart is, whichever read first found
// the element gone. `who` names the target ("typing", "selection"); `toDo` and `redo` say what the
// change was to do and how it is asked again.
template <typename Body>
auto refusingRestartedElementMutation(const std::function<std::optional<std::uint64_t>(std::int32_t)>& liveStart,
                                      const DesktopOperationPlan::CaptureReceipt& receipt, const char* who,
                                      std::string_view toDo, std::string_view redo, Body&& body) -> decltype(body()) {
    // The body runs first and the process is looked at only after a failure, so a successful
    // change costs no extra lookup.
    try {
        return body();
    } catch (const DesktopActionFailure& failure) {
        // The refusal is reworded only if the receipt names a generation, nothing was sent and the
        // start identity differs now. A receipt with start 500 and a live start of 500 rethrows
        // the original; a live start of 720, or no answer because the process is gone, compares
        // unequal and is told as a restart. An indeterminate failure passes untouched, because
        // "nothing was sent" would be untrue for it.
        const std::optional<ApplicationProcessIdentity> generation = receipt.target.processIdentity();
        if (!generation || failure.outcome().state() != DesktopActionOutcome::State::refused || !liveStart ||
            liveStart(generation->processIdentifier) == generation->processStartIdentity)
            throw;
        // Message, hint and code are replaced, while the cause of the first failure is carried
        // over so the detail that revealed the problem is kept.
        throw elementMutationRefusal(MutationRefusalReason::targetUnavailable,
                                     std::string("The ") + who +
                                         " target process exited or changed process generation; nothing was sent.",
                                     FreshObservationHint::applicationsChangedForInput(toDo, redo),
                                     failure.causeDescription(), StandardErrorCode::applicationNotFound);
    }
}

// Snapshot IDs and targets go through this one trim, so the selector and the candidate lookup
// agree on what counts as blank.
std::string elementMutationTrimmed(const std::string& text) {
    return platform::text::trimmingWhitespacesAndNewlines(text);
}

// A blank target becomes the focused selector in the plan. The candidate lookup still refuses a
// blank target, so the selector alone does not make such a request succeed.
MutationSelector elementMutationSelector(const std::string& target) {
    const std::string trimmed = elementMutationTrimmed(target);
    return DesktopOperationPlan::normalized(trimmed.empty() ? MutationSelector::focused()
                                                            : MutationSelector::elementReference(trimmed));
}

// Looks at both attributes because either one may carry the secure marker: an element with role
// "AXTextField" and subrole "AXSecureTextField" counts as secure. Missing attributes count as not
// secure.
bool isSecureDetectedElement(const DetectedElement& element) {
    for (const char* key : {"role", "subrole"}) {
        const auto found = element.attributes.find(key);
        if (found != element.attributes.end() && found->second == "AXSecureTextField")
            return true;
    }
    return false;
}

// Non-empty, at most 128 UTF-16 code units, only Unicode letters and numbers, "_" and "-".
bool isValidAccessibilityActionName(const std::string& name) {
    // The encoding is checked before the length and the scalars, which are both read from decoded
    // text.
    if (name.empty() || !platform::text::isValidUTF8(name))
        return false;
    // The limit counts UTF-16 units, not bytes or letters: 128 ASCII letters pass and 129 do not,
    // while letters outside the basic plane take two units each, so 64 of them pass and 65 (130
    // units) do not.
    if (platform::text::utf16Length(name) > 128)
        return false;
    // "AXPress" passes; "AX Press" fails at the space and "AX.Press" at the dot.
    for (const char32_t scalar : platform::text::unicodeScalars(name)) {
        if (scalar == U'_' || scalar == U'-')
            continue;
        if (!platform::text::isLetterOrNumber(scalar))
            return false;
    }
    return true;
}

// The cells the steps of one value write share.
struct SetValueCells {
    // Read in the resolution step, before the write, so it holds the value the change replaced. It
    // stays empty if the reader gave none.
    std::optional<std::string> oldValue;
    // Filled by the verification callback, from the driver's own read-back or from a separate
    // read. The request fails if it is still empty at the end.
    std::optional<std::string> newValue;
    // Filled by the action route when the driver verified the write itself; its absence makes the
    // verification callback read the value back.
    std::optional<ElementValueVerification> valueVerification;
};

// How long one step of an element mutation that reads or presses the application (the live
// resolution of its target, or the input itself with its read-backs) may take on the
// application's lane.
constexpr double kElementMutationLaneSeconds = 10.0;

using MutationGate = ApplicationReadLane::DispatchGate;

// The application a step goes to: the receipt's process, else the snapshot window's.
std::optional<std::int32_t> elementMutationLaneProcess(std::optional<std::int32_t> targetProcessIdentifier,
                                                       const std::optional<WindowContext>& windowContext) {
    // The receipt's process wins even when the snapshot's window names another one. With neither,
    // the result is empty and callers refuse rather than pick a lane.
    if (targetProcessIdentifier)
        return targetProcessIdentifier;
    return windowContext ? windowContext->applicationProcessId : std::nullopt;
}

// Runs `work`, which reads or presses the application of `pid`, on that application's read lane
// while the caller (on the main actor) is free, and waits for it at most
// kElementMutationLaneSeconds. `gate` counts the inputs the work sends. A step that does not
// answer in time is a retry-safe refusal while nothing was sent, and indeterminate once an input
// went out; a caller cancelled meanwhile gets its cancellation while nothing was sent, and the
// indeterminate failure once an input went out. Work left behind sends nothing more.
template <typename F, typename R = std::invoke_result_t<F>>
R onElementMutationLane(std::int32_t pid, const DesktopOperationPlan::CaptureReceipt& receipt,
                        const std::string& step, const std::shared_ptr<MutationGate>& gate, F work) {
    // The start identity goes along only when the receipt's generation belongs to this very pid.
    // For a receipt of process 40 and a step on process 41 it stays empty, so one process's start
    // is not paired with another's number.
    const std::optional<ApplicationProcessIdentity> generation = receipt.target.processIdentity();
    const std::optional<std::uint64_t> start =
        generation && generation->processIdentifier == pid
            ? std::optional<std::uint64_t>(generation->processStartIdentity)
            : std::nullopt;
    // Closing the gate comes first: it ends admission and yields the final count in one step.
    // Reading the count while the gate was still open would let an input slip out after the
    // failure had been worded as "before dispatch".
    const auto stopped = [&](const std::string& why, const std::optional<std::string>& cause) -> DesktopActionFailure {
        const std::int64_t dispatched = gate->close();
        // With a count of 0 the step is refused as retry-safe with the timeout code. With a count
        // of 1 or more the application may have acted, so the failure below is indeterminate and
        // carries that count.
        if (dispatched < 1)
            return elementMutationRefusal(MutationRefusalReason::targetUnavailable,
                                          step + " " + why + " before dispatch.",
                                          "Retry once the application answers again.", cause,
                                          StandardErrorCode::timeout);
        return DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local, std::nullopt,
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
            DesktopActionOutcome::DispatchUnitCount::make(dispatched), step + " " + why + " after dispatch started.",
            "Observe the target before retrying this mutation.", cause);
    };
    try {
        // The work is moved into the detached run and may outlast this call after a timeout. It
        // must therefore own what it uses; a reference to the caller's locals could dangle.
        return ElementDetectionTimeoutRunner::runDetached(pid, start, kElementMutationLaneSeconds,
                                                          ApplicationReadLane::kPendingCalls, std::move(work));
    } catch (const CaptureError& error) {
        // Only the timeout of the detection runner is translated. Other capture errors come from
        // the work itself and keep their meaning.
        if (!error.is<CaptureError::DetectionTimedOut>())
            throw;
        // The lane's own timeout text, with the application's name and the 10 second limit,
        // becomes the cause, while the message names the step.
        throw stopped("timed out",
                      ApplicationReadLane::timedOut(DetachedAXActionRunner::applicationName(
                                                        DetachedAXActionRunner::CallTarget{pid, start}),
                                                    kElementMutationLaneSeconds)
                          .localizedDescription());
    } catch (const platform::CancellationError&) {
        // The gate is closed on cancellation too, so abandoned work cannot send later. With
        // nothing sent the rethrow passes on the original cancellation; otherwise the
        // indeterminate failure replaces it, because a plain cancellation would hide that an input
        // went out.
        const DesktopActionFailure failure = stopped("was cancelled", std::nullopt);
        if (failure.outcome().state() != DesktopActionOutcome::State::indeterminate)
            throw;
        throw failure;
    }
}

// The check made right before each input on the lane: the pin still holds, and the caller still
// waits (else nothing is sent).
std::function<void()> gatedElementMutationCheck(std::function<void()> validate, std::shared_ptr<MutationGate> gate) {
    // The order matters: the pin is validated first and the gate admits last. A failed validation
    // is then not counted as a dispatch, and no slow check stands between the count and the input.
    // Once the caller has closed the gate, admission fails and the throw stops the input.
    return [validate = std::move(validate), gate = std::move(gate)] {
        if (validate)
            validate();
        if (!gate->admit())
            throw TovikError::timeout("The element mutation's caller stopped waiting before dispatch");
    };
}

// The snapshot's element a mutation was found for, which the element must still be right before
// the input: the application may give the very element it found other words in between.
using MutationSnapshotElement = std::shared_ptr<std::optional<DetectedElement>>;

// Refused, nothing sent, naming what the element says it is now, unless `live` still agrees with
// the snapshot's identity (read where this is called: the application's lane).
void requireSnapshotElementStill(const MutationSnapshotElement& detected, const AutomationElement& live) {
    // An unfilled cell means there is no snapshot element to compare with, so the check passes.
    // The plans here fill it while preparing.
    if (!*detected)
        return;
    // Compares the live element with what the snapshot recorded, not with what resolution saw, so
    // a change of words at any point since the snapshot is caught.
    const SnapshotElementIdentity identity(**detected);
    const platform::ax::ElementRef& element = live.element().underlyingElement;
    if (identity.agreesWith(element))
        return;
    // Reached only on disagreement, and read just for the message. If the descriptor cannot be
    // read the refusal still goes out, without saying what the element is now.
    const auto read = AXDescriptorReader::describe(element);
    const auto* now = read.as<AXDescriptorReader::ReadResult::Descriptor>();
    throw SentNothingRefusal::elementReplaced(
        (*detected)->id, identity.description(),
        now ? std::optional<std::string>(SnapshotElementIdentity::described(now->descriptor)) : std::nullopt);
}

} // namespace

// ---- Resolution, pin validation and error normalisation --------------------------------------------------

std::string
UIAutomationService::requireElementActionSnapshotID(const std::optional<std::string>& snapshotId) {
    // A missing ID and one of blanks alone are the same refusal, and the trimmed form is returned,
    // so " s1 " is looked up as "s1".
    const std::string trimmed = snapshotId ? elementMutationTrimmed(*snapshotId) : std::string();
    if (trimmed.empty())
        throw elementMutationRefusal(
            MutationRefusalReason::targetUnavailable, "Direct element actions require a current UI snapshot.",
            elementMutationFreshSnapshotHint, std::nullopt, StandardErrorCode::snapshotNotFound);
    return trimmed;
}

// Gives the stored result or a refusal with snapshotNotFound. A store that throws and a store that
// answers with nothing look the same to callers, apart from the cause.
ElementDetectionResult
UIAutomationService::elementMutationDetectionResult(const std::string& snapshotId) const {
    const auto unavailable = [&](std::string cause) {
        return elementMutationRefusal(
            MutationRefusalReason::targetUnavailable,
            "Snapshot '" + snapshotId + "' is no longer available for element mutation.",
            elementMutationFreshSnapshotHint, std::move(cause), StandardErrorCode::snapshotNotFound);
    };
    // Declared outside the try so that the empty answer is judged after it, apart from the errors
    // of the lookup itself.
    std::optional<ElementDetectionResult> result;
    try {
        result = snapshotManager_->getDetectionResult(snapshotId);
    } catch (const DesktopActionFailure&) {
        // Placed before the general handler so that a failure which already carries an outcome is
        // not wrapped in a second one.
        throw;
    } catch (const platform::Error& error) {
        throw unavailable(error.localizedDescription());
    }
    if (!result)
        throw unavailable(TovikError::snapshotNotFound(snapshotId).localizedDescription());
    return std::move(*result);
}

// The receipt made here is what the rest of the request is pinned to: its process, its generation
// and its window, as far as the snapshot holds them. It is taken once per request and copied into
// the plan, so later steps compare with the same evidence.
DesktopOperationPlan::CaptureReceipt
UIAutomationService::elementMutationCaptureReceipt(const std::string& snapshotId) const {
    return DesktopOperationSnapshotReceiptValidator::captureReceipt(
        snapshotId, elementMutationDetectionResult(snapshotId), false, processStartIdentityProvider_,
        exactWindowIdentityValidator_);
}

// Gathers the service's collaborators in one value so that work on a lane captures this instead of
// the service. Resolution, validation and the value write take it as a parameter for that reason.
UIAutomationService::ElementMutationLane UIAutomationService::elementMutationLane() const {
    return ElementMutationLane{automationElementResolver_, actionInputDriver_, elementMutationValueReader_,
                               exactWindowIdentityValidator_, processStartIdentityProvider_};
}

// Picks the element from the stored snapshot alone, without reading the application, so it can run
// on the main actor. An exact ID comes first, then the text query. Blank, ambiguous, unknown and
// OCR-only targets are refused here.
UIAutomationService::ElementMutationCandidate
UIAutomationService::elementMutationCandidate(const std::string& target, const std::string& snapshotId,
                                              bool requireUniqueMatch) const {
    const std::string trimmed = elementMutationTrimmed(target);
    if (trimmed.empty())
        throw elementMutationRefusal(MutationRefusalReason::invalidRequest, "Element target is required",
                                     std::nullopt, std::nullopt, std::nullopt);
    const ElementDetectionResult result = elementMutationDetectionResult(snapshotId);

    // The ID is tried first, so if one element has the ID "Save" and two others the label "Save",
    // the ID decides and no ambiguity arises.
    std::optional<DetectedElement> candidate = result.elements.findById(trimmed);
    if (!candidate) {
        // Example: for two elements equal to "Save", the first is used when requireUniqueMatch is
        // false and the request is refused when it is true. Two elements that merely begin with
        // "Sa" are refused either way, while a single match is taken however it matched.
        DetectedElementQueryMatches found = findDetectedElements(trimmed, result);
        std::vector<DetectedElement>& matches = found.elements;
        // Of several equal elements the first is acted on where the caller allows it; several that
        // only begin with the text are no choice.
        if (matches.size() > 1 && (requireUniqueMatch || !found.equal))
            throw elementMutationRefusal(MutationRefusalReason::invalidRequest,
                                         "The element query is ambiguous; use its exact observed element ID.",
                                         std::nullopt, std::nullopt, std::nullopt);
        // Carries elementNotFound, so that a caller can tell a target absent from the snapshot
        // from a snapshot that has aged.
        if (matches.empty())
            throw elementMutationRefusal(
                MutationRefusalReason::targetUnavailable,
                "Element '" + trimmed + "' was not found in the receipted process generation.",
                elementMutationFreshSnapshotHint, std::nullopt, StandardErrorCode::elementNotFound);
        candidate = std::move(matches.front());
    }
    // Checked after both ways of finding the candidate, so that an OCR text named by its exact ID
    // is refused as well.
    if (candidate->isOCRSemanticEvidence())
        throw elementMutationRefusal(MutationRefusalReason::invalidRequest,
                                     "OCR text is semantic evidence, not an actionable element. Use explicit "
                                     "coordinates with the exact snapshot/reference receipt when a pixel action is "
                                     "intentional.",
                                     std::nullopt, std::nullopt, std::nullopt);
    // An identifier the snapshot holds on two elements tells neither from the other: the live
    // element must stand at this one's place too.
    return ElementMutationCandidate{AutomationElementResolver::amongSnapshot(*candidate, result.elements),
                                    result.metadata.windowContext};
}

// Finds the live counterpart of the snapshot's element and records the baseline that
// validateElementMutationTarget later compares with. It reads the application, so it has to run on
// that application's lane.
UIAutomationService::ResolvedElementMutationTarget
UIAutomationService::resolveActionTarget(const ElementMutationLane& lane, const ElementMutationCandidate& candidate,
                                         std::optional<std::int32_t> targetProcessIdentifier) {
    const std::optional<WindowContext>& context = candidate.windowContext;
    const DetectedElement& detected = candidate.element;
    // The detected element is passed along with the window and the process, so the search roots
    // can be chosen with it in view.
    const std::vector<ulmark::Element> roots = lane.resolver->roots(context, targetProcessIdentifier, detected);
    // The snapshot's element goes to the search whatever window the snapshot names: only with it
    // does the search read the words a control holds only inside it, without which a button or
    // a row showing other words in its place would be taken for it.
    std::optional<AutomationElement> live = lane.resolver->bestElement(
        roots, targetProcessIdentifier, detected, [&detected](const AXDescriptorReader::Descriptor& descriptor) {
            return AutomationElementResolver::score(descriptor, detected);
        });
    // Whatever the application drew in the element's place since is never written, pressed or
    // selected in for it: refused, naming what lies there now.
    if (!live)
        throw SentNothingRefusal::elementReplaced(
            detected.id, SnapshotElementIdentity(detected).description(),
            lane.resolver->occupant(detected, context, targetProcessIdentifier));
    // A request without a receipt process ends here, as does an element whose pid cannot be read.
    // The action routes rely on this when they dereference the process identifier: a prepared
    // target implies that it is set.
    const std::optional<std::int32_t> livePid = live->element().pid();
    if (!targetProcessIdentifier || !livePid || *livePid != *targetProcessIdentifier)
        throw staleElementMutationRefusal(elementMutationDifferentProcess);

    // Read before the return statement, which moves the element out of `live`. Identity and role
    // become the baseline: the role matters when the element has no focus identity to compare.
    std::optional<FocusedElementIdentity> identity = live->focusedElementIdentity();
    std::optional<std::string> role = live->role();
    return ResolvedElementMutationTarget{
        std::move(*live), describe(detected),  context ? context->applicationBundleId : std::nullopt,
        context,          std::move(identity), std::move(role)};
}

// Checks the pin from the outside in: recorded evidence, live process, live window, then the
// element itself. Each failed check throws a refusal with a fresh-snapshot hint. It runs right
// after resolution and again around the input, because the application can change between the two.
void UIAutomationService::validateElementMutationTarget(const ElementMutationLane& lane,
                                                        const ResolvedElementMutationTarget& target,
                                                        const DesktopOperationPlan::CaptureReceipt& receipt) {
    // A foreground target names no process. Refusing it first is what allows the process
    // identifier to be dereferenced just below.
    const UIAutomationTarget& pinned = receipt.target;
    if (pinned.is<UIAutomationTarget::Foreground>())
        throw staleElementMutationRefusal(elementMutationDifferentProcess);
    const std::int32_t receiptProcess = *pinned.processIdentifier();
    const std::optional<ApplicationProcessIdentity> generation = pinned.processIdentity();
    const std::optional<UIAutomationTarget::ExactWindow> exact = pinned.exactWindow();
    // A receipt without a process generation skips the start and window comparisons; the pid and
    // the element are still checked below.
    if (generation) {
        if (!target.windowContext)
            throw staleElementMutationRefusal(elementMutationGenerationChanged);
        const auto evidence =
            DesktopTargetPlanning::DesktopTargetEvidenceAdapter::evidence(*target.windowContext);
        // Compares recorded evidence with recorded evidence: the window context the candidate came
        // with has to name the receipt's generation. A mismatch is found before the live system is
        // asked.
        if (evidence.processIdentity != generation)
            throw staleElementMutationRefusal(elementMutationGenerationChanged);
        // Window number, exact bounds and the stable mutation identity must all agree. A window
        // 101 that was recorded 1 point wider than in the receipt is refused, and so is a context
        // that lacks bounds or identity.
        if (exact) {
            const WindowContext& context = *target.windowContext;
            if (context.windowID != exact->identity().windowID || !context.windowBounds ||
                !platform::exactlyEqualBounds(*context.windowBounds, exact->bounds()) ||
                !context.windowMutationIdentity ||
                !context.windowMutationIdentity->hasSameStableReceipt(exact->identity()))
                throw staleElementMutationRefusal(elementMutationWindowChanged);
        }
        // Asks for the start identity now, because a process number can be reused: pid 40 with
        // another start is another process. No answer also differs from the receipt and is
        // refused.
        const std::optional<std::uint64_t> liveStart =
            lane.processStartIdentityProvider(generation->processIdentifier);
        if (liveStart != generation->processStartIdentity)
            throw staleElementMutationRefusal(elementMutationWindowChanged);
        // The comparisons above used stored data; this asks about the window as it is now.
        if (exact && !lane.exactWindowIdentityValidator(exact->identity(), exact->bounds()))
            throw staleElementMutationRefusal(elementMutationWindowChanged);
    }
    // An unreadable pid is an empty optional and so unequal to the receipt's number, which makes
    // an element that no longer answers a refusal.
    if (target.element.element().pid() != receiptProcess)
        throw staleElementMutationRefusal(elementMutationDifferentProcess);
    // Read fresh on every call; comparing the stored identity with itself would prove nothing.
    const std::optional<FocusedElementIdentity> current = target.element.focusedElementIdentity();
    if (target.elementIdentity) {
        if (!current)
            throw staleElementMutationRefusal(elementMutationElementChanged);
        // The receipt error is translated so that callers meet the same stale refusal as for the
        // other pin checks.
        try {
            FocusedElementReceiptResolver::validate(*current, *target.elementIdentity,
                                                    KeyboardFocusValidationPhase::initial);
        } catch (const FocusedElementReceiptError&) {
            throw staleElementMutationRefusal(elementMutationElementChanged);
        }
    } else if (current || target.element.role() != target.role) {
        // An element that had no identity at resolution must still have none and keep its role.
        // One that gains an identity, or turns from "AXGroup" into "AXButton", is taken as
        // changed.
        throw staleElementMutationRefusal(elementMutationElementChanged);
    }
}

// A stale element met here is a refusal: the driver answers every write and action it sent with
// an outcome of its own, so an error of its vocabulary can only come before anything was sent.
UIAutomationActionResult<UIInputExecutionResult> UIAutomationService::normalizingElementMutationErrors(
    const std::function<UIAutomationActionResult<UIInputExecutionResult>()>& body) const {
    // Snapshot errors are normalised inside, and what comes out is turned into refusals here.
    // Failures that already carry an outcome pass as they are.
    try {
        return normalizingSnapshotErrors(body);
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (const TovikError& error) {
        // Only the three snapshot errors get a code. For any other TovikError it stays empty and
        // the original error is rethrown, so a timeout or an invalid input is not disguised as a
        // stale snapshot.
        std::optional<StandardErrorCode> code;
        if (error.is<TovikError::SnapshotNotFound>() || error.is<TovikError::SnapshotNotAvailable>())
            code = StandardErrorCode::snapshotNotFound;
        else if (error.is<TovikError::SnapshotStale>())
            code = StandardErrorCode::snapshotStale;
        if (!code)
            throw;
        const std::string description = error.localizedDescription();
        throw elementMutationRefusal(MutationRefusalReason::targetUnavailable, description,
                                     elementMutationFreshSnapshotHint, description, code);
    }
}

// The name comes from the label, else the value, else the "title" attribute, else "untitled". A
// secure field without a label falls through to its title even when it holds a value.
std::string UIAutomationService::describe(const DetectedElement& element) {
    std::string name = "untitled";
    if (element.label) {
        name = *element.label;
    } else if (element.value && !isSecureDetectedElement(element)) {
        // A secure field's text never becomes part of a message.
        name = *element.value;
    } else if (const auto title = element.attributes.find("title"); title != element.attributes.end()) {
        name = title->second;
    }
    return element.id + " " + std::string(platform::rawValue(element.type)) + ": " + name;
}

// For the actions "AXPress" and "AXShowMenu" the list reads "AXPress, AXShowMenu"; with no actions
// it reads "none advertised", so the sentence is not left without an ending.
std::string UIAutomationService::unsupportedActionMessage(const std::string& actionName,
                                                          const std::string& target,
                                                          const std::vector<std::string>& advertisedActions) {
    std::string list;
    for (const std::string& action : advertisedActions)
        list += (list.empty() ? "" : ", ") + action;
    return "Action '" + actionName + "' is not supported by " + target +
           ". Available actions: " + (advertisedActions.empty() ? std::string("none advertised") : list) +
           ".";
}

// Joins the snapshot lookup, the live search and the first pin check. The candidate is chosen
// before the lane is entered, so a bad target is refused even if the application does not answer.
UIAutomationService::ResolvedElementMutationTarget UIAutomationService::resolveOnElementMutationLane(
    const std::string& target, const std::string& snapshotId, const DesktopOperationPlan::CaptureReceipt& receipt,
    std::optional<std::int32_t> targetProcessIdentifier, bool requireUniqueMatch) const {
    ElementMutationCandidate candidate = elementMutationCandidate(target, snapshotId, requireUniqueMatch);
    const std::optional<std::int32_t> pid = elementMutationLaneProcess(targetProcessIdentifier, candidate.windowContext);
    if (!pid)
        throw staleElementMutationRefusal(elementMutationDifferentProcess);
    // The gate made here is not given to the work, so its count stays 0 and a timeout of this step
    // is reported as retry-safe. Validation runs in the same lane step, so an element that already
    // fails the pin is not returned.
    return onElementMutationLane(
        *pid, receipt, "Element resolution for '" + target + "'", std::make_shared<MutationGate>(),
        [lane = elementMutationLane(), candidate = std::move(candidate), targetProcessIdentifier, receipt] {
            ResolvedElementMutationTarget live = resolveActionTarget(lane, candidate, targetProcessIdentifier);
            validateElementMutationTarget(lane, live, receipt);
            return live;
        });
}

// Validates once before the driver is called and again in the check made right before the write.
// The first refuses without involving the driver; the second covers what changed while the driver
// prepared. Must run on the application's lane.
UIInputExecutionResult::Action UIAutomationService::setValueOnLane(const ElementMutationLane& lane,
                                                                   const ResolvedElementMutationTarget& pinned,
                                                                   const DesktopOperationPlan::CaptureReceipt& receipt,
                                                                   const UIElementValue& value,
                                                                   const std::shared_ptr<ApplicationReadLane::DispatchGate>& gate) {
    validateElementMutationTarget(lane, pinned, receipt);
    // The first validation stays outside this try, so its refusals are not worded as value
    // refusals.
    try {
        return lane.driver->setValue(
            value, pinned.element,
            gatedElementMutationCheck([&] { validateElementMutationTarget(lane, pinned, receipt); }, gate));
    } catch (const ActionInputError& error) {
        // The driver answers a write it sent with an outcome; the errors of its own it raises all
        // come before that write, so nothing was sent.
        throw elementValueRefusal(pinned.description, error);
    }
}

// ---- Value writes --------------------------------------------------------------------------------------

UIAutomationActionResult<ElementActionResult>
UIAutomationService::setValueWithOutcome(const std::string& target, const UIElementValue& value,
                                         const std::optional<std::string>& snapshotId) {
    // The whole request is arranged on the main actor. The plan only describes the steps; they run
    // when the executor is called near the end.
    return platform::MainActor::run([&] {
        // The ID has to be checked before the receipt, and the receipt made before the plan, which
        // is pinned to it.
        const std::string snapshotID = requireElementActionSnapshotID(snapshotId);
        const DesktopOperationPlan::CaptureReceipt receipt = elementMutationCaptureReceipt(snapshotID);
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(receipt.target.processIdentifier());
        const MutationSelector selector = elementMutationSelector(target);
        logger_.debug("Set value requested - target: {}", platform::log::Public{target});
        const std::optional<std::int32_t> processIdentifier = receipt.target.processIdentifier();
        // The plan's callbacks share these cells by pointer: the preparation fills the target and
        // the old value, the action route adds the verification, and the check after the write
        // stores the new value.
        const auto resolved = std::make_shared<std::optional<ResolvedElementMutationTarget>>();
        const auto cells = std::make_shared<SetValueCells>();
        const auto named = std::make_shared<std::optional<DetectedElement>>();
        // Turns a step that runs before a successful preparation into an error instead of a read
        // of an empty optional.
        const auto requireResolved = [resolved]() -> const ResolvedElementMutationTarget& {
            if (!*resolved)
                throw TovikError::operationError("Element mutation target was not prepared");
            return **resolved;
        };

        const DesktopOperationPlan plan(
            UIInputVerb::setValue, selector, receipt,
            inputPolicy_.strategy(UIInputVerb::setValue, receipt.bundleIdentifier),
            [this, resolved, cells, named, target, snapshotID, receipt, processIdentifier] {
                // Uniqueness is not demanded, so the first of several equal elements is written
                // to. The element is copied into `named` before the candidate is moved into the
                // lane's work, since the action route compares with it.
                ElementMutationCandidate candidate = elementMutationCandidate(target, snapshotID, false);
                *named = candidate.element;
                const std::optional<std::int32_t> pid =
                    elementMutationLaneProcess(processIdentifier, candidate.windowContext);
                if (!pid)
                    throw staleElementMutationRefusal(elementMutationDifferentProcess);
                // Resolution, pin check and reading the old value share one lane step and so one
                // 10 second limit. The results come back by value instead of being written to the
                // cells on the lane, so abandoned work leaves the cells alone.
                auto [found, oldValue] = onElementMutationLane(
                    *pid, receipt, "Element resolution for '" + target + "'", std::make_shared<MutationGate>(),
                    [lane = elementMutationLane(), candidate = std::move(candidate), processIdentifier, receipt] {
                        ResolvedElementMutationTarget live = resolveActionTarget(lane, candidate, processIdentifier);
                        // Comes before the value is read, so the old value is not taken from an
                        // element that fails the pin.
                        validateElementMutationTarget(lane, live, receipt);
                        std::optional<std::string> before = lane.valueReader(live.element);
                        return std::pair{std::move(live), std::move(before)};
                    });
                // Reached only if the lane step finished, so the old value and the target are
                // stored together or not at all.
                cells->oldValue = std::move(oldValue);
                *resolved = std::move(found);
            },
            std::function<DesktopOperationPlan::Routing()>([this, resolved, receipt] {
                // Starts from the receipt's bundle and prefers the one of the resolved target's
                // window. This works before preparation too, as an empty cell leaves the receipt's
                // bundle in place.
                std::optional<std::string> bundle = receipt.bundleIdentifier;
                if (*resolved && (*resolved)->bundleIdentifier)
                    bundle = (*resolved)->bundleIdentifier;
                return DesktopOperationPlan::Routing{inputPolicy_.strategy(UIInputVerb::setValue, bundle),
                                                     bundle};
            }),
            DesktopOperationPlan::ActionRoute([this, requireResolved, cells, named, receipt, value, processIdentifier] {
                const ResolvedElementMutationTarget& pinned = requireResolved();
                // A gate of its own for this step: its count covers the write alone and tells a
                // timeout before the write from one after it.
                const auto gate = std::make_shared<MutationGate>();
                UIInputExecutionResult::Action action = onElementMutationLane(
                    *processIdentifier, receipt, "The value write to " + pinned.description, gate,
                    [lane = elementMutationLane(), pinned, named, receipt, value, gate] {
                        // The element's words are compared with the snapshot first, then
                        // setValueOnLane checks the pin and writes. An element that now shows
                        // something else is refused with nothing sent.
                        requireSnapshotElementStill(named, pinned.element);
                        return setValueOnLane(lane, pinned, receipt, value, gate);
                    });
                // Kept beside the returned action because both the check after the write and the
                // final result need it. An empty value means the driver did not verify the write.
                cells->valueVerification = action.valueVerification();
                return action;
            }),
            DesktopOperationPlan::SynthesisRoute([resolved, target]() -> DesktopActionOutcome {
                // A value is never typed: refused before anything is sent.
                throw elementMutationRefusal(MutationRefusalReason::operationUnsupported,
                                             "Cannot set value on " +
                                                 (*resolved ? (*resolved)->description : target) +
                                                 ": Direct value setting is not supported for this element.",
                                             std::nullopt, std::nullopt, std::nullopt);
            }),
            [this, requireResolved, cells, value, receipt, processIdentifier](const UIInputExecutionResult& result) {
                const ResolvedElementMutationTarget& pinned = requireResolved();
                // From here on the write has gone out, so a failure is indeterminate and not a
                // refusal. It repeats the delivery and unit count of the result, so a caller knows
                // how much was sent.
                const auto unverified = [&](std::string message) {
                    return DesktopActionFailure::indeterminate(
                        DesktopActionOutcome::Route::local, result.outcome.delivery(),
                        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                        result.outcome.dispatchState().unitCount(), std::move(message),
                        "Observe the target before retrying this value mutation.", std::nullopt);
                };
                // With the driver's own verification no second read is made: the new value is the
                // text of its read-back, and the verification has to match the requested value,
                // that text and the action name.
                if (cells->valueVerification) {
                    cells->newValue = cells->valueVerification->readback.displayString();
                    if (!cells->valueVerification->matches(value, cells->newValue, result.actionName))
                        throw unverified("Accessibility value verification did not match its native result");
                } else {
                    // The write is out: a read-back that does not answer leaves it indeterminate.
                    const auto sent = std::make_shared<MutationGate>();
                    (void)sent->admit();
                    // The gate was admitted once beforehand, so its count is 1 although this step
                    // only reads. A read-back that takes longer than the limit is thereby reported
                    // as "after dispatch started" and not as retry-safe.
                    cells->newValue = onElementMutationLane(
                        *processIdentifier, receipt, "The value read-back of " + pinned.description, sent,
                        [reader = elementMutationValueReader_, element = pinned.element] { return reader(element); });
                }
                // Applies to both branches: a write whose result could not be read is not reported
                // as done.
                if (!cells->newValue)
                    throw unverified("Accessibility value could not be verified after setting");
            },
            [](const UIInputExecutionResult&) {},
            [cache = elementDetectionService_->axTreeCache()] { cache->removeAll(); });

        // The nesting matters: snapshot errors first become refusals inside, and the outer wrapper
        // then sees them and can retell them as a restart. The other way round, a raw snapshot
        // error would pass the restart check unnoticed.
        const UIAutomationActionResult<UIInputExecutionResult> executed = refusingRestartedElementMutation(
            processStartIdentityProvider_, receipt, "typing", "type into", "type on", [&] {
                return normalizingElementMutationErrors(
                    [&] { return desktopOperationExecutor_->executeWithTargetIdentity(plan); });
            });
        // Guards the two dereferenced or returned cells in case the executor came back without
        // having run the steps that fill them.
        if (!*resolved || !cells->newValue)
            throw TovikError::operationError("Element value result was not captured");
        return UIAutomationActionResult<ElementActionResult>(
            ElementActionResult{target, executed.payload.actionName, std::nullopt, cells->oldValue,
                                cells->newValue, cells->valueVerification, std::nullopt},
            executed.outcome, executed.targetIdentity);
    });
}

// Returns the payload alone; refusals and indeterminate failures still reach the caller as
// exceptions.
ElementActionResult UIAutomationService::setValue(const std::string& target, const UIElementValue& value,
                                                  const std::optional<std::string>& snapshotId) {
    return setValueWithOutcome(target, value, snapshotId).payload;
}

// ---- Named actions -------------------------------------------------------------------------------------

UIAutomationActionResult<ElementActionResult>
UIAutomationService::performActionWithOutcome(const std::string& target, const std::string& actionName,
                                              const std::optional<std::string>& snapshotId) {
    // Follows the same course as a value write, without an old value and without a read-back: what
    // a named action changes cannot be told from the element alone.
    return platform::MainActor::run([&] {
        const std::string snapshotID = requireElementActionSnapshotID(snapshotId);
        const DesktopOperationPlan::CaptureReceipt receipt = elementMutationCaptureReceipt(snapshotID);
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(receipt.target.processIdentifier());
        const MutationSelector selector = elementMutationSelector(target);
        logger_.debug("Perform action requested - target: {}, action: {}", platform::log::Public{target},
                      platform::log::Public{actionName});
        const std::optional<std::int32_t> processIdentifier = receipt.target.processIdentifier();
        const auto resolved = std::make_shared<std::optional<ResolvedElementMutationTarget>>();
        // Holds the element as the snapshot recorded it, while `resolved` holds the live one. The
        // check before the input compares the two.
        const auto named = std::make_shared<std::optional<DetectedElement>>();
        const auto requireResolved = [resolved]() -> const ResolvedElementMutationTarget& {
            if (!*resolved)
                throw TovikError::operationError("Element action target was not prepared");
            return **resolved;
        };

        const DesktopOperationPlan plan(
            UIInputVerb::performAction, selector, receipt,
            inputPolicy_.strategy(UIInputVerb::performAction, receipt.bundleIdentifier),
            [this, resolved, named, target, actionName, snapshotID, receipt, processIdentifier] {
                // Checked before the snapshot lookup and the live search, so a malformed name
                // costs no read of the application.
                if (!isValidAccessibilityActionName(actionName))
                    throw elementMutationRefusal(MutationRefusalReason::invalidRequest,
                                                 "Invalid action name '" + actionName +
                                                     "'. Use an accessibility action name such as AXPress.",
                                                 std::nullopt, std::nullopt, std::nullopt);
                *named = elementMutationCandidate(target, snapshotID, false).element;
                *resolved = resolveOnElementMutationLane(target, snapshotID, receipt, processIdentifier, false);
            },
            std::function<DesktopOperationPlan::Routing()>([this, resolved, receipt] {
                // The window's bundle, once resolved, takes the place of the receipt's, so the
                // policy is asked about the application that the action goes to.
                std::optional<std::string> bundle = receipt.bundleIdentifier;
                if (*resolved && (*resolved)->bundleIdentifier)
                    bundle = (*resolved)->bundleIdentifier;
                return DesktopOperationPlan::Routing{
                    inputPolicy_.strategy(UIInputVerb::performAction, bundle), bundle};
            }),
            DesktopOperationPlan::ActionRoute([this, requireResolved, named, receipt, actionName, processIdentifier] {
                // Taken by reference from the shared cell but captured by copy below, so the work
                // on the lane keeps its own target if it outlives this call.
                const ResolvedElementMutationTarget& pinned = requireResolved();
                const auto gate = std::make_shared<MutationGate>();
                return onElementMutationLane(
                    *processIdentifier, receipt, "The action '" + actionName + "' on " + pinned.description, gate,
                    [lane = elementMutationLane(), pinned, named, receipt, actionName, gate] {
                        // The full pin is checked once before the driver is called; the check
                        // right before the input then compares the element's words and asks the
                        // gate.
                        validateElementMutationTarget(lane, pinned, receipt);
                        // Separates errors raised before the input from those raised after it. It
                        // is set only once the check has passed, so a refusal by the check leaves
                        // it false.
                        bool sent = false;
                        // The lambda refers to values of the lane's own work, which live until the
                        // driver returns, so the references stay valid even when the caller has
                        // stopped waiting.
                        const std::function<void()> check = gatedElementMutationCheck(
                            [&] { requireSnapshotElementStill(named, pinned.element); }, gate);
                        try {
                            return lane.driver->performAction(actionName, pinned.element, [&] {
                                check();
                                sent = true;
                            });
                        } catch (const ActionInputError& error) {
                            // Once the action went out, its error is the application's answer and
                            // says nothing sure of what the action did.
                            if (sent)
                                throw DesktopActionFailure::indeterminate(
                                    DesktopActionOutcome::Route::local,
                                    DesktopActionOutcome::Delivery{
                                        DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                        DesktopActionOutcome::Delivery::Mode::background},
                                    DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                    DesktopActionOutcome::DispatchUnitCount::one(),
                                    "The action '" + actionName + "' on " + pinned.description +
                                        " was sent and answered with an error; what it did is unknown.",
                                    "Observe the target before retrying this action.", error.localizedDescription());
                            // Here nothing was sent, so a refusal is correct. Only an action or
                            // attribute the element does not support is reworded, with the list of
                            // actions it does advertise.
                            const auto* unsupported = error.as<ActionInputError::Unsupported>();
                            using Kind = ActionInputUnsupportedReason::Kind;
                            if (unsupported && (unsupported->reason.kind() == Kind::actionUnsupported ||
                                                unsupported->reason.kind() == Kind::attributeUnsupported))
                                throw elementMutationRefusal(
                                    MutationRefusalReason::operationUnsupported,
                                    unsupportedActionMessage(
                                        actionName, pinned.description,
                                        pinned.element.supportedActions().value_or(std::vector<std::string>{})),
                                    std::nullopt, std::nullopt, std::nullopt);
                            // Stale elements, denied permissions and other unsupported kinds go on
                            // unchanged.
                            throw;
                        }
                    });
            }),
            DesktopOperationPlan::SynthesisRoute([]() -> DesktopActionOutcome {
                // A named action has no equivalent in keys or clicks, so the synthesis route
                // reports it as unsupported instead of sending something else.
                throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
            }),
            [](const UIInputExecutionResult&) {}, [](const UIInputExecutionResult&) {},
            [cache = elementDetectionService_->axTreeCache()] { cache->removeAll(); });

        const UIAutomationActionResult<UIInputExecutionResult> executed = normalizingElementMutationErrors(
            [&] { return desktopOperationExecutor_->executeWithTargetIdentity(plan); });
        if (!*resolved)
            throw TovikError::operationError("Element action target was not prepared");
        // The anchor point comes from the execution. Old value, new value, verification and
        // selection stay empty because an action yields none of them.
        return UIAutomationActionResult<ElementActionResult>(
            ElementActionResult{target, executed.payload.actionName, executed.payload.anchorPoint,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt},
            executed.outcome, executed.targetIdentity);
    });
}

// For callers that need only the payload; the outcome and the target identity are dropped.
ElementActionResult UIAutomationService::performAction(const std::string& target,
                                                       const std::string& actionName,
                                                       const std::optional<std::string>& snapshotId) {
    return performActionWithOutcome(target, actionName, snapshotId).payload;
}

// ---- Text selection ------------------------------------------------------------------------------------

UIAutomationActionResult<ElementActionResult>
UIAutomationService::selectText(const std::string& target, const TextSelectionRequest& request,
                                const std::optional<std::string>& snapshotId) {
    return platform::MainActor::run([&] {
        // Refused before the snapshot is looked up, so an empty request gives the same error
        // whether or not the snapshot still exists.
        if (request.text.empty())
            throw elementMutationRefusal(MutationRefusalReason::invalidRequest,
                                         "Selection text must not be empty", std::nullopt, std::nullopt,
                                         std::nullopt);
        const std::string snapshotID = requireElementActionSnapshotID(snapshotId);
        const DesktopOperationPlan::CaptureReceipt receipt = elementMutationCaptureReceipt(snapshotID);
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(receipt.target.processIdentifier());
        const std::optional<UIAutomationTarget::ExactWindow> window = receipt.target.exactWindow();
        // Stricter than the other two operations, which also accept a receipt pinned to a process
        // alone. The window's owner and number are needed below to tie the found element to that
        // window.
        if (!window)
            throw staleElementMutationRefusal("Text selection requires a fresh exact-window snapshot.");
        const MutationSelector selector = elementMutationSelector(target);
        // The owner of the exact window serves both as the lane to run on and as the process the
        // live element has to belong to.
        const std::int32_t owner = window->identity().ownerProcessIdentifier;
        const std::int64_t windowID = window->identity().windowID;
        const auto resolved = std::make_shared<std::optional<ResolvedElementMutationTarget>>();
        // The driver returns the selection beside its action, but the plan's route can hand back
        // only the action, so the selection travels through this cell.
        const auto selection = std::make_shared<std::optional<TextSelectionResult>>();
        const auto named = std::make_shared<std::optional<DetectedElement>>();

        const DesktopOperationPlan plan(
            UIInputVerb::selectText, selector, receipt, UIInputStrategy::actionOnly,
            [this, resolved, named, target, snapshotID, receipt, owner, windowID] {
                *named = elementMutationCandidate(target, snapshotID, true).element;
                // Asks for a unique match, so two equal text fields are refused instead of the
                // first being used. The target stays in a local until its window is checked, so
                // the shared cell does not receive an element of another window.
                ResolvedElementMutationTarget found =
                    resolveOnElementMutationLane(target, snapshotID, receipt, owner, true);
                // With the receipt on window 101, an element of window 102 is refused, and so is
                // one without an identity, as its window cannot be shown to be the same.
                if (!found.elementIdentity || found.elementIdentity->windowID != windowID)
                    throw staleElementMutationRefusal(
                        "The selection target does not belong to the observed window.");
                *resolved = std::move(found);
            },
            // The policy is never asked: a selection has no other route.
            std::function<DesktopOperationPlan::Routing()>([receipt] {
                // The same strategy as the one given to the plan above, so routing cannot turn the
                // request into synthesised input.
                return DesktopOperationPlan::Routing{UIInputStrategy::actionOnly, receipt.bundleIdentifier};
            }),
            DesktopOperationPlan::ActionRoute([this, resolved, named, selection, receipt, request, owner] {
                if (!*resolved)
                    throw TovikError::invalidInput("Selection target was not prepared");
                const ResolvedElementMutationTarget& pinned = **resolved;
                const auto gate = std::make_shared<MutationGate>();
                ActionInputDriving::TextSelectionOutcome outcome = onElementMutationLane(
                    owner, receipt, "The text selection in " + pinned.description, gate,
                    [lane = elementMutationLane(), pinned, named, receipt, request, gate] {
                        // The pin is validated inside the check and so right before an input,
                        // together with the comparison to the snapshot. The lambda's references
                        // point into the lane's own work, not to the caller's locals.
                        return lane.driver->selectText(
                            pinned.element, request, gatedElementMutationCheck(
                                                         [&] {
                                                             // Process, window and identity come before the
                                                             // element's words: if the window has gone, the
                                                             // message names that instead of a changed text.
                                                             validateElementMutationTarget(lane, pinned, receipt);
                                                             requireSnapshotElementStill(named, pinned.element);
                                                         },
                                                         gate));
                    });
                *selection = std::move(outcome.selection);
                // Selection and action are separate members, so each can be moved out once without
                // disturbing the other.
                return std::move(outcome.action);
            }),
            DesktopOperationPlan::SynthesisRoute([]() -> DesktopActionOutcome {
                // Reports the missing attribute support as the reason: without a settable
                // selection there is no second way to select, such as dragging or typing keys.
                throw ActionInputError::unsupported(ActionInputUnsupportedReason::attributeUnsupported());
            }),
            [](const UIInputExecutionResult&) {}, [](const UIInputExecutionResult&) {},
            [cache = elementDetectionService_->axTreeCache()] { cache->removeAll(); });

        // As for a value write, snapshot errors become refusals before the restart check looks at
        // them; the words passed here shape the message and the hint for a selection.
        const UIAutomationActionResult<UIInputExecutionResult> executed = refusingRestartedElementMutation(
            processStartIdentityProvider_, receipt, "selection", "select in", "select on", [&] {
                return normalizingElementMutationErrors(
                    [&] { return desktopOperationExecutor_->executeWithTargetIdentity(plan); });
            });
        // Protects the dereference below if the run ended without the action route having stored a
        // selection.
        if (!*selection)
            throw TovikError::invalidInput("Selection result was not captured");
        // The action name is a fixed attribute name and is not taken from the execution result.
        // Old and new value stay empty, and the selection itself is the last member.
        return UIAutomationActionResult<ElementActionResult>(
            ElementActionResult{target, "AXSelectedTextRange", std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, **selection},
            executed.outcome, executed.targetIdentity);
    });
}

} // namespace tovik::automation
