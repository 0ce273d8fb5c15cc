#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactWindowFocusSnapshot.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/FocusedTextKeyDispatch.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// The text and selection of a focused text control as observed. Texts are equal when they are
// the same UTF-16 code units in the same order: no Unicode normalisation, so a precomposed and a
// decomposed accent are different states.
struct BackgroundInputDriver::FocusedTextEditState {
    std::optional<std::string> text;
    std::optional<platform::Range> selection;

    friend bool operator==(const FocusedTextEditState& a, const FocusedTextEditState& b);
};

// What a text write did: written and read back (the state read back), refused by the receiver
// without a change, or not needed because the text was already there.
class BackgroundInputDriver::FocusedTextValueResult {
public:
    struct AccessibilityValue {
        FocusedTextEditState state;
        friend bool operator==(const AccessibilityValue&, const AccessibilityValue&) = default;
    };
    struct Unsupported {
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    struct NoChange {
        friend bool operator==(const NoChange&, const NoChange&) = default;
    };
    static FocusedTextValueResult accessibilityValue(FocusedTextEditState state) {
        return FocusedTextValueResult(AccessibilityValue{std::move(state)});
    }
    static FocusedTextValueResult unsupported() { return FocusedTextValueResult(Unsupported{}); }
    static FocusedTextValueResult noChange() { return FocusedTextValueResult(NoChange{}); }
    PLATFORM_PAYLOAD_ACCESSORS(FocusedTextValueResult, AccessibilityValue, Unsupported, NoChange)
};

// A text with its selection replaced, and where the caret stands after it (UTF-16 offset).
struct BackgroundInputDriver::TextReplacement {
    std::string text;
    std::int64_t cursorLocation = 0;
    friend bool operator==(const TextReplacement&, const TextReplacement&) = default;
};

namespace focused_text_detail {

// The same UTF-16 code units in the same order (invalid UTF-8 read as the platform reads it).
bool sameTextUnits(const std::string& a, const std::string& b);

// The pre-dispatch refusals of the edit guards (route local, reason target unavailable, no hint).
DesktopActionFailure receiverRefusal(std::string message);
// A read before a mutation that failed for another reason than cancellation or a refusal.
DesktopActionFailure unreadableReceiverRefusal();

// Whether accessibility writes the control's text: never a secure field nor a value that cannot
// be set; a native control does and a web text control takes keys instead. Refuses a control
// whose route cannot be proven.
bool acceptsAccessibilityText(const platform::ax::ElementRef& element, std::int32_t targetProcessIdentifier);

// Runs a read between two cancellation checks: a cancellation and a DesktopActionFailure pass
// through, any other failure of an uncancelled task is the unreadable-receiver refusal.
template <typename Read> auto readBeforeMutation(const Read& read) {
    platform::checkCancellation();
    try {
        auto value = read();
        platform::checkCancellation();
        return value;
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        if (platform::isCancelled())
            throw platform::CancellationError();
        throw unreadableReceiverRefusal();
    }
}

} // namespace focused_text_detail

// The reads and the two writes of accessibility text editing of one focused control, each write
// guarded so that it lands only on the receiver, text and selection the caller observed just
// before: the receiver is validated, the state read again and the focus confirmed on the same
// receiver, once before the write is attempted and once more immediately before it is made.
// Everything a guard refuses is a refusal before dispatch. Main domain.
template <typename Receiver> class BackgroundInputDriver::FocusedTextEditAccess {
public:
    using FocusedElement = std::function<std::optional<Receiver>()>;
    using SameReceiver = std::function<bool(const Receiver&, const Receiver&)>;
    using IsEditable = std::function<bool(const Receiver&)>;
    using TextValue = std::function<std::optional<std::string>(const Receiver&)>;
    using SelectedRange = std::function<std::optional<platform::Range>(const Receiver&)>;
    using FocusSnapshot = std::function<std::optional<ExactWindowFocusSnapshot>(const Receiver&)>;
    using ValidateReceiver = std::function<void(const Receiver&)>;
    // The raw writes run their before-mutation check immediately before writing; the selection's
    // answers whether the range is already applied.
    using RawSetText = std::function<FocusedTextValueResult(const std::string&, const Receiver&,
                                                            const std::function<void()>& beforeMutation)>;
    using RawSelectRange = std::function<FocusedTextKeyDispatch(platform::Range, const Receiver&,
                                                                const std::function<bool()>& beforeMutation)>;
    // The guarded writes take the state the caller expects to replace.
    using SetText = std::function<FocusedTextValueResult(const std::string&, const Receiver&,
                                                         const FocusedTextEditState&)>;
    using SelectRange =
        std::function<FocusedTextKeyDispatch(platform::Range, const Receiver&, const FocusedTextEditState&)>;

    // The raw operations; the reads and writes stored are the guarded ones.
    FocusedTextEditAccess(FocusedElement rawFocusedElement, SameReceiver sameReceiver,
                          IsEditable rawIsEditable, TextValue rawTextValue, SelectedRange rawSelectedRange,
                          FocusSnapshot rawFocusSnapshot, ValidateReceiver validateReceiver,
                          RawSetText rawSetText, RawSelectRange rawSelectRange) {
        const auto raw = std::make_shared<const Raw>(
            Raw{std::move(rawFocusedElement), std::move(sameReceiver), std::move(rawTextValue),
                std::move(rawSelectedRange), std::move(validateReceiver)});
        focusedElement = [raw] { return raw->guardedFocusedElement(); };
        isEditable = std::move(rawIsEditable);
        textValue = [raw](const Receiver& receiver) { return raw->guardedTextValue(receiver); };
        selectedRange = raw->selectedRange;
        focusSnapshot = std::move(rawFocusSnapshot);
        setText = [raw, write = std::move(rawSetText)](const std::string& text, const Receiver& receiver,
                                                       const FocusedTextEditState& expected) {
            raw->guardReceiver(receiver, expected, std::nullopt);
            if (expected.text && focused_text_detail::sameTextUnits(*expected.text, text))
                return FocusedTextValueResult::noChange();
            return write(text, receiver,
                         [raw, receiver, expected] { raw->guardReceiver(receiver, expected, std::nullopt); });
        };
        selectRange = [raw, write = std::move(rawSelectRange)](platform::Range range,
                                                               const Receiver& receiver,
                                                               const FocusedTextEditState& expected) {
            const FocusedTextEditState applied{expected.text, range};
            if (raw->guardReceiver(receiver, expected, applied))
                return FocusedTextKeyDispatch::noChange;
            return write(range, receiver, [raw, receiver, expected, applied] {
                return raw->guardReceiver(receiver, expected, applied);
            });
        };
    }

    FocusedElement focusedElement;
    IsEditable isEditable;
    TextValue textValue;
    SelectedRange selectedRange;
    FocusSnapshot focusSnapshot;
    SetText setText;
    SelectRange selectRange;

private:
    struct Raw {
        FocusedElement focusedElement;
        SameReceiver sameReceiver;
        TextValue textValue;
        SelectedRange selectedRange;
        ValidateReceiver validateReceiver;

        std::optional<Receiver> guardedFocusedElement() const {
            return focused_text_detail::readBeforeMutation([&] { return focusedElement(); });
        }
        std::optional<std::string> guardedTextValue(const Receiver& receiver) const {
            return focused_text_detail::readBeforeMutation([&] { return textValue(receiver); });
        }

        // True when the receiver already shows `applied`; refuses unless the receiver still holds
        // the focus with the expected (or applied) state.
        bool guardReceiver(const Receiver& receiver, const FocusedTextEditState& expected,
                           const std::optional<FocusedTextEditState>& applied) const {
            platform::checkCancellation();
            validateReceiver(receiver);
            const FocusedTextEditState current{guardedTextValue(receiver), selectedRange(receiver)};
            platform::checkCancellation();
            const bool alreadyApplied = applied && *applied == current;
            if (!(current == expected) && !alreadyApplied)
                throw focused_text_detail::receiverRefusal(
                    "The focused text or selection changed before mutation; observe it again.");
            const auto focused = guardedFocusedElement();
            if (!focused || !sameReceiver(*focused, receiver))
                throw focused_text_detail::receiverRefusal(
                    "The focused Accessibility text receiver changed before mutation.");
            platform::checkCancellation();
            return alreadyApplied;
        }
    };
};

} // namespace tovik::automation
