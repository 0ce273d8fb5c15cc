// What proves that each dialog road's input lands where it is aimed. Every global key and click
// goes through an input gate (platform::cg::InputGate), which runs the road's proof right before
// each event; a press action or an accessibility write goes to the element itself, so what proves
// it is that element's identity and meaning.
//
// Global keys and chords (`fileDialogKeyGate`, each key):
// - the file name typed when the name field refuses its value (updateFilename): Cmd-A, then each
//   character: the panel's process is frontmost and its focused element is the name field chosen
//   (fileDialogKeyInput, typeTextValue).
// - the path field's fallback (navigateToDirectory): Cmd-A, each character of the path, and the
//   Return that commits it: the panel's process is frontmost and its focused element is the path
//   field.
// - "Go to Folder" (performGoToFolderKeyboardNavigation): Cmd-Shift-G: the panel's process is
//   frontmost with its focus inside the panel; Cmd-A, each character and Return: its focused
//   element is the text field that key opened inside the panel, one the panel did not have before
//   it (fileDialogOpenedField).
// - exact and legacy dialog text input (PreparedDialogActions+DialogInput.cpp): Cmd-A, Delete and each
//   character: the focus service proves the dialog's window focused, its application frontmost
//   and its focused element the re-proven field (requireDialogDispatchFocus).
// - forced dismissal (PreparedDialogActions+ForcedDismissal.cpp): the one Escape: the focus service proves
//   the exact dialog holds the desktop's keyboard focus (requireDialogGlobalKeyboardFocus).
//
// Pointer clicks (each press):
// - the fallback of a control without a press action (pressOrClick: the save's button, the
//   disclosure control, a button clicked by its title) and of a field without a focus route
//   (focusTextField): at its centre, the system-wide hit test answers the control itself or an
//   element inside it, of its process, and no sheet between (fileDialogGlobalPointerClick).
// - the focusing click into a panel (clickDialogCenterIfPossible): at its centre, the hit test
//   answers the panel, not a sheet hanging in it, and no control of the panel's own that offers a
//   press (or may) lies there; a covered panel is raised first and refused while still covered.
//
// Press actions and accessibility writes, each addressed to its element:
// - a control's press (pressOrClick, the prepared press, the dismissal's press, Replace): the
//   control is of the dialog's own process and what it means was chosen before (its title, its
//   identifier, a disclosure's "Show Details", the exact confirmation's one Replace).
// - a field's focus write or press (focusTextField, and the exact road's own), its value (the name,
//   the path, background input) and its caret (background input): the field is of the dialog's
//   own process, chosen by what it says, and re-proven the same element before the write where
//   the road pins it.
// - a window's raise (the focusing click) and an application's activation (ensureDialogFocus,
//   the focus service): the panel's own window and process; an application named by the caller
//   is activated only when it is the panel's process.

#include <algorithm>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityElementCore/Element+AncestorWalk.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogOperationDeadline.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"

namespace tovik::automation {

namespace {

using PressOutcome = DesktopActionOutcome;
using PressDelivery = PressOutcome::Delivery;

constexpr auto kDialogPressRoute = PressOutcome::Route::local;

PressDelivery dialogForeground(PressDelivery::Mechanism mechanism) {
    return PressDelivery{mechanism, PressDelivery::Mode::foreground};
}

PressOutcome dialogDispatched(PressDelivery::Mechanism mechanism, std::optional<std::int64_t> unitCount) {
    return PressOutcome::dispatchedUnverified(kDialogPressRoute, dialogForeground(mechanism),
                                              PressOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                              unitCount ? PressOutcome::DispatchUnitCount::make(*unitCount)
                                                        : std::nullopt);
}

DesktopActionFailure dialogIndeterminate(PressDelivery::Mechanism mechanism, std::int64_t unitCount,
                                         std::string message, std::string hint,
                                         std::optional<std::string> causeDescription) {
    return DesktopActionFailure::indeterminate(kDialogPressRoute, dialogForeground(mechanism),
                                               PressOutcome::IndeterminateEvidence::completionUnknown,
                                               PressOutcome::DispatchUnitCount::make(unitCount),
                                               std::move(message), std::move(hint),
                                               std::move(causeDescription));
}

DesktopActionFailure dialogPressRefusal(PressOutcome::RefusalReason reason, std::string message,
                                        std::string hint, std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(kDialogPressRoute, reason, std::move(message),
                                                    std::move(hint), std::move(cause), std::nullopt);
}

// Where `element` lies against `ancestor`, in its process: inside it (or `ancestor` itself),
// inside a sheet that hangs in it, or elsewhere.
enum class DialogElementPlace { inside, insideASheet, outside };

DialogElementPlace dialogElementPlace(const ulmark::Element& element, const ulmark::Element& ancestor) {
    const auto pid = element.pid();
    if (!pid || pid != ancestor.pid())
        return DialogElementPlace::outside;
    bool throughSheet = false;
    DialogElementPlace place = DialogElementPlace::outside;
    ulmark::walkAncestors(element, [&](const ulmark::Element& current) -> std::optional<ulmark::Element> {
        if (current == ancestor) {
            place = throughSheet ? DialogElementPlace::insideASheet : DialogElementPlace::inside;
            return std::nullopt;
        }
        throughSheet = throughSheet || current.role() == "AXSheet";
        return current.parent();
    });
    return place;
}

// What a key to the focused element reaches belongs to `ancestor` when that element lies inside
// it, a sheet of its own included (its "Go to Folder" field).
bool dialogElementLiesWithin(const ulmark::Element& element, const ulmark::Element& ancestor) {
    return dialogElementPlace(element, ancestor) != DialogElementPlace::outside;
}

// An element as a refusal names it: its role and title, never what it holds.
std::string dialogInputHolder(const ulmark::Element& element) {
    const auto title = element.title();
    return element.role().value_or("an element without a role") +
           (title && !title->empty() ? " \"" + *title + "\"" : std::string());
}

std::string dialogProcessName(std::int32_t pid) {
    return "process " + std::to_string(pid);
}

DesktopActionFailure fileDialogKeyboardRefusal(const std::string& cause, std::int64_t sentUnits) {
    if (sentUnits < 1)
        return dialogPressRefusal(PressOutcome::RefusalReason::targetUnavailable,
                                  "The file dialog does not hold the keyboard focus its input is meant for.",
                                  "Bring the file dialog forward and observe it before retrying.", cause);
    return DesktopActionFailure::dispatchedUnverified(
        kDialogPressRoute, dialogForeground(PressDelivery::Mechanism::globalEvents),
        PressOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, PressOutcome::DispatchUnitCount::make(sentUnits),
        "The file dialog lost the keyboard focus after its input started.",
        "Observe the file dialog and what took its focus before retrying.", cause);
}

// Each read and press below goes to the control's application: on its read lane when asked on
// the main actor.
bool dialogOffersPress(const ulmark::Element& element) {
    return DialogAXReadRunner::offMainActor(element.underlyingElement.pid(), [element] {
        const auto actions = element.supportedActions();
        return actions && std::find(actions->begin(), actions->end(), "AXPress") != actions->end();
    });
}

// The centre of a frame with a positive width and height.
std::optional<platform::Point> dialogControlCentre(const ulmark::Element& element) {
    return DialogAXReadRunner::offMainActor(element.underlyingElement.pid(),
                                            [element]() -> std::optional<platform::Point> {
                                                const auto position = element.position();
                                                const auto size = element.size();
                                                if (!position || !size || !(size->width > 0) ||
                                                    !(size->height > 0))
                                                    return std::nullopt;
                                                const platform::Rect frame(*position, *size);
                                                return platform::Point{frame.midX(), frame.midY()};
                                            });
}

// Presses, passing a failure through unchanged and turning any other error into `failure`: an
// application that did not answer the press in time may still have carried it out.
PressOutcome dialogPress(const ulmark::Element& element,
                         const std::function<DesktopActionFailure(std::string)>& failure) {
    try {
        DialogAXReadRunner::offMainActor(element.underlyingElement.pid(), [element] {
            element.performAction("AXPress");
            return true;
        });
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        throw failure(platform::localizedDescriptionOf(std::current_exception()));
    }
    return dialogDispatched(PressDelivery::Mechanism::accessibilityAction, 1);
}

} // namespace

DesktopActionOutcome
FileDialogDriver::fileDialogGlobalInput(const std::string& operation, std::int64_t unitCount,
                                        const std::function<void()>& dispatch,
                                        const std::function<std::int64_t()>& sent) const {
    if (unitCount < 1)
        return PressOutcome::confirmedNoChange(kDialogPressRoute);
    // What may have gone out when the step stopped: all of it, unless the step counts.
    const auto reached = [&] { return sent ? sent() : unitCount; };
    try {
        dispatch();
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (const platform::CancellationError&) {
        // Typing stops between characters when cancelled: the caller says what was sent before.
        throw;
    } catch (const TovikError& error) {
        if (error.is<TovikError::PermissionDeniedEventSynthesizing>())
            throw DesktopActionFailure::preDispatchRefusal(
                kDialogPressRoute, PressOutcome::RefusalReason::permissionDenied,
                "Cannot " + operation + " without Event Synthesizing permission.",
                "Grant Event Synthesizing permission before retrying.", error.localizedDescription(),
                std::nullopt);
        if (reached() < 1)
            throw;
        throw dialogIndeterminate(PressDelivery::Mechanism::globalEvents, reached(),
                                  "File-dialog input returned without reliable dispatch evidence.",
                                  "Observe the file dialog before retrying.", error.localizedDescription());
    } catch (...) {
        if (reached() < 1)
            throw;
        throw dialogIndeterminate(PressDelivery::Mechanism::globalEvents, reached(),
                                  "File-dialog input returned without reliable dispatch evidence.",
                                  "Observe the file dialog before retrying.",
                                  platform::localizedDescriptionOf(std::current_exception()));
    }
    return dialogDispatched(PressDelivery::Mechanism::globalEvents, unitCount);
}

platform::cg::InputGate FileDialogDriver::fileDialogKeyGate(const FileDialogKeyTarget& target,
                                                            bool withinBudget) const {
    return platform::cg::InputGate::desktop([this, target, withinBudget](const platform::cg::Event&) {
        if (withinBudget)
            checkTypingBudget();
        const auto taken = fileDialogKeyboardTakenBy(target);
        if (taken)
            logger_.error("File-dialog input stopped: {}", *taken);
        return taken;
    });
}

DesktopActionOutcome FileDialogDriver::fileDialogKeyInput(
    const std::string& operation, const FileDialogKeyTarget& target,
    const std::function<platform::cg::InputGate::Run(platform::cg::InputGate&)>& keys) const {
    requireFileDialogKeyTarget(target, 0);
    auto gate = fileDialogKeyGate(target);
    return fileDialogGlobalInput(operation, 1, [&] {
        if (keys(gate) != platform::cg::InputGate::Run::posted)
            throw fileDialogKeyboardRefusal(gate.lost().value_or(""), gate.posted() > 0 ? 1 : 0);
    });
}

DesktopActionOutcome FileDialogDriver::fileDialogGlobalPointerClick(const ulmark::Element& onto,
                                                                    platform::Point at,
                                                                    const std::string& operation) const {
    // A window over the control would take the click and press whatever of its own lies there:
    // proven right before the press goes down.
    auto gate = platform::cg::InputGate::desktop([this, onto](const platform::cg::Event& next) {
        return pointerTargetCoveredAt(onto, next.location(), "the dialog control");
    });
    try {
        if (ulmark::Element::clickAt(at, ulmark::MouseButton::left, 1, gate) !=
                platform::cg::InputGate::Run::posted &&
            gate.presses() == 0)
            throw dialogPressRefusal(PressOutcome::RefusalReason::targetUnavailable,
                                     "Another window lies over the dialog control where it would be clicked.",
                                     "Close or move what covers the dialog, then retry.", gate.lost());
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        return fileDialogGlobalInput(operation, 1, [error] { std::rethrow_exception(error); });
    }
    return dialogDispatched(PressDelivery::Mechanism::globalEvents, std::nullopt);
}

std::optional<std::string> FileDialogDriver::pointerTargetCoveredAt(const ulmark::Element& target,
                                                                    platform::Point point,
                                                                    const std::string& named) const {
    return onReadLane(target, [target, point, named](const FileDialogDriver&) -> std::optional<std::string> {
        const std::string at =
            "at (" + platform::text::describe(point.x) + ", " + platform::text::describe(point.y) + ")";
        const auto hit = ulmark::Element::elementAtPoint(point, 0);
        if (!hit)
            return "No element answers the hit test " + at + ".";
        const auto pid = hit->pid();
        if (!pid || pid != target.pid())
            return "An element of process " + (pid ? std::to_string(*pid) : std::string("(unknown)")) + " lies " +
                   at + ".";
        // A sheet hanging in the target is no part to click into: its own buttons lie there.
        switch (dialogElementPlace(*hit, target)) {
        case DialogElementPlace::inside:
            return std::nullopt;
        case DialogElementPlace::insideASheet:
            return "A sheet inside " + named + " lies " + at + ".";
        case DialogElementPlace::outside:
            break;
        }
        return "An element outside " + named + " lies " + at + ".";
    });
}

std::optional<std::string>
FileDialogDriver::fileDialogKeyboardTakenBy(const FileDialogKeyTarget& target) const {
    const std::int32_t pid = target.panel.underlyingElement.pid();
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    if (!frontmost)
        return "No application is frontmost.";
    if (frontmost->processIdentifier() != pid) {
        // Its bundle identifier is its own to answer, on its lane.
        const auto bundle = onReadLane(frontmost->processIdentifier(), [frontmost](const FileDialogDriver&) {
            return frontmost->bundleIdentifier();
        });
        return "The application of " + dialogProcessName(frontmost->processIdentifier()) +
               (bundle ? " (" + *bundle + ")" : std::string()) + " is frontmost, not the file dialog's " +
               dialogProcessName(pid) + ".";
    }
    return onReadLane(target.panel, [target, pid](const FileDialogDriver&) -> std::optional<std::string> {
        const auto application = ulmark::Element::application(pid);
        const auto focused = application ? application->focusedUIElement() : std::nullopt;
        if (!focused)
            return "The file dialog's " + dialogProcessName(pid) + " shows no focused element.";
        if (target.field ? *focused == *target.field : dialogElementLiesWithin(*focused, target.panel))
            return std::nullopt;
        return "The keyboard focus of " + dialogProcessName(pid) + " is on " + dialogInputHolder(*focused) +
               (target.field ? ", not on the field the input is meant for." : ", outside the file dialog.");
    });
}

void FileDialogDriver::requireFileDialogKeyTarget(const FileDialogKeyTarget& target,
                                                  std::int64_t sentUnits) const {
    const auto taken = fileDialogKeyboardTakenBy(target);
    if (!taken)
        return;
    logger_.error("File-dialog input stopped: {}", *taken);
    throw fileDialogKeyboardRefusal(*taken, sentUnits);
}

ulmark::Element FileDialogDriver::fileDialogOpenedField(const ulmark::Element& panel,
                                                        const std::vector<ulmark::Element>& before) const {
    requireFileDialogKeyTarget(FileDialogKeyTarget{panel, std::nullopt}, 0);
    const std::int32_t pid = panel.underlyingElement.pid();
    const auto [focused, holder] = onReadLane(
        panel,
        [panel, pid,
         before](const FileDialogDriver&) -> std::pair<std::optional<ulmark::Element>, std::string> {
            const auto application = ulmark::Element::application(pid);
            const auto element = application ? application->focusedUIElement() : std::nullopt;
            if (!element)
                return {std::nullopt, "no element"};
            const bool opened = element->isTextInput() && dialogElementLiesWithin(*element, panel) &&
                                std::find(before.begin(), before.end(), *element) == before.end();
            return {opened ? element : std::nullopt, dialogInputHolder(*element)};
        });
    if (!focused) {
        const std::string cause = "The keyboard focus of " + dialogProcessName(pid) + " is on " + holder +
                                  ", not on a field the file dialog opened for the key.";
        logger_.error("File-dialog input stopped: {}", cause);
        throw fileDialogKeyboardRefusal(cause, 0);
    }
    return *focused;
}

DesktopActionOutcome FileDialogDriver::pressOrClick(const ulmark::Element& control,
                                                    bool allowGlobalFallback) const {
    if (dialogOffersPress(control))
        return dialogPress(control, [](std::string cause) {
            return dialogIndeterminate(PressDelivery::Mechanism::accessibilityAction, 1,
                                       "Accessibility could not reliably press the dialog control.",
                                       "Observe the file dialog before retrying.", std::move(cause));
        });
    const auto centre = allowGlobalFallback ? dialogControlCentre(control) : std::nullopt;
    if (!centre)
        throw dialogPressRefusal(PressOutcome::RefusalReason::operationUnsupported,
                                 "Dialog control does not expose AXPress or a permitted pointer fallback.",
                                 "Refresh the dialog and choose a supported control.");
    return fileDialogGlobalPointerClick(control, *centre, "click the dialog control");
}

DesktopActionOutcome FileDialogDriver::focusTextField(const ulmark::Element& field) const {
    const auto [description, focused, settable] = onReadLane(field, [field](const FileDialogDriver&) {
        std::string brief = field.briefDescription(ulmark::ValueFormatOption::smart);
        const bool isFocused = field.isFocused() == true;
        return std::tuple{std::move(brief), isFocused, !isFocused && field.isAttributeSettable("AXFocused")};
    });
    logger_.debug("Focusing text field: {}", description);
    if (focused)
        return PressOutcome::confirmedNoChange(kDialogPressRoute);
    if (settable) {
        try {
            DialogAXReadRunner::offMainActor(field.underlyingElement.pid(), [field] {
                field.setAttributeValue(ulmark::AttributeWriteValue(platform::Value::boolean(true)), "AXFocused");
                return true;
            });
        } catch (...) {
            throw dialogIndeterminate(PressDelivery::Mechanism::accessibilityValue, 1,
                                      "File-dialog field focus returned without acceptance evidence.",
                                      "Observe the file dialog and field before retrying.", std::nullopt);
        }
        return dialogDispatched(PressDelivery::Mechanism::accessibilityValue, 1);
    }
    if (dialogOffersPress(field))
        return dialogPress(field, [](std::string cause) {
            return dialogIndeterminate(PressDelivery::Mechanism::accessibilityAction, 1,
                                       "Accessibility could not reliably focus the file-dialog text field.",
                                       "Observe the file dialog before retrying.", std::move(cause));
        });
    if (const auto centre = dialogControlCentre(field))
        return fileDialogGlobalPointerClick(field, *centre, "focus the file-dialog text field");
    throw dialogPressRefusal(PressOutcome::RefusalReason::targetUnavailable,
                             "File-dialog text field has no focusable AX or pointer target.",
                             "Refresh the file dialog before retrying.");
}

DesktopActionOutcome FileDialogDriver::typeTextValue(const std::string& text, std::uint32_t delay,
                                                     const FileDialogKeyTarget& into,
                                                     const std::string& operation) const {
    logger_.debug("Typing text into field");
    if (text.empty())
        return PressOutcome::confirmedNoChange(kDialogPressRoute);
    requireFileDialogKeyTarget(into, 0);
    // Right before every key, the budget still lasts and `into` still holds the keyboard.
    auto gate = fileDialogKeyGate(into, true);
    // Each character is one key press: a text stopped part-way counts the characters sent.
    return fileDialogGlobalInput(
        operation, platform::text::graphemeCount(text),
        [&] {
            if (ulmark::Element::typeText(text, static_cast<double>(delay) / 1000000.0, gate) !=
                platform::cg::InputGate::Run::posted)
                throw fileDialogKeyboardRefusal(gate.lost().value_or(""), gate.presses());
        },
        [&] { return gate.presses(); });
}

void FileDialogDriver::checkTypingBudget() const {
    // The budget is judged on its own clock: the readers' clock feeds the polls, not the limit.
    if (const auto budget = DialogOperationDeadline::current())
        budget->check();
}

} // namespace tovik::automation
