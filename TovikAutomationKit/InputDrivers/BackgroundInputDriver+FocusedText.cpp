#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+FocusedText.hpp"

#include <chrono>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXMutationReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/InputDrivers/InputDispatchAdmission.hpp"
#include "TovikAutomationKit/InputDrivers/TextInputRoute.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRange.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

using platform::ax::ElementRef;
using Reason = DesktopActionOutcome::RefusalReason;
using Route = DesktopActionOutcome::Route;

// Every bounded message of these reads and checks.
constexpr float kFocusedTextMessagingTimeout = 0.05f;

// The attribute under a 50 ms messaging time-out, set back to the default afterwards.
platform::ax::AttributeRead focusedTextBoundedRead(platform::ax::Backend& ax, const ElementRef& element,
                                                   std::string_view attribute) {
    ax.setMessagingTimeout(element, kFocusedTextMessagingTimeout);
    auto read = ax.copyAttributeValue(element, attribute);
    ax.setMessagingTimeout(element, 0);
    return read;
}

const std::string* focusedTextSnapshotText(const AXMutationObservationSnapshot& snapshot) {
    if (!snapshot.value)
        return nullptr;
    const auto* text = snapshot.value->as<ElementValueReadback::String>();
    return text == nullptr ? nullptr : &text->value;
}

std::optional<platform::Range> focusedTextSnapshotSelection(const AXMutationObservationSnapshot& snapshot) {
    if (!snapshot.selectedTextRange)
        return std::nullopt;
    return platform::Range{snapshot.selectedTextRange->location(), snapshot.selectedTextRange->length()};
}

ulmark::AXError focusedTextAXError(std::int32_t code) {
    return static_cast<ulmark::AXError>(code);
}

} // namespace

namespace focused_text_detail {

bool sameTextUnits(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    // Different bytes are different units unless some of them are invalid, which the platform
    // reads as U+FFFD each.
    if (platform::text::isValidUTF8(a) && platform::text::isValidUTF8(b))
        return false;
    return platform::text::repairingUTF8(a) == platform::text::repairingUTF8(b);
}

DesktopActionFailure receiverRefusal(std::string message) {
    return DesktopActionFailure::preDispatchRefusal(Route::local, Reason::targetUnavailable,
                                                    std::move(message), std::nullopt, std::nullopt,
                                                    std::nullopt);
}

DesktopActionFailure unreadableReceiverRefusal() {
    return receiverRefusal("The focused receiver state could not be read before mutation.");
}

bool acceptsAccessibilityText(const ElementRef& element, std::int32_t targetProcessIdentifier) {
    const auto ax = platform::ax::backend();
    if (BackgroundInputDriver::isSecureTextElement(element))
        return false;
    const auto settable = ax->isAttributeSettable(element, "AXValue");
    if (settable.error != platform::ax::error::success || !settable.value.value_or(false))
        return false;
    switch (TextInputRoute::resolve(element, ax->createApplication(targetProcessIdentifier),
                                    targetProcessIdentifier)) {
    case TextInputRoute::nativeAX:
        return true;
    case TextInputRoute::webKeyboard:
        return false;
    case TextInputRoute::unproven:
        break;
    }
    throw DesktopActionFailure::preDispatchRefusal(
        Route::local, Reason::targetUnavailable,
        "Text input could not prove the focused control's delivery route.",
        "Observe the exact target again before retrying; no input was sent by this unit.", std::nullopt,
        std::nullopt);
}

} // namespace focused_text_detail

bool operator==(const BackgroundInputDriver::FocusedTextEditState& a,
                const BackgroundInputDriver::FocusedTextEditState& b) {
    if (a.text.has_value() != b.text.has_value())
        return false;
    if (a.text && !focused_text_detail::sameTextUnits(*a.text, *b.text))
        return false;
    return a.selection == b.selection;
}

std::optional<ElementRef> BackgroundInputDriver::focusedTextElement(std::int32_t targetProcessIdentifier) {
    const auto ax = platform::ax::backend();
    const ElementRef application = ax->createApplication(targetProcessIdentifier);
    const auto read = focusedTextBoundedRead(*ax, application, "AXFocusedUIElement");
    if (read.error == platform::ax::error::apiDisabled)
        throw TovikError::permissionDeniedAccessibility();
    if (read.error != platform::ax::error::success || !read.value || read.value->elementValue() == nullptr)
        return std::nullopt;
    return *read.value->elementValue();
}

std::optional<std::string> BackgroundInputDriver::textValue(const ElementRef& from) {
    const auto read = platform::ax::backend()->copyAttributeValue(from, "AXValue");
    if (read.error == platform::ax::error::apiDisabled)
        throw TovikError::permissionDeniedAccessibility();
    if (read.error != platform::ax::error::success || !read.value || read.value->stringValue() == nullptr)
        return std::nullopt;
    return *read.value->stringValue();
}

std::optional<std::string> BackgroundInputDriver::stringAttribute(const std::string& name,
                                                                  const ElementRef& from) {
    const auto read = platform::ax::backend()->copyAttributeValue(from, name);
    if (read.error != platform::ax::error::success || !read.value || read.value->stringValue() == nullptr)
        return std::nullopt;
    return *read.value->stringValue();
}

bool BackgroundInputDriver::isSecureTextElement(const ElementRef& element) {
    return stringAttribute("AXRole", element) == "AXSecureTextField" ||
           stringAttribute("AXSubrole", element) == "AXSecureTextField";
}

std::optional<platform::Range> BackgroundInputDriver::selectedTextRange(const ElementRef& from) {
    const auto read = platform::ax::backend()->copyAttributeValue(from, "AXSelectedTextRange");
    if (read.error != platform::ax::error::success)
        return std::nullopt;
    const auto range = TextSelectionRange::make(read.value);
    if (!range)
        return std::nullopt;
    return platform::Range{range->location(), range->length()};
}

void BackgroundInputDriver::validateExactWindowTextReceiver(
    const std::optional<ExactWindowFocusSnapshot>& snapshot,
    const UIAutomationTarget::ExactWindow& exactWindow, KeyboardFocusValidationPhase phase) {
    const auto refusal = [] {
        return focused_text_detail::receiverRefusal(
            "The Accessibility text receiver no longer matches the exact target; observe it again.");
    };
    const WindowMutationIdentity& identity = exactWindow.identity();
    if (!snapshot || snapshot->processIdentifier != identity.ownerProcessIdentifier || !snapshot->windowID ||
        *snapshot->windowID != identity.windowID)
        throw refusal();
    const platform::Rect& frame = snapshot->frame;
    if (frame.isEmpty() || !exactWindow.bounds().contains(platform::Point{frame.midX(), frame.midY()}))
        throw refusal();
    const auto& expected = exactWindow.focusedElement();
    if (!expected)
        return;
    if (!snapshot->role)
        throw refusal();
    try {
        FocusedElementReceiptResolver::validate(
            FocusedElementIdentity{snapshot->processIdentifier, *snapshot->windowID, *snapshot->role,
                                   snapshot->title, snapshot->identifier, frame},
            *expected, phase);
    } catch (const FocusedElementReceiptError&) {
        throw refusal();
    }
}

BackgroundInputDriver::FocusedTextValueResult
BackgroundInputDriver::setText(const std::string& text, const ElementRef& on,
                               const std::function<void()>& beforeMutation, AXObservationWorkerPool& pool,
                               std::shared_ptr<const ElementDetectionClock> clock) {
    // The read-back must find the focused receiver itself; it runs on the lane of the element's
    // process generation, one read at a time.
    const ActionInputDriver driver(ActionInputDriver::defaultObservationDelay(),
                                   ActionInputDriver::defaultProcessStartIdentity(),
                                   ActionInputDriver::detachedNativeReader(pool, clock, true),
                                   MenuShortcutReader(), ActionInputDriver::clockNow(clock));
    const AutomationElement element{ulmark::Element(on)};
    const auto target = driver.observationTarget(element);
    // Only reads that still show this text bear out a receiver's word that the write changed
    // nothing.
    const std::optional<std::string> before = textValue(on);
    if (beforeMutation)
        beforeMutation();
    platform::checkCancellation();
    InputDispatchAdmission::admit();
    const auto written =
        platform::ax::backend()->setAttributeValue(on, "AXValue", platform::Value::string(text));
    const auto seen = driver.readBackWrite(
        element, target, AXMutationObservationAttribute::textSelection,
        [&](const AXMutationObservationSnapshot& snapshot) {
            const std::string* read = focusedTextSnapshotText(snapshot);
            return read != nullptr && focused_text_detail::sameTextUnits(*read, text);
        },
        [&](const AXMutationObservationSnapshot& snapshot) {
            const std::string* read = focusedTextSnapshotText(snapshot);
            return read != nullptr && before && focused_text_detail::sameTextUnits(*read, *before);
        });
    if (!seen.confirmed) {
        // A receiver that does not take the text this way and shows it unchanged may be given
        // it as keys.
        if (textMutationAccepted(focusedTextAXError(written)) == TextMutationAnswer::unsupported && seen.unchanged)
            return FocusedTextValueResult::unsupported();
        throwUnconfirmedTextMutation(focusedTextAXError(written), "textSelection", seen.unchanged,
                                     InputDeliveryIndeterminateError::Operation::type);
    }
    // The text is there; its state is complete only with the selection beside it.
    const auto selection = focusedTextSnapshotSelection(*seen.confirmed);
    if (!selection)
        throw DesktopActionFailure::indeterminate(
            Route::local,
            DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                           DesktopActionOutcome::Delivery::Mode::background},
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
            DesktopActionOutcome::DispatchUnitCount::one(),
            "The text value was written, but its completion state could not be confirmed.", std::nullopt,
            std::nullopt);
    return FocusedTextValueResult::accessibilityValue(
        FocusedTextEditState{*focusedTextSnapshotText(*seen.confirmed), selection});
}

FocusedTextKeyDispatch BackgroundInputDriver::setSelectedTextRangeAndObserve(
    platform::Range range, const ElementRef& on, const std::function<bool()>& beforeMutation,
    InputDeliveryIndeterminateError::Operation operation, AXObservationWorkerPool& pool,
    std::shared_ptr<const ElementDetectionClock> clock) {
    const ActionInputDriver driver(ActionInputDriver::defaultObservationDelay(),
                                   ActionInputDriver::defaultProcessStartIdentity(),
                                   ActionInputDriver::detachedNativeReader(pool, clock, false),
                                   MenuShortcutReader(), ActionInputDriver::clockNow(clock));
    const AutomationElement element{ulmark::Element(on)};
    const auto target = driver.observationTarget(element);
    platform::checkCancellation();
    if (beforeMutation && beforeMutation())
        return FocusedTextKeyDispatch::noChange;
    // A range the platform could not box (negative, the not-found marker, an end past the
    // largest offset) is not written.
    if (!TextSelectionRange::make(range.location, range.length))
        return FocusedTextKeyDispatch::unsupported;
    // A range counts in the text it was made for: only that text, read with the range selected,
    // confirms the write, and only that text with the selection it had bears out a receiver's
    // word that the write changed nothing. A control whose text cannot be read is not written.
    const std::optional<std::string> text = textValue(on);
    if (!text)
        return FocusedTextKeyDispatch::unsupported;
    const std::optional<platform::Range> before = selectedTextRange(on);
    InputDispatchAdmission::admit();
    const auto written = platform::ax::backend()->setAttributeValue(
        on, "AXSelectedTextRange", platform::Value::box(platform::ValueBox::range(range)));
    const auto shows = [&](const AXMutationObservationSnapshot& snapshot,
                           const std::optional<platform::Range>& selection) {
        const std::string* read = focusedTextSnapshotText(snapshot);
        return read != nullptr && focused_text_detail::sameTextUnits(*read, *text) && selection &&
               focusedTextSnapshotSelection(snapshot) == selection;
    };
    const auto seen = driver.readBackWrite(
        element, target, AXMutationObservationAttribute::textSelection,
        [&](const AXMutationObservationSnapshot& snapshot) { return shows(snapshot, range); },
        [&](const AXMutationObservationSnapshot& snapshot) { return shows(snapshot, before); });
    if (!seen.confirmed) {
        if (textMutationAccepted(focusedTextAXError(written)) == TextMutationAnswer::unsupported && seen.unchanged)
            return FocusedTextKeyDispatch::answeredUnsupported;
        throwUnconfirmedTextMutation(focusedTextAXError(written), "selectedTextRange", seen.unchanged, operation);
    }
    return FocusedTextKeyDispatch::accessibilityValue;
}

BackgroundInputDriver::FocusedTextEditAccess<ElementRef> BackgroundInputDriver::focusedTextEditAccess(
    std::int32_t targetProcessIdentifier, const std::optional<UIAutomationTarget::ExactWindow>& exactWindow) {
    const std::optional<std::uint64_t> expectedStartIdentity =
        exactWindow ? std::optional<std::uint64_t>(exactWindow->identity().ownerProcessStartIdentity)
                    : SystemIdentityResolver::processStartIdentity(targetProcessIdentifier);
    const auto focusSnapshot = [targetProcessIdentifier](const ElementRef& element) {
        return DetachedExactWindowFocusReader::read(element, targetProcessIdentifier, std::nullopt);
    };
    const auto validateReceiver = [targetProcessIdentifier, expectedStartIdentity, exactWindow,
                                   focusSnapshot](const ElementRef& element) {
        const auto current = SystemIdentityResolver::processStartIdentity(targetProcessIdentifier);
        if (!expectedStartIdentity || current != expectedStartIdentity)
            throw focused_text_detail::receiverRefusal(
                "The Accessibility text receiver process changed before mutation.");
        if (exactWindow) {
            validateExactWindowTextReceiver(focusSnapshot(element), *exactWindow,
                                            KeyboardFocusValidationPhase::continuation);
            const auto keyWindow = DetachedExactWindowFocusReader::readKeyWindow(targetProcessIdentifier);
            if (!keyWindow || keyWindow->processIdentifier != targetProcessIdentifier ||
                !keyWindow->windowID || keyWindow->hasAttachedSheet ||
                *keyWindow->windowID != exactWindow->identity().windowID)
                throw focused_text_detail::receiverRefusal(
                    "The exact text receiver window lost keyboard authority before mutation.");
        }
        const auto focused = focusedTextBoundedRead(*platform::ax::backend(), element, "AXFocused");
        const auto confirmed = DetachedExactWindowFocusReader::focusedAttributeValue(
            focused.error == platform::ax::error::success ? focused.value : std::nullopt);
        if (confirmed != true)
            throw focused_text_detail::receiverRefusal(
                "The Accessibility text receiver no longer confirms keyboard focus.");
    };
    return FocusedTextEditAccess<ElementRef>(
        [targetProcessIdentifier] { return focusedTextElement(targetProcessIdentifier); },
        [](const ElementRef& a, const ElementRef& b) { return a == b; },
        [targetProcessIdentifier](const ElementRef& element) {
            return focused_text_detail::acceptsAccessibilityText(element, targetProcessIdentifier);
        },
        [](const ElementRef& element) { return textValue(element); },
        [](const ElementRef& element) { return selectedTextRange(element); }, focusSnapshot, validateReceiver,
        [](const std::string& text, const ElementRef& element, const std::function<void()>& beforeMutation) {
            return setText(text, element, beforeMutation);
        },
        [](platform::Range range, const ElementRef& element, const std::function<bool()>& beforeMutation) {
            return setSelectedTextRangeAndObserve(range, element, beforeMutation,
                                                  InputDeliveryIndeterminateError::Operation::type);
        });
}

} // namespace tovik::automation
