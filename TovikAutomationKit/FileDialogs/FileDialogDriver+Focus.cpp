#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityElementCore/Element+AncestorWalk.hpp"
#include "TovikAutomationKit/DialogLocation/DialogFileDialogOwningWindow.hpp"
#include "TovikAutomationKit/FileDialogs/DialogFileDialogSteps.hpp"
#include "TovikAutomationKit/DialogLocation/DialogTraversal.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDriver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedBackgroundWindowAX.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

// Focusing and expanding an open or save panel, and the failure preservation every file-dialog
// stage leaves through.

namespace tovik::automation {

namespace {

using file_dialog_steps::recordStep;
using file_dialog_steps::stepsOutcome;

const std::string kObserveFileDialog = "Observe the exact file dialog before retrying.";

std::optional<DesktopActionTargetReceipt>
fileDialogReceipt(const std::optional<UIAutomationTarget::ExactWindow>& target) {
    if (!target)
        return std::nullopt;
    const WindowMutationIdentity& identity = target->identity();
    return DesktopActionTargetReceipt{identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity,
                                      identity.windowID};
}

} // namespace

// The control of the panel's own that a click at `point` would press: the element the hit test
// answers there, or one holding it inside the panel (a button's own label answers for it), that
// offers a press action, or may (its actions cannot be read). Named by its role.
std::optional<std::string> FileDialogDriver::panelControlPressedAt(const ulmark::Element& dialog,
                                                                   platform::Point point) const {
    return onReadLane(dialog, [dialog, point](const FileDialogDriver&) -> std::optional<std::string> {
        std::optional<std::string> pressed;
        ulmark::walkAncestors(ulmark::Element::elementAtPoint(point, 0),
                            [&pressed, &dialog](const ulmark::Element& current) -> std::optional<ulmark::Element> {
                                if (current == dialog)
                                    return std::nullopt;
                                const auto actions = current.supportedActions();
                                if (!actions ||
                                    std::find(actions->begin(), actions->end(), "AXPress") != actions->end()) {
                                    pressed = current.role().value_or("an element without a role");
                                    return std::nullopt;
                                }
                                return current.parent();
                            });
        return pressed;
    });
}

// One click at the panel's centre, converted as any failed global dispatch is, sent only where
// the hit test answers the panel itself: a window over it would take the click, and press
// whatever of its own lies there. A panel covered there is raised through accessibility first,
// and still covered, the click is refused; one whose own control lies there is not clicked.
std::optional<DesktopActionOutcome>
FileDialogDriver::clickDialogCenterIfPossible(const ulmark::Element& dialog) const {
    const auto frame = onReadLane(dialog, [dialog](const FileDialogDriver&) {
        return std::pair{dialog.position(), dialog.size()};
    });
    const auto& [position, size] = frame;
    if (!position || !size || !(size->width > 0) || !(size->height > 0))
        return std::nullopt;
    const platform::Rect bounds(*position, *size);
    const platform::Point centre{bounds.midX(), bounds.midY()};
    DesktopActionSequenceAccumulator steps;
    if (pointerTargetCoveredAt(dialog, centre, "the file dialog")) {
        // The panel's own window, and the panel itself where it is a window of its own: a sheet
        // comes forward with the window it hangs from, or by itself.
        const ulmark::Element window = file_dialog_steps::fileDialogOwningWindow(dialog, 0.5F);
        const DesktopActionOutcome::Delivery delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                                      DesktopActionOutcome::Delivery::Mode::background};
        for (const ulmark::Element& raised : window == dialog ? std::vector<ulmark::Element>{dialog}
                                                              : std::vector<ulmark::Element>{window, dialog}) {
            try {
                locator().changeOnLane(raised, delivery, [raised] {
                    raised.performAction("AXRaise");
                    return true;
                });
                steps.record(DesktopActionSequenceAccumulator::Step::outcome(DesktopActionOutcome::dispatchedUnverified(
                    DesktopActionOutcome::Route::local, delivery,
                    DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                    DesktopActionOutcome::DispatchUnitCount::one())));
            } catch (const DesktopActionFailure& failure) {
                throw steps.failure(failure, failure.message(), failure.hint(), failure.causeDescription());
            } catch (const ulmark::AccessibilitySystemError& error) {
                // A raise the application refuses leaves the hit test to decide; one it may have
                // carried out is counted as sent.
                if (!BoundedBackgroundWindowAX::callProvesNotPerformed(static_cast<std::int32_t>(error.axError())))
                    steps.record(DesktopActionSequenceAccumulator::Step::mayHaveDispatched(
                        DesktopActionOutcome::Route::local, delivery, DesktopActionOutcome::DispatchUnitCount::one()));
            }
        }
        if (const auto covered = pointerTargetCoveredAt(dialog, centre, "the file dialog")) {
            const DesktopActionFailure refusal = DesktopActionFailure::preDispatchRefusal(
                DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
                "Another window lies over the file dialog where it would be clicked.",
                "Close or move what covers the file dialog, then retry.", *covered, std::nullopt);
            throw steps.successResolution().mutationDispatched()
                ? steps.failure(refusal, refusal.message(), refusal.hint(), refusal.causeDescription())
                : refusal;
        }
    }
    // A control of the panel's own at its centre would be pressed by the click, whatever it does:
    // the panel is left without it, and each key after proves the focus it needs.
    if (const auto control = panelControlPressedAt(dialog, centre)) {
        logger().debug("Focusing click left out: a {} of the file dialog lies at its centre", *control);
        return stepsOutcome(steps);
    }
    // Proven again right before the press goes down: the panel itself, and none of its own
    // controls, answers the hit test at its centre.
    auto gate = platform::cg::InputGate::desktop(
        [this, dialog](const platform::cg::Event& next) -> std::optional<std::string> {
            if (auto covered = pointerTargetCoveredAt(dialog, next.location(), "the file dialog"))
                return covered;
            if (const auto control = panelControlPressedAt(dialog, next.location()))
                return "A " + *control + " of the file dialog lies at its centre.";
            return std::nullopt;
        });
    try {
        if (ulmark::Element::clickAt(centre, ulmark::MouseButton::left, 1, gate) !=
                platform::cg::InputGate::Run::posted &&
            gate.presses() == 0) {
            const DesktopActionFailure refusal = DesktopActionFailure::preDispatchRefusal(
                DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
                "Another window lies over the file dialog where it would be clicked.",
                "Close or move what covers the file dialog, then retry.", gate.lost(), std::nullopt);
            throw steps.successResolution().mutationDispatched()
                ? steps.failure(refusal, refusal.message(), refusal.hint(), refusal.causeDescription())
                : refusal;
        }
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            fileDialogGlobalInput("focus the file dialog", 1, [error] { std::rethrow_exception(error); });
        } catch (const DesktopActionFailure& failure) {
            throw steps.failure(failure, failure.message(), failure.hint(), failure.causeDescription());
        }
    }
    steps.record(DesktopActionSequenceAccumulator::Step::outcome(DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                       DesktopActionOutcome::Delivery::Mode::foreground},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt)));
    return stepsOutcome(steps);
}

namespace {

// A label of the disclosure names showing or hiding the details; one that merely holds the words
// ("Always show details") is another control.
bool namesDetailsDisclosure(const std::optional<std::string>& label) {
    return label && (DialogLocator::labelNames(*label, "show details") ||
                     DialogLocator::labelNames(*label, "hide details"));
}

bool isDisclosureCandidate(const ulmark::Element& element) {
    if (element.role() == "AXDisclosureTriangle")
        return true;
    const std::string identifier = element.identifier().value_or("");
    for (const char* word : {"DISCLOSURE_TRIANGLE", "DISCLOSURE", "ShowDetails", "HideDetails"}) {
        if (platform::text::localizedCaseInsensitiveContains(identifier, word))
            return true;
    }
    return namesDetailsDisclosure(element.title()) || namesDetailsDisclosure(element.descriptionText());
}

} // namespace

std::exception_ptr
file_dialog_steps::preservingFileDialogFailure(std::exception_ptr error,
                                               const DesktopActionSequenceAccumulator& after,
                                               const std::optional<UIAutomationTarget::ExactWindow>& target) {
    const auto receipt = fileDialogReceipt(target);
    try {
        std::rethrow_exception(error);
    } catch (const DesktopActionFailure& failure) {
        return std::make_exception_ptr(after
                                           .failure(failure, failure.message(),
                                                    failure.hint().value_or(kObserveFileDialog),
                                                    failure.causeDescription())
                                           .attributed(receipt));
    } catch (const platform::CancellationError& cancellation) {
        if (auto cancelled = after.cancellationFailure(
                DesktopActionOutcome::Route::local,
                "File-dialog handling was cancelled after a mutation may have started.", kObserveFileDialog,
                cancellation.localizedDescription()))
            return std::make_exception_ptr(cancelled->attributed(receipt));
    } catch (...) {
    }
    const DesktopActionSequenceAccumulator::Resolution resolution = after.successResolution();
    if (!resolution.mutationDispatched())
        return error;
    const auto& outcome = resolution.outcome;
    return std::make_exception_ptr(
        DesktopActionFailure::indeterminate(
            outcome ? outcome->route() : DesktopActionOutcome::Route::local,
            outcome ? outcome->delivery() : std::nullopt,
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
            resolution.mutationDisposition.unitCount(),
            "File-dialog handling failed after an earlier mutation was dispatched.", kObserveFileDialog,
            platform::localizedDescriptionOf(error))
            .attributed(receipt));
}

std::optional<DesktopActionOutcome> FileDialogDriver::ensureDialogFocus(const ulmark::Element& dialog,
                                                                        const OptionalText& appName) {
    DesktopActionSequenceAccumulator steps;
    return file_dialog_steps::preservingSteps(steps, std::nullopt, [&] {
        // Only the panel's own process is brought forward: another that answers to the name would
        // take the keys meant for the panel.
        const auto application = appName ? DialogLocator::runningApplication(*appName) : nullptr;
        if (application && application->processIdentifier() == dialog.underlyingElement.pid()) {
            const auto frontmost = platform::workspace::backend()->frontmostApplication();
            if (!frontmost || frontmost->processIdentifier() != application->processIdentifier()) {
                platform::checkCancellation();
                if (application->activate(platform::workspace::kActivateAllWindows))
                    steps.record(DesktopActionSequenceAccumulator::Step::outcome(
                        DesktopActionOutcome::dispatchedUnverified(
                            DesktopActionOutcome::Route::local,
                            DesktopActionOutcome::Delivery{
                                DesktopActionOutcome::Delivery::Mechanism::nativeFramework,
                                DesktopActionOutcome::Delivery::Mode::foreground},
                            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                            DesktopActionOutcome::DispatchUnitCount::make(1))));
                file_dialog_steps::fileDialogWait(*discoveryReaders_, std::chrono::milliseconds(150));
            }
        }
        recordStep(steps, clickDialogCenterIfPossible(dialog));
        return stepsOutcome(steps);
    });
}

std::optional<DesktopActionOutcome>
FileDialogDriver::ensureFileDialogExpandedIfNeeded(const ulmark::Element& dialog) {
    // The disclosure control and what it says, read on the panel's lane; a collapsed one only.
    const auto candidate =
        onReadLane(dialog, [dialog](const FileDialogDriver&) -> std::optional<ulmark::Element> {
            const auto found = DialogTraversal::visitUniqueDepthFirst(
                dialog, file_dialog_steps::fileDialogSheetFirstChildren, isDisclosureCandidate);
            if (!found)
                return std::nullopt;
            const std::string title = found->title().value_or("");
            const std::string description = found->descriptionText().value_or("");
            const bool collapsed = DialogLocator::labelNames(title, "show details") ||
                                   DialogLocator::labelNames(description, "show details") ||
                                   (title.empty() && description.empty());
            return collapsed ? found : std::nullopt;
        });
    if (!candidate)
        return std::nullopt;
    DesktopActionSequenceAccumulator steps;
    return file_dialog_steps::preservingSteps(steps, std::nullopt, [&] {
        recordStep(steps, pressOrClick(*candidate, true));
        file_dialog_steps::fileDialogWait(*discoveryReaders_, std::chrono::milliseconds(250));
        return stepsOutcome(steps);
    });
}

} // namespace tovik::automation
