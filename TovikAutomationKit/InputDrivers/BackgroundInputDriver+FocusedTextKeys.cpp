/*
 * Edits the focused text control through its accessibility value and selection instead of sending
 * key events. The public methods share one path: find and validate the focused element, read its
 * text and selection, compute the new text and caret, then write the value and after it the caret.
 * Arrow, home and end keys skip the value and move the caret alone. The order matters for errors:
 * before the value is written a failure passes through as it is, afterwards it becomes an
 * indeterminate outcome, because the text has already changed.
 */
#include <algorithm>
#include <exception>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/GraphemeBoundaries.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+FocusedText.hpp"

namespace tovik::automation {

namespace {

using platform::ax::ElementRef;
using FocusedTextAccess = BackgroundInputDriver::FocusedTextEditAccess<ElementRef>;
using FocusedTextState = BackgroundInputDriver::FocusedTextEditState;

// Built for failures that come after an accepted value write. It counts one dispatched unit and
// marks completion as unknown, so a caller does not take the edit for one that had no effect and
// type the text twice. The underlying reason travels separately as the cause.
DesktopActionFailure writtenValueUnconfirmedSelection(std::string causeDescription) {
    return DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                       DesktopActionOutcome::Delivery::Mode::background},
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        DesktopActionOutcome::DispatchUnitCount::one(),
        "The text value was written, but its selection could not be confirmed.",
        "Observe the exact target before deciding whether to retry typing.", std::move(causeDescription));
}

// The focused control the edit may write: with an exact window it must be the window's pinned
// receiver (a receipt needs the caller's validated receiver), and anything else is refused.
std::optional<ElementRef> focusedEditableTextElement(
    const std::optional<UIAutomationTarget::ExactWindow>& exactWindow, KeyboardFocusValidationPhase phase,
    const std::optional<ElementRef>& validatedReceiver, const FocusedTextAccess& access) {
    // Without an exact window a missing focus is an ordinary "unsupported" answer; with one it
    // throws, since the text would have no confirmed destination.
    const auto element = access.focusedElement();
    if (!element) {
        if (exactWindow)
            throw focused_text_detail::receiverRefusal(
                "The Accessibility text receiver no longer matches the exact target; observe it again.");
        return std::nullopt;
    }
    if (exactWindow) {
        std::optional<ExactWindowFocusSnapshot> checked = access.focusSnapshot(*element);
        if (exactWindow->focusedElement()) {
            // A pinned window needs three things to agree: a receiver from the caller, a snapshot
            // with a native element, and equality between the two.
            const bool isValidatedReceiver = validatedReceiver && checked && checked->nativeElement &&
                                             checked->nativeElement->element == *validatedReceiver;
            // Dropping the snapshot hands the validator an empty one, so a mismatch ends in the
            // same refusal as a receiver that could not be read.
            if (!isValidatedReceiver)
                checked.reset();
        }
        BackgroundInputDriver::validateExactWindowTextReceiver(checked, *exactWindow, phase);
    }
    // Editability is asked after the window check, so a wrong receiver throws even when it is also
    // read-only.
    if (!access.isEditable(*element))
        return std::nullopt;
    return element;
}

// Writes the value, then places the caret; after the write nothing is reported as unchanged.
FocusedTextKeyDispatch writeFocusedTextValue(const ElementRef& element, const FocusedTextState& before,
                                             const BackgroundInputDriver::TextReplacement& replacement,
                                             const FocusedTextAccess& access) {
    // The result has three meanings: unsupported, accepted with a new state, or neither, which
    // means that the field already held this text and nothing was written.
    const auto written = access.setText(replacement.text, element, before);
    if (written.is<BackgroundInputDriver::FocusedTextValueResult::Unsupported>())
        return FocusedTextKeyDispatch::answeredUnsupported;
    const auto* accepted = written.as<BackgroundInputDriver::FocusedTextValueResult::AccessibilityValue>();
    const bool valueWritten = accepted != nullptr;
    // After a write the old state no longer describes the field, so the caret step is given the
    // state that the write returned.
    const FocusedTextState expected = valueWritten ? accepted->state : before;
    // Cancellation is checked between the two writes. It stays a plain cancellation as long as the
    // text is untouched.
    if (platform::isCancelled()) {
        if (valueWritten)
            throw writtenValueUnconfirmedSelection(platform::CancellationError().localizedDescription());
        throw platform::CancellationError();
    }
    FocusedTextKeyDispatch caret = FocusedTextKeyDispatch::unsupported;
    try {
        caret = access.selectRange(platform::Range{replacement.cursorLocation, 0}, element, expected);
    } catch (...) {
        // The current exception is turned into text here, inside the handler, where it is still
        // available; with nothing written, the original is rethrown unchanged.
        if (valueWritten)
            throw writtenValueUnconfirmedSelection(
                platform::localizedDescriptionOf(std::current_exception()));
        throw;
    }
    switch (caret) {
    case FocusedTextKeyDispatch::unsupported:
    case FocusedTextKeyDispatch::answeredUnsupported:
        if (valueWritten)
            throw writtenValueUnconfirmedSelection(
                ActionInputError::unsupported(ActionInputUnsupportedReason::attributeUnsupported())
                    .localizedDescription());
        return caret;
    case FocusedTextKeyDispatch::noChange:
        // A caret that already stands in place does not undo the edit: forward delete at {1, 0}
        // changes the value and leaves the caret at 1, which still counts as a change.
        return valueWritten ? FocusedTextKeyDispatch::accessibilityValue : FocusedTextKeyDispatch::noChange;
    case FocusedTextKeyDispatch::accessibilityValue:
        return FocusedTextKeyDispatch::accessibilityValue;
    }
    return caret;
}

// The caret offset a caret key moves to from the working selection.
std::int64_t focusedTextCaretTarget(SpecialKey key, const std::string& text, std::int64_t start,
                                    std::int64_t length) {
    const std::int64_t textLength = platform::text::utf16Length(text);
    const bool onBoundary = BackgroundInputDriver::stringIndex(text, start).has_value();
    if (key == SpecialKey::leftArrow) {
        if (length >= 1)
            return start;
        // A caret inside a character has no boundary to search from, so it moves by one unit
        // within the text limits: offset 2 inside the emoji of "a" plus emoji goes to 1 on left
        // and 3 on right.
        if (start < 1 || !onBoundary)
            return std::max<std::int64_t>(start - 1, 0);
        return platform::text::previousGraphemeBoundary(text, start).value_or(start - 1);
    }
    if (key == SpecialKey::rightArrow) {
        if (length >= 1)
            return start + length;
        if (start >= textLength || !onBoundary)
            return std::min(start + 1, textLength);
        return platform::text::nextGraphemeBoundary(text, start).value_or(start + 1);
    }
    // Everything but home ends up at the text's end, so callers must pass just the four caret
    // keys.
    return key == SpecialKey::home ? 0 : textLength;
}

} // namespace

FocusedTextKeyDispatch BackgroundInputDriver::replaceFocusedText(
    const std::string& with, const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
    KeyboardFocusValidationPhase phase, const std::optional<ElementRef>& validatedReceiver,
    const FocusedTextEditAccess<ElementRef>& access) {
    const auto element = focusedEditableTextElement(exactWindow, phase, validatedReceiver, access);
    if (!element)
        return FocusedTextKeyDispatch::unsupported;
    // An absent text is accepted here because the new value does not depend on the old one; the
    // state is still read for the write to compare against.
    const FocusedTextState before{access.textValue(*element), access.selectedRange(*element)};
    return writeFocusedTextValue(*element, before, TextReplacement{with, platform::text::utf16Length(with)},
                                 access);
}

FocusedTextKeyDispatch BackgroundInputDriver::insertTextIntoFocusedText(
    const std::string& text, const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
    KeyboardFocusValidationPhase phase, const std::optional<ElementRef>& validatedReceiver,
    const FocusedTextEditAccess<ElementRef>& access) {
    const auto element = focusedEditableTextElement(exactWindow, phase, validatedReceiver, access);
    if (!element)
        return FocusedTextKeyDispatch::unsupported;
    const FocusedTextState before{access.textValue(*element), access.selectedRange(*element)};
    if (!before.text)
        return FocusedTextKeyDispatch::unsupported;
    // The raw selection is passed on, since textByReplacingSelection itself handles missing,
    // negative and overlong ranges.
    return writeFocusedTextValue(*element, before,
                                 textByReplacingSelection(*before.text, before.selection, text), access);
}

FocusedTextKeyDispatch BackgroundInputDriver::performFocusedTextKey(
    SpecialKey key, const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
    KeyboardFocusValidationPhase phase, const std::optional<ElementRef>& validatedReceiver,
    const FocusedTextEditAccess<ElementRef>& access) {
    const auto element = focusedEditableTextElement(exactWindow, phase, validatedReceiver, access);
    if (!element)
        return FocusedTextKeyDispatch::unsupported;
    const FocusedTextState before{access.textValue(*element), access.selectedRange(*element)};
    if (!before.text)
        return FocusedTextKeyDispatch::unsupported;
    const std::string& text = *before.text;
    const std::int64_t textLength = platform::text::utf16Length(text);
    // A missing or negative selection is treated as a caret at the end of the text.
    std::int64_t start = textLength;
    std::int64_t length = 0;
    if (before.selection && before.selection->location >= 0 && before.selection->length >= 0) {
        start = std::min(before.selection->location, textLength);
        // Subtracting from the text length avoids adding location and length, which could
        // overflow. For "abc", {9, 4} becomes start 3 and length 0.
        length = std::min(textLength - start, before.selection->length);
    }
    const platform::Range working{start, length};
    if (key == SpecialKey::delete_ || key == SpecialKey::forwardDelete) {
        const auto range = key == SpecialKey::delete_ ? deletionRangeBeforeSelection(working, text)
                                                      : deletionRangeAfterSelection(working, text);
        // Covers delete at the start, forward delete at the end, and a caret inside a character.
        if (!range)
            return FocusedTextKeyDispatch::noChange;
        // Deleting is replacing the range with nothing, so the caret lands on its start: {3, 0}
        // after "a" and an emoji gives range {1, 2}, text "a" and caret 1.
        return writeFocusedTextValue(*element, before, textByReplacingSelection(text, *range, ""), access);
    }
    if (key == SpecialKey::space)
        return writeFocusedTextValue(*element, before, textByReplacingSelection(text, working, " "), access);
    // No value is written for these keys, so the result or exception of the selection write needs
    // no translation.
    if (key == SpecialKey::leftArrow || key == SpecialKey::rightArrow || key == SpecialKey::home ||
        key == SpecialKey::end)
        return access.selectRange(platform::Range{focusedTextCaretTarget(key, text, start, length), 0},
                                  *element, before);
    return FocusedTextKeyDispatch::unsupported;
}

} // namespace tovik::automation
