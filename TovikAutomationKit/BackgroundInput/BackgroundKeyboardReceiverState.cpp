#include "TovikAutomationKit/BackgroundInput/BackgroundKeyboardReceiverState.hpp"

#include <array>
#include <chrono>
#include <string_view>
#include <variant>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

constexpr std::array<std::string_view, 3> kReceiverEditorRoles = {"AXTextField", "AXTextArea", "AXComboBox"};
constexpr std::chrono::milliseconds kReceiverSelectionDeadline{50};

tovik::DesktopActionFailure receiverStateUnstable() {
    return tovik::DesktopActionFailure::preDispatchRefusal(
        tovik::DesktopActionOutcome::Route::local,
        tovik::DesktopActionOutcome::RefusalReason::targetUnavailable,
        "The exact background editor, UTF-16 text, or selection could not be retained unchanged.",
        "Observe the target again; preparation never restores stale focus, text, or selection.", std::nullopt,
        std::nullopt);
}

bool isReceiverEditorRole(const std::optional<std::string>& role) {
    if (!role)
        return false;
    for (const std::string_view admitted : kReceiverEditorRoles) {
        if (*role == admitted)
            return true;
    }
    return false;
}

BackgroundKeyboardReceiverState
receiverSample(const BackgroundKeyboardReceiverState::SnapshotReader& readSnapshot,
               const BackgroundKeyboardReceiverState::SelectionReader& readSelection) {
    ExactWindowFocusSnapshot snapshot = readSnapshot();
    if (!isReceiverEditorRole(snapshot.role) || !DetachedExactWindowFocusReader::allowsValueRead(snapshot) ||
        !snapshot.nativeElement || !snapshot.value)
        throw receiverStateUnstable();
    const auto selection = readSelection(*snapshot.nativeElement);
    if (!selection)
        throw receiverStateUnstable();
    const auto end = platform::checkedAdd(selection->location(), selection->length());
    if (!end || *end > platform::text::utf16Length(*snapshot.value))
        throw receiverStateUnstable();
    return BackgroundKeyboardReceiverState{std::move(snapshot), *selection};
}

} // namespace

bool operator==(const BackgroundKeyboardReceiverState& a, const BackgroundKeyboardReceiverState& b) {
    const ExactWindowFocusSnapshot& x = a.snapshot;
    const ExactWindowFocusSnapshot& y = b.snapshot;
    // Byte equality of two UTF-8 texts is equality of their UTF-16 code units: no normalising.
    return x.nativeElement == y.nativeElement && x.processIdentifier == y.processIdentifier &&
           x.windowID == y.windowID && platform::exactlyEqualBounds(x.frame, y.frame) && x.role == y.role &&
           x.subrole == y.subrole && x.subroleIsReadable == y.subroleIsReadable && x.value == y.value &&
           a.selection == b.selection;
}

BackgroundKeyboardReceiverState
BackgroundKeyboardReceiverState::read(const SnapshotReader& snapshot, const SelectionReader& selection,
                                      const std::optional<BackgroundKeyboardReceiverState>& retained) {
    const BackgroundKeyboardReceiverState first = receiverSample(snapshot, selection);
    BackgroundKeyboardReceiverState second = receiverSample(snapshot, selection);
    if (!(first == second) || (retained && !(second == *retained)))
        throw receiverStateUnstable();
    return second;
}

BackgroundKeyboardReceiverState
BackgroundKeyboardReceiverState::read(const FocusedElementIdentity& expected,
                                      const std::optional<BackgroundKeyboardReceiverState>& retained) {
    std::optional<RetainedFocusElement> retainedElement;
    if (retained)
        retainedElement = retained->snapshot.nativeElement;
    const SnapshotReader snapshot = [&expected, &retainedElement]() -> ExactWindowFocusSnapshot {
        auto resolution = DetachedExactWindowFocusReader::readValue(expected, retainedElement);
        if (auto* error = std::get_if<FocusedElementReceiptError>(&resolution))
            throw *error;
        return std::get<ExactWindowFocusSnapshot>(std::move(resolution));
    };
    const SelectionReader selection = [](const RetainedFocusElement& element) {
        const auto deadline = platform::ReadBudgetClock::now() + kReceiverSelectionDeadline;
        return TextSelectionRange::make(
            DetachedExactWindowFocusReader::attribute("AXSelectedTextRange", element.element, deadline));
    };
    return read(snapshot, selection, retained);
}

} // namespace tovik::automation
