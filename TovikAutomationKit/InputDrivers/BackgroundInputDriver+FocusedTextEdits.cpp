#include <algorithm>
#include <string>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/GraphemeBoundaries.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+FocusedText.hpp"
#include "TovikAutomationKit/InputDrivers/InputDispatchAdmission.hpp"

namespace tovik::automation {

namespace {

// The offset lies within the text and between two characters.
bool isValidTextEditBoundary(const std::string& text, std::int64_t utf16Offset) {
    return platform::text::isGraphemeBoundary(text, utf16Offset);
}

BackgroundInputDriver::TextReplacement textEditAppending(const std::string& text,
                                                         const std::string& replacement) {
    return {text + replacement, platform::text::utf16Length(text) + platform::text::utf16Length(replacement)};
}

} // namespace

std::optional<std::int64_t> BackgroundInputDriver::stringIndex(const std::string& in,
                                                               std::int64_t utf16Offset) {
    if (!isValidTextEditBoundary(in, utf16Offset))
        return std::nullopt;
    return platform::text::utf8Offset(in, utf16Offset);
}

BackgroundInputDriver::TextReplacement BackgroundInputDriver::textByReplacingSelection(
    const std::string& in, std::optional<platform::Range> selection, const std::string& replacement) {
    if (!selection || selection->location < 0 || selection->length < 0)
        return textEditAppending(in, replacement);
    const std::int64_t textLength = platform::text::utf16Length(in);
    const std::int64_t start = std::min(selection->location, textLength);
    const auto unlimitedEnd = platform::checkedAdd(selection->location, selection->length);
    const std::int64_t end = unlimitedEnd ? std::min(*unlimitedEnd, textLength) : textLength;
    const auto startIndex = stringIndex(in, start);
    const auto endIndex = stringIndex(in, end);
    if (!startIndex || !endIndex)
        return textEditAppending(in, replacement);
    std::string text = in.substr(0, static_cast<std::size_t>(*startIndex)) + replacement +
                       in.substr(static_cast<std::size_t>(*endIndex));
    // The caret follows the inserted text; a selection that began past the end inserts at the end.
    return {std::move(text), start + platform::text::utf16Length(replacement)};
}

std::optional<platform::Range> BackgroundInputDriver::deletionRangeBeforeSelection(platform::Range selection,
                                                                                   const std::string& in) {
    if (selection.length > 0)
        return selection;
    if (selection.location == 0 || !isValidTextEditBoundary(in, selection.location))
        return std::nullopt;
    const auto previous = platform::text::previousGraphemeBoundary(in, selection.location);
    if (!previous)
        return std::nullopt;
    return platform::Range{*previous, selection.location - *previous};
}

std::optional<platform::Range> BackgroundInputDriver::deletionRangeAfterSelection(platform::Range selection,
                                                                                  const std::string& in) {
    if (selection.length > 0)
        return selection;
    if (!isValidTextEditBoundary(in, selection.location) ||
        selection.location == platform::text::utf16Length(in))
        return std::nullopt;
    const auto next = platform::text::nextGraphemeBoundary(in, selection.location);
    if (!next)
        return std::nullopt;
    return platform::Range{selection.location, *next - selection.location};
}

FocusedTextKeyDispatch BackgroundInputDriver::performFocusedTextHotkey(
    const std::string& primaryKey, platform::cg::EventFlags modifierFlags,
    std::int32_t targetProcessIdentifier, const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
    const FocusedTextReceiverCheck& receiverCheck) {
    validateLiveTarget(targetProcessIdentifier);
    if (primaryKey != "a" || modifierFlags != platform::cg::EventFlags::command())
        return FocusedTextKeyDispatch::unsupported;
    // The control's application answers its reads and the selection write: on its lane, the write
    // through the gate, while the main actor stays free.
    const std::optional<std::uint64_t> generation =
        exactWindow ? std::optional<std::uint64_t>(exactWindow->identity().ownerProcessStartIdentity) : std::nullopt;
    return InputTargetLane::run(
        targetProcessIdentifier, generation, "Hotkey",
        [targetProcessIdentifier, exactWindow, receiverCheck](InputTargetLane::Gate& gate) {
            return InputDispatchAdmission::through(gate, [&]() -> FocusedTextKeyDispatch {
            const auto element = focusedTextElement(targetProcessIdentifier);
            if (!element) {
                if (exactWindow)
                    throw focused_text_detail::receiverRefusal(
                        "The Accessibility text receiver no longer matches the exact target; observe it again.");
                return FocusedTextKeyDispatch::unsupported;
            }
            if (exactWindow)
                validateExactWindowTextReceiver(
                    DetachedExactWindowFocusReader::read(*element, targetProcessIdentifier, std::nullopt),
                    *exactWindow, KeyboardFocusValidationPhase::initial);
            // The receipt is what another control drawn in the snapshot's element's place may
            // show too.
            if (receiverCheck)
                if (const std::optional<std::string> replaced = receiverCheck(*element))
                    throw SentNothingRefusal::staleSnapshot(*replaced);
            // Only a control whose text accessibility writes is selected this way; the others take the
            // chord as keys.
            const auto text = focused_text_detail::acceptsAccessibilityText(*element, targetProcessIdentifier)
                                  ? textValue(*element)
                                  : std::nullopt;
            if (!text)
                return FocusedTextKeyDispatch::unsupported;
            // The whole of the text read here; a control that shows another text by the write is
            // refused with nothing sent, since its whole text is not this range.
            const platform::Range whole{0, platform::text::utf16Length(*text)};
            const auto sameText = [&] {
                const auto now = textValue(*element);
                if (!now || !focused_text_detail::sameTextUnits(*now, *text))
                    throw focused_text_detail::receiverRefusal(
                        "The focused text or selection changed before mutation; observe it again.");
                return false;
            };
            // Given as keys after an answer of unsupported, the chord selects the same whole text
            // again, whatever this write did; a road that then sends nothing still tells the write.
            return setSelectedTextRangeAndObserve(whole, *element, sameText,
                                                  InputDeliveryIndeterminateError::Operation::hotkey);
            });
        });
}

} // namespace tovik::automation
