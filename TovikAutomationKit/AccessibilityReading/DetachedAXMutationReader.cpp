/*
 * Takes one attribute of an element between two focus snapshots and hands it back only if both
 * snapshots describe the same target. The outer read picks the clock and sends the work to a pool
 * lane; there the blocking form binds the real readers to the core, which makes the decisions. The
 * core shares no state between calls: everything it knows comes from the request and the functions
 * passed in. Its order matters, since the second snapshot, focus check and generation check vouch
 * for what was read before them.
 */
#include "TovikAutomationKit/AccessibilityReading/DetachedAXMutationReader.hpp"

#include <cmath>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedDeadlineBudgets.hpp"
#include "TovikAutomationKit/AccessibilityReading/NativeElementValuePresentation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation::DetachedAXMutationReader {

namespace {

namespace focusReader = DetachedExactWindowFocusReader;
using Attribute = AXMutationObservationAttribute;
using platform::Value;

// Turns the validator's throw into a plain answer, so that a changed element becomes an empty
// result and not an error for the caller. Exceptions other than platform::Error still pass
// through.
bool matches(const FocusedElementIdentity& observed, const FocusedElementIdentity& expected) {
    try {
        FocusedElementReceiptResolver::validate(observed, expected, KeyboardFocusValidationPhase::continuation);
        return true;
    } catch (const platform::Error&) {
        return false;
    }
}

// False for a missing value and for one that is not a boolean, so an unreadable AXFocused counts
// as not focused.
bool isTrue(const std::optional<Value>& value) {
    return value && value->boolValue() == true;
}

// Keeps "could not tell" apart from false: a missing or non-boolean attribute leaves the
// snapshot's field empty.
std::optional<bool> booleanOf(const std::optional<Value>& value) {
    return value ? value->boolValue() : std::nullopt;
}

std::optional<std::string> textOf(const std::optional<Value>& value) {
    return AXDescriptorReader::stringValue(value);
}

} // namespace

std::optional<FocusedElementIdentity> identity(const ExactWindowFocusSnapshot& snapshot) {
    const platform::Rect& frame = snapshot.frame;
    // Every comparison below rests on these fields, so a snapshot lacking one cannot serve as
    // evidence. NaN and infinity are refused for the origin as well as the size.
    if (!snapshot.windowID || *snapshot.windowID <= 0 || !snapshot.role || frame.isEmpty() ||
        !std::isfinite(frame.origin.x) || !std::isfinite(frame.origin.y) || !std::isfinite(std::fabs(frame.size.width)) ||
        !std::isfinite(std::fabs(frame.size.height)))
        return std::nullopt;
    return FocusedElementIdentity{snapshot.processIdentifier, *snapshot.windowID, *snapshot.role, snapshot.title,
                                  snapshot.identifier, frame};
}

std::optional<AXMutationObservationSnapshot> readSynchronously(
    const Request& request, bool requiresFocusedReceiver, const std::function<Instant()>& now,
    const std::function<std::optional<std::uint64_t>()>& processStartIdentity,
    const std::function<std::optional<ExactWindowFocusSnapshot>(Instant)>& readSnapshot,
    const std::function<std::optional<Value>(const std::string&, Instant)>& readAttribute) {
    const Instant deadline = request.deadline;
    // Strictly before: a clock standing exactly on the deadline is already late. The check is
    // repeated around the reads because each of them may use up the remaining time.
    const auto inTime = [&] { return now() < deadline; };
    const auto read = [&](const std::string& name) { return readAttribute(name, deadline); };
    const AXMutationObservationTarget& target = request.target;

    if (!inTime())
        return std::nullopt;
    const auto generation = processStartIdentity();
    // Comes before any accessibility call, so a process that took over the pid is not queried for
    // the old target.
    if (generation != target.processStartIdentity)
        return std::nullopt;
    if (!inTime())
        return std::nullopt;
    const auto before = readSnapshot(deadline);
    if (!before || !inTime())
        return std::nullopt;
    const auto beforeIdentity = identity(*before);
    if (!beforeIdentity)
        return std::nullopt;
    // The caller's expectation is optional; without one, the first snapshot becomes the reference
    // for the second.
    if (target.expectedIdentity && !matches(*beforeIdentity, *target.expectedIdentity))
        return std::nullopt;
    // Decided from the first snapshot, before any value is asked for. A secure text field gives
    // false here, so its text is not fetched at all; the snapshot still comes back, with the value
    // fields empty.
    const bool valueReadsAllowed = focusReader::allowsValueRead(*before);
    if (requiresFocusedReceiver) {
        // A focused receiver must also allow value reads, whatever attribute was requested, so a
        // secure field gives none here even for the identity alone.
        if (!valueReadsAllowed || !before->nativeElement || !inTime() || !isTrue(read("AXFocused")) || !inTime())
            return std::nullopt;
    }

    AXMutationObservationSnapshot snapshot;
    switch (request.attribute) {
    case Attribute::identity:
        break;
    case Attribute::focused:
        snapshot.focused = booleanOf(read("AXFocused"));
        break;
    case Attribute::selected:
        snapshot.selected = booleanOf(read("AXSelected"));
        break;
    case Attribute::value:
        if (valueReadsAllowed) {
            const auto raw = read("AXValue");
            auto readback = ElementValueReadback::make(raw);
            // A NaN or infinite number is dropped as if there were no value; the read itself still
            // succeeds.
            if (readback && readback->is<ElementValueReadback::Double>() &&
                !std::isfinite(readback->as<ElementValueReadback::Double>()->value))
                readback.reset();
            if (readback) {
                snapshot.value = std::move(readback);
                // Built from the same raw value as the readback and set only together with it, so
                // the two cannot describe different moments.
                snapshot.legacyPresentation = NativeElementValuePresentation::describe(raw);
            }
        }
        break;
    case Attribute::selectedTextRange:
        if (valueReadsAllowed)
            snapshot.selectedTextRange = TextSelectionRange::make(read("AXSelectedTextRange"));
        // Without a required receiver, a missing range is an empty field; with one, it fails the
        // whole read.
        if (requiresFocusedReceiver && !snapshot.selectedTextRange)
            return std::nullopt;
        break;
    case Attribute::textSelection:
        // The text is read on both sides of the range, because the two come from separate calls
        // and the user may type in between. If either is missing or the text changed, both fields
        // stay empty, but the snapshot is still returned.
        if (valueReadsAllowed) {
            const auto text = textOf(read("AXValue"));
            if (!text)
                break;
            const auto range = TextSelectionRange::make(read("AXSelectedTextRange"));
            if (!range)
                break;
            const auto again = textOf(read("AXValue"));
            // Byte equality of the UTF-8 forms is equality of the UTF-16 code units.
            if (again == text && range->location() + range->length() <= platform::text::utf16Length(*text)) {
                snapshot.value = ElementValueReadback::string(*text);
                snapshot.selectedTextRange = range;
            }
        }
        break;
    }

    if (!inTime())
        return std::nullopt;
    const auto after = readSnapshot(deadline);
    if (!after || !inTime())
        return std::nullopt;
    const auto afterIdentity = identity(*after);
    if (!afterIdentity)
        return std::nullopt;
    // Compared with the caller's expectation when there is one, otherwise with the first snapshot.
    // The frame may differ: an element that moved or was resized still matches.
    if (!matches(*afterIdentity, target.expectedIdentity ? *target.expectedIdentity : *beforeIdentity))
        return std::nullopt;
    if (requiresFocusedReceiver) {
        // Matching identity is not enough for a receiver: another element could have the same role
        // and title. So the retained element must be equal in both snapshots, and focus is asked
        // again after the attribute was read.
        if (!after->nativeElement || after->nativeElement != before->nativeElement || !isTrue(read("AXFocused")) ||
            !inTime())
            return std::nullopt;
        snapshot.focused = true;
    }
    // Read last so that it covers all the reads above: a process replaced midway shows a different
    // generation here.
    if (processStartIdentity() != generation || !inTime())
        return std::nullopt;
    // The element may have stopped allowing value reads after its value was fetched. What was read
    // is then discarded, while identity and flags remain.
    if (!focusReader::allowsValueRead(*after)) {
        snapshot.value.reset();
        snapshot.legacyPresentation.reset();
        snapshot.selectedTextRange.reset();
    }
    // The later identity is reported, so the frame is where the element was after the read.
    snapshot.identity = *afterIdentity;
    return snapshot;
}

std::optional<AXMutationObservationSnapshot>
readSynchronously(const RetainedFocusElement& element, const AXMutationObservationTarget& target,
                  AXMutationObservationAttribute attribute,
                  const platform::ReadBudgetClock::Deadline& deadline, bool requiresFocusedReceiver) {
    const std::int32_t pid = target.processIdentifier;
    const std::shared_ptr<const platform::DeadlineClock>& clock = deadline.clock();
    // The lambdas may hold references because the core calls them only before it returns. Each
    // reader gets a deadline rebuilt on the same clock, so no step measures the time left
    // differently.
    return readSynchronously(
        Request{target, attribute, deadline.instant()}, requiresFocusedReceiver,
        [&clock] { return clock->now(); },
        [pid]() -> std::optional<std::uint64_t> {
            // A pid of 0 or less gives no generation and skips the system lookup.
            if (pid <= 0)
                return std::nullopt;
            return SystemIdentityResolver::processStartIdentity(pid);
        },
        [&](Instant until) {
            return focusReader::read(element.element, pid, platform::ReadBudgetClock::Deadline(until, clock));
        },
        [&](const std::string& name, Instant until) {
            return focusReader::attribute(name, element.element,
                                          platform::ReadBudgetClock::Deadline(until, clock));
        });
}

std::optional<AXMutationObservationSnapshot>
read(const RetainedFocusElement& element, const AXMutationObservationTarget& target,
     AXMutationObservationAttribute attribute, std::chrono::nanoseconds timeout, bool requiresFocusedReceiver,
     AXObservationWorkerPool& pool, std::shared_ptr<const ElementDetectionClock> clock,
     const std::shared_ptr<const ElementDetectionClock>& deadlineClock) {
    // The lane's race and the read's own checks run on one clock: the budget's, cut short by the
    // operation's deadline.
    std::shared_ptr<const ElementDetectionClock> raced =
        DetachedReadClock::boundedByOperation(std::move(clock), deadlineClock);
    return DetachedDeadlineBudgets::mutationReadBack(
        target.processIdentifier, target.processStartIdentity, timeout,
        [element, target, attribute, requiresFocusedReceiver, raced](Instant deadline) {
            return readSynchronously(element, target, attribute,
                                     platform::ReadBudgetClock::Deadline(deadline, raced),
                                     requiresFocusedReceiver);
        },
        pool, raced);
}

} // namespace tovik::automation::DetachedAXMutationReader
