#pragma once

#include <functional>
#include <optional>

#include "TovikAutomationKit/AccessibilityReading/ExactWindowFocusSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRange.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

namespace tovik::automation {

// The text editor that holds keyboard focus in a background window, with its text and UTF-16
// selection, read so that a later read can prove nothing about it moved. Blocking reads; no state
// between calls.
struct BackgroundKeyboardReceiverState {
    ExactWindowFocusSnapshot snapshot;
    TextSelectionRange selection;

    using SnapshotReader = std::function<ExactWindowFocusSnapshot()>;
    using SelectionReader = std::function<std::optional<TextSelectionRange>(const RetainedFocusElement&)>;

    // Two samples one after the other; the second when both agree (and agree with `retained`
    // when one is given). Anything else is the pre-dispatch refusal "The exact background editor,
    // UTF-16 text, or selection could not be retained unchanged."; the readers' errors pass
    // through.
    static BackgroundKeyboardReceiverState
    read(const SnapshotReader& snapshot, const SelectionReader& selection,
         const std::optional<BackgroundKeyboardReceiverState>& retained);
    // The same over the receipt's focused element (its retained element when `retained` is
    // given) and its "AXSelectedTextRange", read within 50 ms.
    static BackgroundKeyboardReceiverState
    read(const FocusedElementIdentity& expected,
         const std::optional<BackgroundKeyboardReceiverState>& retained);

    // Platform equality of the retained element, and exact equality of the process, window,
    // frame, role, subrole (and whether it was readable), text and selection. The title and the
    // identifier are left out: an editor may retitle itself without being another editor.
    friend bool operator==(const BackgroundKeyboardReceiverState& a,
                           const BackgroundKeyboardReceiverState& b);
};

} // namespace tovik::automation
