// Prepared dialog presses and dismissals: one exact button chosen and retained, pressed once
// after owner, window, dialog and button are proven unchanged, confirmed only when the dialog
// is gone.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/DialogPreparedActions/PreparedDialogActions.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Turns a request for one dialog button into a receipt, and later presses that button from the
// receipt. Preparing runs as a read: it narrows the search to one window, dialog and button, then
// stores those elements with the request under the new receipt. Performing runs as a write on the
// receipt's window: it consumes the stored entry, repeats the search to prove nothing changed,
// presses, and polls until the dialog is gone or time runs out. The store is what links the two
// calls, so a receipt means nothing without its entry. Listing shares the candidate search but
// stores nothing.
PreparedDialogActions::PreparedDialogActions(std::shared_ptr<DialogLocator> locator,
                                             std::shared_ptr<DialogFocusManaging> focusService,
                                             std::shared_ptr<DialogPreparedActionStore> preparedActionStore,
                                             std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders)
    : logger_("app.tovik.core", "DialogService"), locator_(std::move(locator)),
      focusService_(std::move(focusService)), preparedActionStore_(std::move(preparedActionStore)),
      discoveryReaders_(std::move(discoveryReaders)) {}

namespace {

using PreparedOutcome = DesktopActionOutcome;
using PreparedStep = DesktopActionSequenceAccumulator::Step;

// Shared by the confirmed result and by the unverified and indeterminate failures, so the press is
// described the same way however it ends.
constexpr PreparedOutcome::Delivery kPreparedPressDelivery{
    PreparedOutcome::Delivery::Mechanism::accessibilityAction, PreparedOutcome::Delivery::Mode::background};
// Goes with refusals made before the press, where starting over cannot repeat an action. The hint
// below it goes with failures where the press may already have gone out, so the caller has to look
// first.
const std::string kPreparedFreshHint = "List the dialog again and prepare a fresh exact action.";
const std::string kPreparedObserveHint = "Observe the dialog before any retry.";

DesktopActionFailure preparedRefusal(std::string message, std::string hint,
                                     std::optional<std::string> cause = std::nullopt) {
    // A pre-dispatch refusal tells the caller that nothing was sent, so this helper belongs only
    // on paths that run before the press. Failures after that point are built as unverified or
    // indeterminate ones.
    return DesktopActionFailure::preDispatchRefusal(
        PreparedOutcome::Route::local, PreparedOutcome::RefusalReason::targetUnavailable, std::move(message),
        std::move(hint), std::move(cause), std::nullopt);
}

// Cancellation and desktop failures keep their meaning; anything else becomes `refusal` with
// the error as its cause.
template <typename F>
auto preparedMappingOtherErrors(const std::string& message, const std::string& hint, F&& body) {
    // The two specific handlers have to stand before the catch-all, otherwise a cancellation would
    // come out as a refusal and a desktop failure would lose its own outcome and hint.
    try {
        return body();
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        throw preparedRefusal(message, hint, platform::localizedDescriptionOf(std::current_exception()));
    }
}

std::string preparedButtonList(const std::vector<ulmark::Element>& buttons) {
    // The lane below is picked from the first button's process, so an empty list has to return
    // before front() is called.
    if (buttons.empty())
        return "none";
    // All titles are read in one trip, on a copy of the vector. Two buttons, the first titled OK
    // and the second without a title, give "0:OK, 1:untitled".
    return DialogAXReadRunner::offMainActor(buttons.front().underlyingElement.pid(), [buttons] {
        std::string list;
        for (std::size_t position = 0; position < buttons.size(); ++position) {
            const auto title = buttons[position].title();
            list += (position == 0 ? "" : ", ") + std::to_string(position) + ":" + title.value_or("untitled");
        }
        return list;
    });
}

// A prepared click names its button by equality alone: exact once trimmed, or normalised. Ellipses
// alone normalise to nothing, so they name only a button titled with those very ellipses.
const ControlWordsChooser& preparedButtonChooser() {
    // Built on the first call and shared afterwards. The language makes this initialisation
    // thread-safe, which matters because the chooser is used inside work handed to a read lane.
    // The lambdas capture nothing, so no request state is kept between calls.
    static const ControlWordsChooser chooser(
        {[](std::string_view text) { return platform::text::trimmingWhitespacesAndNewlines(text); },
         [](std::string_view text) { return DialogLocator::normalizedButtonText(text); }},
        std::nullopt);
    return chooser;
}

} // namespace

// Picks buttons by one of three rules: a dismissal goes by dismissalReading, a click whose text
// normalises to "default" goes by the OKButton identifier, and other clicks go by title. Both
// preparing and revalidating call it, so a change to a rule here affects both sides alike. It may
// return none or several; insisting on exactly one is left to the callers.
std::vector<ulmark::Element>
PreparedDialogActions::semanticButtons(const ulmark::Element& in,
                                       const DialogActionPreparationRequest& request) const {
    const bool dismiss = request.kind() == DialogPreparedActionKind::dismiss;
    // A click without button text matches nothing and comes back empty, which the callers turn
    // into a refusal. Past this point a click is known to have text, so the later dereferences of
    // it rely on this check.
    if (!dismiss && !request.buttonText())
        return {};
    // The buttons and what they say are read on the dialog's lane.
    struct SemanticChoice {
        std::vector<ulmark::Element> chosen;
        // Title of a button marked as cancel whose words say something else. It is used only to
        // word the refusal when nothing was chosen; if several such buttons exist, the last one
        // read is named.
        std::optional<std::string> markedCancelOtherwise;
        // The title of a button marked "OKButton" that "default" would have pressed, though it
        // throws work away.
        std::optional<std::string> markedDefaultOtherwise;
    };
    // The dismiss test comes first because a dismissal may carry no text to dereference. Text that
    // normalises to "default" never reaches the title match, so a button is not found by that word
    // as its title.
    const bool byName = !dismiss && DialogLocator::normalizedButtonText(*request.buttonText()) != "default";
    SemanticChoice choice =
        locator_->onReadLane(in, [in, request, dismiss, byName](const DialogLocator& service) {
            // The dialog and request are captured by value, so the work on the lane does not
            // depend on references to the caller's arguments.
            SemanticChoice read;
            const std::vector<ulmark::Element> buttons =
                DialogLocator::elementsOfOwnProcess(in, service.collectButtons(in));
            // These two vectors run in parallel: the entry at a given position in each belongs to
            // the same button. Anything added to one must be added to the other, or a title match
            // would select the wrong button.
            std::vector<ulmark::Element> pressable;
            std::vector<std::vector<std::string>> titles;
            for (const auto& button : buttons) {
                // The state is compared with true, so any other answer leaves the button out.
                // Skipped buttons do not enter the parallel vectors, which makes positions there
                // differ from positions in the collected list.
                if (button.isEnabled() != true || !DialogLocator::supportsAXPress(button))
                    continue;
                const auto identifier = button.attribute(ulmark::Attribute<std::string>("AXIdentifier"));
                const auto title = button.title();
                if (dismiss) {
                    // The count passed covers all collected buttons of the process, including
                    // those skipped as disabled or not pressable. One enabled button beside two
                    // disabled ones is therefore judged with a count of 3, not 1.
                    switch (DialogLocator::dismissalReading(title, identifier, buttons.size())) {
                    case DialogLocator::DismissalReading::presses:
                        read.chosen.push_back(button);
                        break;
                    case DialogLocator::DismissalReading::markedCancelOtherwise:
                        read.markedCancelOtherwise = title;
                        break;
                    case DialogLocator::DismissalReading::leaves:
                        break;
                    }
                } else if (byName) {
                    pressable.push_back(button);
                    // An untitled button still adds an empty list, which holds its place so that
                    // later positions stay in step.
                    titles.push_back(title ? std::vector<std::string>{*title} : std::vector<std::string>{});
                } else if (identifier == "OKButton") {
                    // The mark is the application's; the title is what the button does. "Erase"
                    // or "Löschen" marked so is pressed by its own title only.
                    if (ControlWordsChooser::discardsWork(title.value_or("")))
                        read.markedDefaultOtherwise = title;
                    else
                        read.chosen.push_back(button);
                }
            }
            // Matches are positions in the filtered list. With a disabled Save followed by enabled
            // Cancel and OK, the list holds Cancel at 0 and OK at 1, so match 1 selects OK.
            // Several matches are all kept, and the caller refuses them as ambiguous.
            if (byName)
                if (const auto named = preparedButtonChooser().choose(*request.buttonText(), titles))
                    for (const std::size_t position : named->matches)
                        read.chosen.push_back(pressable[position]);
            return read;
        });
    // A dismissal that has only a button marked Cancel whose title says otherwise is refused,
    // naming it: that button may throw the work away.
    if (choice.chosen.empty() && choice.markedCancelOtherwise)
        throw DialogLocator::cancelMarkRefusal(*choice.markedCancelOtherwise);
    // This title is set only on the "default" route, where the request has text, so the
    // dereference below holds. If another button marked OKButton was chosen, that choice stands
    // and no refusal is made.
    if (choice.chosen.empty() && choice.markedDefaultOtherwise)
        throw DialogLocator::standInRefusal(platform::text::trimmingWhitespacesAndNewlines(*request.buttonText()),
                                            "the button marked as the dialog's OK button",
                                            *choice.markedDefaultOtherwise);
    return std::move(choice.chosen);
}

// Without a target the locator's own discovery supplies the single candidate. With a target,
// exactly one dialog must match before its buttons are read, and then exactly one button; every
// other count throws.
std::vector<DialogLocator::PreparedActionCandidate>
PreparedDialogActions::preparedActionCandidates(const DialogActionPreparationRequest& for_) {
    if (!for_.target().hasTarget())
        return {locator_->discoveredActionCandidate(for_)};
    // Listing asks for candidates with a different membership, so a dialog that can be listed is
    // not thereby one that a targeted preparation accepts.
    const auto candidates = locator_->targetedDialogCandidates(
        for_.target(), DialogLocator::DialogCandidateMembership::structuralOnly);
    if (candidates.size() != 1)
        throw DialogLocator::dialogCandidateRefusal(for_.target(), candidates);
    const DialogLocator::TargetedDialogCandidate& candidate = candidates.front();
    ResolvedDialogTargetEvidence evidence =
        DialogLocator::resolvedTargetWithUniqueWindowProof(candidate, candidates);
    const auto buttons = semanticButtons(candidate.dialog, for_);
    // The empty last member, the discovery proof, marks this as a targeted candidate. Revalidation
    // and the presence check both branch on it to pick the matching way of looking again.
    if (buttons.size() == 1)
        return {PreparedActionCandidate{candidate.target, std::move(evidence), candidate.window,
                                        candidate.dialog, buttons.front(), std::nullopt}};
    // Zero matches and several matches get different wording; two matching buttons read as
    // "ambiguous across 2 exact matches".
    const std::string message =
        buttons.empty() ? std::string("No unique enabled AXPress dialog button matched the request.")
                        : "Dialog button selection is ambiguous across " + std::to_string(buttons.size()) +
                              " exact matches.";
    throw preparedRefusal(
        message,
        "Candidate window ID: " + std::to_string(candidate.target.identity().windowID) +
            ". Available buttons: " + preparedButtonList(locator_->collectButtons(candidate.dialog)) +
            ". Run dialog list and provide one unique exact button name.");
}

namespace {

DesktopActionFailure
actionCandidateRefusal(const DialogActionPreparationRequest& request,
                       const std::vector<DialogLocator::PreparedActionCandidate>& candidates) {
    std::vector<UIAutomationTarget::ExactWindow> targets;
    for (const auto& candidate : candidates)
        targets.push_back(candidate.target);
    const std::string message =
        candidates.empty() ? std::string("No unique enabled AXPress dialog button matched the request.")
                           : "Dialog action is ambiguous across " + std::to_string(candidates.size()) +
                                 " eligible window/dialog/button matches.";
    // A dismissal is not chosen by button text, so its advice is to narrow the window, while a
    // click is told to name the button.
    const std::string advice = request.kind() == DialogPreparedActionKind::clickButton
                                   ? " List the dialog and name one of its buttons exactly."
                                   : " Name by its id the one window whose dialog has one dismiss button.";
    return preparedRefusal(message, "Candidate window IDs: " + DialogLocator::candidateWindowIDs(targets) +
                                        "." + advice);
}

} // namespace

// The scope is global because the window is not known until the search has finished; performing
// can use the narrower window scope taken from the receipt. Nothing is pressed here, so read
// access is enough.
PreparedDialogActionReceipt
PreparedDialogActions::prepareDialogAction(const DialogActionPreparationRequest& request) {
    // Mapped once, around the whole operation: a spent enclosing budget or a lane that cannot be
    // had fails before the body runs and is a failed prepare like any other.
    return preparedMappingOtherErrors(
        "Dialog action target could not be prepared before any mutation.",
        "List the application and dialog again before retrying.", [&] {
            return platform::MainActor::run([&] {
                return locator_->runDialogOperation(
                    DesktopOperationScope::global(), DesktopOperationAccess::read, [&] {
                        const auto candidates = preparedActionCandidates(request);
                        if (candidates.size() != 1)
                            throw actionCandidateRefusal(request, candidates);
                        const PreparedActionCandidate& candidate = candidates.front();
                        // The button's own words, read on its lane.
                        const auto [own, identifier] = locator_->onReadLane(
                            candidate.button, [button = candidate.button](const DialogLocator&) {
                                return std::pair{
                                    button.title(),
                                    button.attribute(ulmark::Attribute<std::string>("AXIdentifier"))};
                            });
                        // The title comes from the first source that has one: the discovery proof,
                        // the button itself, the request's text, then this word. A button whose
                        // title is present but empty keeps the empty title. The value is stored
                        // for reporting in the result and is not used to find the button again.
                        std::string title = "Dismiss";
                        if (candidate.discoveryProof) {
                            title = candidate.discoveryProof->buttonTitle;
                        } else if (own) {
                            title = *own;
                        } else if (request.buttonText()) {
                            title = *request.buttonText();
                        }
                        // Both checks come after the last read and before the insert, so a
                        // preparation that was cancelled or ran out of time leaves no entry in the
                        // store. Without a current budget only cancellation is checked.
                        platform::checkCancellation();
                        if (const auto budget = DialogOperationDeadline::current())
                            budget->check();
                        PreparedDialogActionReceipt receipt{platform::UUID::random(), request.kind(),
                                                            candidate.target, candidate.resolvedTarget,
                                                            candidate.discoveryProof};
                        // The entry keeps the request as well as the elements, because
                        // revalidation repeats the original search and compares what it finds with
                        // the retained window, dialog and button.
                        preparedActionStore_->insert(DialogPreparedActionStore::Entry{
                            receipt, request, candidate.window, candidate.dialog, candidate.button,
                            std::move(title), identifier, preparedActionStore_->now()});
                        return receipt;
                    });
            });
        });
}

// Returns normally only when the fresh search gives the same target and elements; otherwise it
// throws. Elements are compared with each other, not by title, so a lookalike that does not
// compare equal is refused even if its words are the same.
void PreparedDialogActions::revalidatePreparedAction(const DialogPreparedActionStore::Entry& entry) {
    if (entry.receipt.discoveryProof) {
        const PreparedActionCandidate fresh = locator_->discoveredActionCandidate(entry.request);
        if (!(fresh.target == entry.receipt.target) || fresh.window != entry.window ||
            fresh.dialog != entry.dialog || fresh.button != entry.button)
            throw preparedRefusal("Discovered dialog changed before AXPress.", kPreparedFreshHint);
        platform::checkCancellation();
        return;
    }
    const DialogLocator::TargetedDialogCandidate fresh =
        locator_->revalidateDialogTarget(entry.receipt.target, entry.window, entry.dialog, "AXPress");
    // Finding the old button again is not enough. If one OK matched at preparation and two match
    // now, the size is 2 and the press is refused, because the request no longer names a single
    // button.
    const auto buttons = semanticButtons(fresh.dialog, entry.request);
    // The order matters: the size test guards front() on an empty vector, and the enabled state is
    // read last, as close to the press as this check gets.
    if (buttons.size() != 1 || buttons.front() != entry.button ||
        !locator_->onReadLane(entry.button, [button = entry.button](const DialogLocator&) {
            return button.isEnabled() == true && DialogLocator::supportsAXPress(button);
        }))
        throw preparedRefusal("Prepared dialog button changed or became ambiguous before AXPress.",
                              kPreparedFreshHint);
    platform::checkCancellation();
}

DialogLocator::DialogPresence
PreparedDialogActions::verifyPreparedDialogPresence(const DialogPreparedActionStore::Entry& entry) const {
    const DialogDiscoveryReaders& readers = *discoveryReaders_;
    const auto read = [&] {
        return entry.receipt.discoveryProof
                   ? locator_->discoveredDialogPresence(entry)
                   : locator_->exactWindowElementPresence(entry.receipt.target.identity(), entry.dialog);
    };
    // One read happens before the loop, so there is an answer even if the task is already
    // cancelled. With 25 ms pauses in 750 ms, at most about 30 more reads follow, fewer when reads
    // are slow. An unreadable dialog keeps the poll going just like a present one, and may still
    // turn out absent.
    const auto end = readers.now() + std::chrono::milliseconds(750);
    DialogPresence presence = read();
    while (presence != DialogPresence::absent && readers.now() < end && !platform::isCancelled()) {
        try {
            readers.sleep(std::chrono::milliseconds(25));
        } catch (...) {
            // A failed sleep ends the poll with the last answer instead of throwing. The press has
            // already been made by now, and an error escaping here would hide that from the
            // caller.
            return presence;
        }
        presence = read();
    }
    return presence;
}

namespace {

// Absence alone counts as success. An unreadable dialog is a failure too, since not being able to
// read it is no proof that it went away.
std::optional<DesktopActionFailure> postconditionFailure(DialogLocator::DialogPresence presence,
                                                         const DesktopActionOutcome& fallbackOutcome) {
    std::string message;
    switch (presence) {
    case DialogLocator::DialogPresence::absent:
        return std::nullopt;
    case DialogLocator::DialogPresence::present:
        message = "Dialog AXPress was accepted, but the same dialog remained present.";
        break;
    case DialogLocator::DialogPresence::unreadable:
        message = "Dialog AXPress was accepted, but dialog disappearance was unreadable.";
        break;
    }
    const std::string hint = "Capture fresh dialog state before deciding whether to retry.";
    // A press reader that claims a confirmed outcome still proved nothing about the dialog.
    if (auto failure = DesktopActionFailure::make(fallbackOutcome, message, hint))
        return failure;
    // Reached when the reported outcome could not be made into a failure. It states that one press
    // was accepted but its effect was not proven, which keeps it apart from a refusal where
    // nothing was sent.
    return DesktopActionFailure::dispatchedUnverified(
        DesktopActionOutcome::Route::local, kPreparedPressDelivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::one(), message, hint, std::nullopt);
}

std::map<std::string, std::string>
preparedActionDetails(const DialogPreparedActionStore::Entry& entry) {
    auto details = DialogLocator::dialogTargetDetails(entry.receipt.target);
    details["button"] = entry.resolvedButtonTitle;
    details["method"] = "button";
    // The identifier key is left out when the button had none or an empty one, so readers of the
    // details must allow for its absence.
    if (entry.resolvedButtonIdentifier && !entry.resolvedButtonIdentifier->empty())
        details["button_identifier"] = *entry.resolvedButtonIdentifier;
    return details;
}

} // namespace

DialogActionResult
PreparedDialogActions::performPreparedDialogAction(const PreparedDialogActionReceipt& receipt) {
    return platform::MainActor::run([&] {
        return locator_->runDialogOperation(
            DesktopOperationScope::window(receipt.target.identity()), DesktopOperationAccess::write, [&] {
                // The entry is consumed before revalidation, so a failure in the steps that follow
                // comes after the receipt was handed in. This is why the hints ask for a fresh
                // preparation.
                const DialogPreparedActionStore::Entry entry = preparedActionStore_->consume(receipt);
                // Revalidation runs inside the same write operation as the press and outside the
                // try block below, so its refusals leave unchanged and are not read as trouble
                // with the press.
                preparedMappingOtherErrors("Prepared dialog target could not be revalidated before AXPress.",
                                           "List the dialog and prepare a fresh exact action.",
                                           [&] { revalidatePreparedAction(entry); });
                DesktopActionSequenceAccumulator accumulator;
                // Declared outside the try block because the outcome is needed after it. Every
                // handler throws, so the code past the block runs only when this has a value.
                std::optional<DesktopActionOutcome> pressed;
                try {
                    platform::checkCancellation();
                    if (const auto budget = DialogOperationDeadline::current()) {
                        // Nothing has been sent yet, so an overrun budget is turned into a refusal
                        // here. Left alone, the error would fall to the catch-all below and be
                        // reported as a press whose completion is unknown.
                        try {
                            budget->check();
                        } catch (const TovikError& timeout) {
                            throw preparedRefusal(timeout.localizedDescription(), kPreparedFreshHint);
                        }
                    }
                    pressed = discoveryReaders_->press(entry.button);
                    // Recorded before the next cancellation check. The other way round, a
                    // cancellation arriving during the press would find an empty accumulator and
                    // nothing would show that a press was made.
                    accumulator.record(PreparedStep::reportedOutcome(
                        *pressed, DesktopActionOutcome::DispatchUnitCount::one()));
                    platform::checkCancellation();
                } catch (const platform::CancellationError&) {
                    if (auto failure = accumulator.cancellationFailure(
                            DesktopActionOutcome::Route::local,
                            "Dialog action was cancelled after AXPress may have been dispatched.",
                            kPreparedObserveHint,
                            "Cancellation occurred after the dialog action entered its leaf dispatch."))
                        throw *failure;
                    throw;
                } catch (const DesktopActionFailure& failure) {
                    // The failure keeps its own message, hint and cause, while the accumulator
                    // adds what had been recorded up to then.
                    throw accumulator.failure(failure, failure.message(), failure.hint(),
                                              failure.causeDescription());
                } catch (...) {
                    // An unexpected error from the press does not tell whether the button was hit,
                    // so it is reported as indeterminate with one unit, not as a refusal that
                    // would invite a plain retry.
                    throw DesktopActionFailure::indeterminate(
                        DesktopActionOutcome::Route::local, kPreparedPressDelivery,
                        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                        DesktopActionOutcome::DispatchUnitCount::one(),
                        "Dialog AXPress returned without reliable completion evidence.", kPreparedObserveHint,
                        platform::localizedDescriptionOf(std::current_exception()));
                }
                const DialogPresence presence = verifyPreparedDialogPresence(entry);
                // Tested before the presence is judged, so a cancelled call ends as cancelled even
                // if the dialog was seen to disappear.
                if (platform::isCancelled()) {
                    if (auto failure = accumulator.cancellationFailure(
                            DesktopActionOutcome::Route::local,
                            "Dialog action was cancelled while verifying its postcondition.",
                            kPreparedObserveHint, "Cancellation occurred after AXPress dispatch."))
                        throw *failure;
                    throw platform::CancellationError();
                }
                if (auto failure = postconditionFailure(
                        presence, accumulator.successResolution().outcome.value_or(*pressed)))
                    throw *failure;
                const UIAutomationTarget::ExactWindow& target = receipt.target;
                // The confirmed change rests on the dialog having gone, not on what the press
                // reported about itself; that report served only to build a failure above.
                return DialogActionResult(
                    true,
                    receipt.kind == DialogPreparedActionKind::dismiss ? DialogActionType::dismiss
                                                                      : DialogActionType::clickButton,
                    preparedActionDetails(entry),
                    DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local,
                                                          kPreparedPressDelivery,
                                                          DesktopActionOutcome::DispatchUnitCount::one()),
                    std::nullopt, target.identity(), target.bounds(), target.focusedElement(),
                    receipt.resolvedTarget);
            });
    });
}

// Zero or several matching dialogs are refused, so the result describes a single one. Errors are
// not mapped to refusals here, unlike in preparation, and reach the caller as thrown.
DialogElements PreparedDialogActions::listDialogElements(const DialogTargetSelector& target) {
    return platform::MainActor::run([&] {
        return locator_->runDialogOperation(
            DesktopOperationScope::global(), DesktopOperationAccess::read, [&] {
                const auto candidates = locator_->targetedDialogCandidates(
                    target, DialogLocator::DialogCandidateMembership::structuralThenClassified);
                if (candidates.size() != 1)
                    throw DialogLocator::dialogCandidateRefusal(target, candidates);
                const DialogLocator::TargetedDialogCandidate& candidate = candidates.front();
                return locator_->readDialogMetadata(
                    candidate.dialog, candidate.target.identity().processIdentity(),
                    DialogLocator::resolvedTargetWithUniqueWindowProof(candidate, candidates));
            });
    });
}

} // namespace tovik::automation
