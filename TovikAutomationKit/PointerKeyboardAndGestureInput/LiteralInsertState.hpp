#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ClipboardPasteKeyProof.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// A text receiver's complete value and selection at one moment, as literal insert reads it to
// take its baseline and to prove its edit. Every state read answers has at most 65,536 UTF-16
// units of text and a selection inside it.
struct LiteralInsertState {
    // The most text a state carries, in UTF-16 code units.
    static constexpr std::int64_t maximumTextLength = 65'536;

    std::string text;
    // In UTF-16 code units from the start of `text`; a length of 0 is a plain caret.
    std::int64_t location = 0;
    std::int64_t length = 0;

    friend bool operator==(const LiteralInsertState&, const LiteralInsertState&) = default;

    // The field as the proof of a handled paste reads it.
    ClipboardPasteField field() const { return ClipboardPasteField{text, location, length}; }

    // May run on any thread.
    using ValueReader = std::function<DetachedExactWindowFocusReader::FocusResolution(
        const FocusedElementIdentity&, const std::optional<RetainedFocusElement>&)>;
    using ProcessStartIdentityReader = std::function<std::optional<std::uint64_t>(std::int32_t pid)>;

    // Blocking; only on a detached worker. Nothing whenever the receiver cannot be read safely: the
    // owner generation is gone, the element is not the retained one or lies outside the window,
    // the selection does not fit the value, or the value changed while it was read. Never throws.
    static std::optional<LiteralInsertState> read(const FocusedElementIdentity& expected,
                                                  const RetainedFocusElement& retained,
                                                  const UIAutomationTarget::ExactWindow& target);
    // The same over the given value reader and start identities.
    static std::optional<LiteralInsertState> read(const FocusedElementIdentity& expected,
                                                  const RetainedFocusElement& retained,
                                                  const UIAutomationTarget::ExactWindow& target,
                                                  const ValueReader& valueReader,
                                                  const ProcessStartIdentityReader& processStartIdentity);
};

} // namespace tovik::automation
