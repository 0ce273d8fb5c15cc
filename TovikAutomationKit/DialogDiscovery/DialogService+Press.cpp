#include <algorithm>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogOperationDeadline.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"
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
                                        std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(kDialogPressRoute, reason, std::move(message),
                                                    std::move(hint), std::nullopt, std::nullopt);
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
                                                return platform::Point{position->x + size->width * 0.5,
                                                                       position->y + size->height * 0.5};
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

DesktopActionOutcome DialogService::fileDialogGlobalInput(const std::string& operation,
                                                          std::int64_t unitCount,
                                                          const std::function<void()>& dispatch) const {
    if (unitCount < 1)
        return PressOutcome::confirmedNoChange(kDialogPressRoute);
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
        throw dialogIndeterminate(PressDelivery::Mechanism::globalEvents, unitCount,
                                  "File-dialog input returned without reliable dispatch evidence.",
                                  "Observe the file dialog before retrying.", error.localizedDescription());
    } catch (...) {
        throw dialogIndeterminate(PressDelivery::Mechanism::globalEvents, unitCount,
                                  "File-dialog input returned without reliable dispatch evidence.",
                                  "Observe the file dialog before retrying.",
                                  platform::localizedDescriptionOf(std::current_exception()));
    }
    return dialogDispatched(PressDelivery::Mechanism::globalEvents, unitCount);
}

DesktopActionOutcome DialogService::fileDialogGlobalPointerClick(platform::Point at,
                                                                 const std::string& operation) const {
    try {
        ulmark::Element::clickAt(at, ulmark::MouseButton::left, 1);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        return fileDialogGlobalInput(operation, 1, [error] { std::rethrow_exception(error); });
    }
    return dialogDispatched(PressDelivery::Mechanism::globalEvents, std::nullopt);
}

DesktopActionOutcome DialogService::pressOrClick(const ulmark::Element& control,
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
    return fileDialogGlobalPointerClick(*centre, "click the dialog control");
}

DesktopActionOutcome DialogService::focusTextField(const ulmark::Element& field) const {
    const auto [description, focused, settable] = onReadLane(field, [field](const DialogService&) {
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
        return fileDialogGlobalPointerClick(*centre, "focus the file-dialog text field");
    throw dialogPressRefusal(PressOutcome::RefusalReason::targetUnavailable,
                             "File-dialog text field has no focusable AX or pointer target.",
                             "Refresh the file dialog before retrying.");
}

DesktopActionOutcome DialogService::typeTextValue(const std::string& text, std::uint32_t delay) const {
    logger_.debug("Typing text into field");
    if (text.empty())
        return PressOutcome::confirmedNoChange(kDialogPressRoute);
    return fileDialogGlobalInput("type file-dialog text", platform::text::graphemeCount(text), [&] {
        ulmark::Element::typeText(text, static_cast<double>(delay) / 1000000.0, [this] { checkTypingBudget(); });
    });
}

void DialogService::checkTypingBudget() const {
    // The budget is judged on its own clock: the readers' clock feeds the polls, not the limit.
    if (const auto budget = DialogOperationDeadline::current())
        budget->check();
}

} // namespace tovik::automation
