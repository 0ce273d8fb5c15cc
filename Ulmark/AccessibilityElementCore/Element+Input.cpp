/*
 * Turns typing, key chords, clicks and scrolls on an accessibility element into synthetic input
 * events. The static operations build events and post them through the InputGate their caller
 * passes, and hand back how the run ended. The element's own operations come in three steps: ask
 * the application for focus or a frame within a time budget, open a gate whose proof checks the
 * target again before presses, and finally turn a lost gate into an error. A key pair, a chord or
 * a series of clicks is built whole before its first event is posted, so a failed creation leaves
 * nothing half pressed. Questions to the application go through BoundedApplicationRead, which
 * keeps a slow application from holding up the main domain.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Unicode.hpp"
#include "Platform/Core/Text/Utf8Scalars.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "Platform/Desktop/KeyboardLayout.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityElementCore/AccessibilityScreens.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"
#include "Ulmark/AccessibilityElementCore/Element+AncestorWalk.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/InputPacing.hpp"
#include "Ulmark/AccessibilityVocabulary/CFConstants.hpp"
#include "Ulmark/AccessibilityVocabulary/ElementTypingError.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace ulmark {

namespace {

using platform::cg::Event;
using platform::cg::EventFlags;
using platform::cg::InputGate;
using Run = InputGate::Run;

constexpr std::uint16_t kLineFeedKeyCode = 36;
constexpr std::uint16_t kTabKeyCode = 48;
// Only a carrier: the string set on the event says which character is typed. The same code can
// also be an ordinary key of the layout.
constexpr std::uint16_t kUnicodeKeyCode = 0;
// These durations are in seconds, as InputPacing::pause takes them.
constexpr double kKeyPause = 0.001;
constexpr double kClickPause = 0.01;
constexpr double kBetweenClicksPause = 0.03;
constexpr double kScrollStepPause = 0.01;
constexpr double kSelectAllHold = 0.1;
constexpr double kAfterSelectAllPause = 0.05;

// Throws where the platform gives no event, so callers can use the result without a check.
Event keyboardEvent(std::uint16_t keyCode, bool keyDown) {
    auto event = platform::cg::eventSystem()->createKeyboardEvent(nullptr, keyCode, keyDown);
    if (!event)
        throw UIAutomationError::failedToCreateEvent();
    return std::move(*event);
}

// Down, a moment, up; a down whose post throws, or a pause that does, still gets its up.
Run postDownAndUp(const Event& down, const Event& up, InputGate& gate) {
    // The callback gets the index of the event about to be posted. Index 0 passes at once and
    // index 1 waits, which puts the pause between down and up.
    return gate.post(std::array{down, up}, [](std::int64_t index) {
        if (index == 1)
            InputPacing::pause(kKeyPause);
    });
}

// Both events exist before either is posted.
Run postKeyPair(std::uint16_t keyCode, EventFlags flags, InputGate& gate) {
    auto down = keyboardEvent(keyCode, true);
    auto up = keyboardEvent(keyCode, false);
    // Modifiers travel as flags on the key's own two events, without a press of the modifier key.
    // A capital A is thus one key down and up, both flagged with shift.
    down.setFlags(flags);
    up.setFlags(flags);
    return postDownAndUp(down, up, gate);
}

void requireMainDomain() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "Element operations run in the main domain");
}

Run postUnicodeCharacter(const std::string& character, InputGate& gate) {
    requireMainDomain();
    // Events carry UTF-16, and a character may need several units: a flag made of two regional
    // indicators takes four, yet goes out in a single event.
    const std::u16string units = platform::text::toUTF16(character);
    auto down = keyboardEvent(kUnicodeKeyCode, true);
    down.keyboardSetUnicodeString(units);
    auto up = keyboardEvent(kUnicodeKeyCode, false);
    up.keyboardSetUnicodeString(units);
    return postDownAndUp(down, up, gate);
}

std::string pointText(platform::Point point) {
    return "(" + platform::text::describe(point.x) + ", " + platform::text::describe(point.y) + ")";
}

// What an element's own input stopped on, for its caller.
void requireInputLanded(const InputGate& gate) {
    // The element's own operations drop the Run they get back and call this last, so the gate is
    // what remembers a loss. The error carries its reason and the number of events already posted.
    if (gate.lost())
        throw UIAutomationError::inputTargetLost(*gate.lost(), gate.posted());
}

// The user-perceived characters of a text, in order.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> result;
    // Malformed UTF-8 is repaired before the text is split, so the segmentation below works on
    // valid text.
    std::string rest = platform::text::repairingUTF8(text);
    while (!rest.empty()) {
        std::string first = platform::text::graphemePrefix(rest, 1);
        // If the prefix is empty or is not byte for byte the head of the rest, the whole rest
        // counts as one character. At least one byte is therefore erased in each round and the
        // loop ends.
        if (first.empty() || rest.compare(0, first.size(), first) != 0)
            first = rest;
        rest.erase(0, first.size());
        result.push_back(std::move(first));
    }
    return result;
}

// Expects a name already in lower case. An empty result tells performHotkey to try the name as a
// key instead.
std::optional<Element::HotkeyModifier> hotkeyModifier(const std::string& name) {
    if (name == "cmd" || name == "command")
        return Element::HotkeyModifier{55, EventFlags::command()};
    if (name == "shift")
        return Element::HotkeyModifier{56, EventFlags::shift()};
    if (name == "option" || name == "opt" || name == "alt")
        return Element::HotkeyModifier{58, EventFlags::alternate()};
    if (name == "ctrl" || name == "control")
        return Element::HotkeyModifier{59, EventFlags::control()};
    // There is no key code here, so this modifier adds its flag to the chord but no events of its
    // own.
    if (name == "fn" || name == "function")
        return Element::HotkeyModifier{std::nullopt, EventFlags::secondaryFn()};
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
    std::string result;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0)
            result += separator;
        result += names[index];
    }
    return result;
}

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// A layout only translates keys to text, so the search runs backwards: it tries 128 key codes
// under each modifier state until one yields the character. An empty result sends typeCharacter to
// the Unicode path.
std::optional<Element::KeyboardStroke> Element::keyboardStroke(const std::string& character) {
    const auto layout = platform::cg::eventSystem()->currentKeyboardLayout();
    if (!layout)
        return std::nullopt;
    // This counts bytes, so "é", two bytes in UTF-8, is turned away here just like "ab" or an
    // empty string.
    if (character.size() != 1)
        return std::nullopt;
    const auto scalar = static_cast<unsigned char>(character[0]);
    // What passes is printable ASCII, from space to tilde; a line feed or a tab falls outside.
    if (scalar < 0x20 || scalar > 0x7E)
        return std::nullopt;
    using Layout = platform::keyboard::KeyboardLayout;
    struct Combination {
        std::uint32_t state;
        EventFlags flags;
    };
    // The order sets the preference: a character that a bare key gives is found before any
    // combination with shift or option is tried.
    static constexpr Combination combinations[] = {
        {0, EventFlags()},
        {Layout::shiftKeyState, EventFlags::shift()},
        {Layout::optionKeyState, EventFlags::alternate()},
        {Layout::shiftKeyState | Layout::optionKeyState, EventFlags::shift() | EventFlags::alternate()},
    };
    const std::u16string wanted(1, static_cast<char16_t>(scalar));
    for (const auto& combination : combinations) {
        for (std::uint16_t keyCode = 0; keyCode < 128; ++keyCode) {
            const auto translation = layout->translate(keyCode, combination.state, 0);
            // A dead key waits for the next key to combine with, so pressing it would not produce
            // the character by itself.
            if (!translation || translation->deadKeyState != 0)
                continue;
            // The wanted text is one unit long, so a key that yields the character followed by
            // more does not match.
            if (translation->text.substr(0, 8) == wanted)
                return KeyboardStroke{keyCode, combination.flags};
        }
    }
    return std::nullopt;
}

// A line feed or tab passed here directly goes out as Unicode text, since only typeText maps them
// to keys.
Run Element::typeCharacter(const std::string& character, InputGate& gate) {
    if (const auto stroke = keyboardStroke(character))
        return postKeyPair(stroke->keyCode, stroke->flags, gate);
    return postUnicodeCharacter(character, gate);
}

// Ends at the first character whose run was not posted in full and returns that result; the
// characters after it are not tried.
Run Element::typeText(const std::string& text, double delay, InputGate& gate) {
    bool first = true;
    for (const auto& character : characters(text)) {
        // Only here, between two characters: stopping inside one would leave a key held down.
        if (!first)
            platform::checkCancellation();
        first = false;
        // The comparison is with whole characters. A carriage return with its line feed forms one
        // character, matches neither, and is sent as text.
        const Run run =
            character == "\n" || character == "\t"
                ? postKeyPair(character == "\n" ? kLineFeedKeyCode : kTabKeyCode, EventFlags(), gate)
                : typeCharacter(character, gate);
        if (run != Run::posted)
            return run;
        // A delay of zero, below zero or not a number falls back to the short key pause. The pause
        // follows the last character too.
        InputPacing::pause(delay > 0 ? delay : kKeyPause);
    }
    return Run::posted;
}

void Element::focusForTyping() const {
    // Typing posts its events from the main domain; the application is asked off it, within the
    // message's budget, and a focus it does not confirm in time is a failed one: nothing is typed.
    const bool focused = BoundedApplicationRead::run(underlyingElement.pid(),
                                                     BoundedApplicationRead::budget(underlyingElement),
                                                     [element = *this] {
                                                         // An element that already has the focus gets no
                                                         // write.
                                                         if (element.attribute(Attribute<bool>::focused()) == true)
                                                             return true;
                                                         return element.setValue(
                                                             AttributeWriteValue(CFConstants::cfBoolean(true)),
                                                             "AXFocused");
                                                     })
                             .value_or(false);
    if (!focused)
        throw ElementTypingError::focusFailed();
}

// The proof gives nothing when the next event may go out, or else the reason it may not, which
// ends up in the error text.
InputGate::Proof Element::keyboardProof() const {
    // The element is held by copy because the returned function outlives this call.
    return [element = *this](const Event&) -> std::optional<std::string> {
        const std::int32_t pid = element.underlyingElement.pid();
        // The frontmost check comes first, so an application in the background is refused without
        // being asked for its focus.
        const auto frontmost = platform::workspace::backend()->frontmostApplication();
        if (!frontmost || frontmost->processIdentifier() != pid)
            return "The application of process " + std::to_string(pid) + " is not frontmost.";
        // The application answers its focus itself, within the message's budget.
        const bool focused =
            BoundedApplicationRead::run(pid, BoundedApplicationRead::budget(element.underlyingElement),
                                        [element, pid] {
                                            const auto application = Element::application(pid);
                                            const auto holder =
                                                application ? application->focusedUIElement() : std::nullopt;
                                            // The focus must be on this very element; one held by
                                            // a descendant fails the proof, whereas pointerProof
                                            // accepts descendants.
                                            return holder && *holder == element;
                                        })
                .value_or(false);
        if (!focused)
            return "The keyboard focus of process " + std::to_string(pid) + " is not on the element.";
        return std::nullopt;
    };
}

InputGate::Proof Element::pointerProof() const {
    return [element = *this](const Event& next) -> std::optional<std::string> {
        // The place is read from the event about to be posted, so the check concerns the point
        // that will really be hit.
        const platform::Point at = next.location();
        const std::int32_t pid = element.underlyingElement.pid();
        // Whichever application lies at the point answers the hit test; the walk up is this one's.
        const auto answer = BoundedApplicationRead::run(
            pid, BoundedApplicationRead::budget(element.underlyingElement),
            [element, at, pid]() -> std::optional<std::string> {
                // Process 0 asks for whatever lies at the point in any application, which is how a
                // covering window of another process is noticed.
                const auto hit = Element::elementAtPoint(at, 0);
                if (!hit)
                    return "No element answers the hit test at " + pointText(at) + ".";
                const auto owner = hit->pid();
                if (!owner || *owner != pid)
                    return "An element of process " +
                           (owner ? std::to_string(*owner) : std::string("(unknown)")) + " lies at " +
                           pointText(at) + ".";
                // A hit on something inside the element counts as a hit on it, for example a label
                // within a button.
                if (!hit->isOrLiesIn(element.underlyingElement))
                    return "An element outside the target lies at " + pointText(at) + ".";
                return std::nullopt;
            });
        // Two optionals are nested here. An empty outer one means no answer in time; in the inner
        // one, empty means the proof holds. Reading them as one would turn a time-out into
        // consent.
        if (!answer)
            return "The hit test at " + pointText(at) + " was not answered in time.";
        return *answer;
    };
}

// The walk starts at the element itself, so an element lies in itself. The flag is overwritten at
// each step and ends with the verdict on the last element visited; a chain cut off by the walk's
// limit gives false.
bool Element::isOrLiesIn(const platform::ax::ElementRef& container) const {
    bool inside = false;
    walkAncestors(*this, [&](const Element& current) -> std::optional<Element> {
        inside = current.underlyingElement == container;
        if (inside)
            return std::nullopt;
        return current.parent();
    });
    return inside;
}

void Element::typeText(const std::string& text, double delay, bool clearFirst) const {
    focusForTyping();
    // Every key goes to whatever holds the keyboard focus when it is posted: only to this element.
    auto gate = InputGate::desktop(keyboardProof());
    if (clearFirst) {
        // Delete follows only a chord that was posted in full. After a broken one the text may not
        // be selected, and the key would remove something else.
        if (performHotkey({"cmd", "a"}, kSelectAllHold, gate) == Run::posted) {
            InputPacing::pause(kAfterSelectAllPause);
            (void)typeKey(SpecialKey::delete_, EventFlags(), gate);
        }
    }
    // With the gate lost while clearing, typing is skipped and the call below reports the loss.
    if (!gate.lost())
        (void)typeText(text, delay, gate);
    requireInputLanded(gate);
}

// Runs the same focus, select-all and delete steps as typeText with clearFirst, under the same
// keyboard proof, but types nothing afterwards.
void Element::clearField() const {
    focusForTyping();
    auto gate = InputGate::desktop(keyboardProof());
    if (performHotkey({"cmd", "a"}, kSelectAllHold, gate) == Run::posted) {
        InputPacing::pause(kAfterSelectAllPause);
        (void)typeKey(SpecialKey::delete_, EventFlags(), gate);
    }
    requireInputLanded(gate);
}

Run Element::typeKey(SpecialKey key, EventFlags modifiers, InputGate& gate) {
    // A key without a code is refused here, before any event is made.
    const auto code = keyCode(key);
    if (!code)
        throw UIAutomationError::unsupportedKey(std::string(platform::rawValue(key)));
    return postKeyPair(*code, modifiers, gate);
}

// Lays out a chord as a nested sequence: modifiers go down in the given order, the main key goes
// down and up, and the modifiers come up in reverse. For command (55) and shift (56) with key 17
// that is 55, 56 and 17 down, then 17, 56 and 55 up.
std::vector<Element::KeyboardEventDescriptor>
Element::hotkeyEventDescriptors(const std::vector<HotkeyModifier>& modifiers, std::uint16_t mainKeyCode) {
    std::vector<KeyboardEventDescriptor> descriptors;
    EventFlags flags;
    for (const auto& modifier : modifiers) {
        // The flag is added before the descriptor is made, so a modifier's own key-down already
        // carries it.
        flags = flags | modifier.flag;
        if (modifier.keyCode)
            descriptors.push_back({*modifier.keyCode, true, flags});
    }
    descriptors.push_back({mainKeyCode, true, flags});
    descriptors.push_back({mainKeyCode, false, flags});
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
        // Here the flag goes first, so a modifier's key-up lists only those still held: with
        // command and shift, shift's up carries command alone and command's up carries none.
        flags = flags.removing(modifier->flag);
        if (modifier->keyCode)
            descriptors.push_back({*modifier->keyCode, false, flags});
    }
    return descriptors;
}

Run Element::performHotkey(const std::vector<std::string>& keys, double holdDuration, InputGate& gate) {
    std::vector<HotkeyModifier> modifiers;
    std::optional<SpecialKey> mainKey;
    for (const auto& key : keys) {
        const std::string name = platform::text::lowercased(key);
        // Each name is tried as a modifier, then as a named key. When several keys are named, the
        // last one becomes the main key.
        if (const auto modifier = hotkeyModifier(name)) {
            modifiers.push_back(*modifier);
        } else if (const auto named = platform::fromRawValue<SpecialKey>(name)) {
            mainKey = named;
        } else if (platform::text::graphemeCount(name) == 1) {
            // A single character that reaches this line named no key above, so the lookup empties
            // mainKey and the chord is refused even if a valid key came earlier. Longer unknown
            // names are skipped instead.
            mainKey = platform::fromRawValue<SpecialKey>(platform::text::lowercased(name));
        }
    }
    // Both refusals come before any event exists, so no modifier is left pressed.
    if (!mainKey)
        throw UIAutomationError::invalidHotkey(joined(keys, "+"));
    const auto mainKeyCode = keyCode(*mainKey);
    if (!mainKeyCode)
        throw UIAutomationError::unsupportedKey(std::string(platform::rawValue(*mainKey)));

    const auto descriptors = hotkeyEventDescriptors(modifiers, *mainKeyCode);
    std::vector<Event> events;
    events.reserve(descriptors.size());
    // Building the full list first means that a failed creation halfway through posts none of the
    // chord.
    for (const auto& descriptor : descriptors) {
        requireMainDomain();
        auto event = keyboardEvent(descriptor.keyCode, descriptor.keyDown);
        event.setFlags(descriptor.flags);
        events.push_back(std::move(event));
    }
    // The hold follows the main key's down; whatever stops the chord part-way, the key-up of a
    // handed-over down and of every modifier still down follow.
    return gate.post(events, [&](std::int64_t index) {
        if (index == 0)
            return;
        // The index names the event about to go out, so the one just posted is at index - 1. For
        // command and "a" the main key's down is number 1, and the hold falls before number 2,
        // after two events.
        const auto& previous = descriptors[static_cast<std::size_t>(index - 1)];
        if (previous.keyCode == *mainKeyCode && previous.keyDown && holdDuration > 0)
            InputPacing::pause(holdDuration);
    });
}

std::vector<Element::ClickEventPair> Element::buildClickEventPairs(platform::Point point, MouseButton button,
                                                                   std::int64_t clickCount) {
    // Zero, one and negative counts all give a single click.
    const std::int64_t pairs = clickCount < 2 ? 1 : clickCount;
    auto system = platform::cg::eventSystem();
    std::vector<ClickEventPair> result;
    for (std::int64_t index = 1; index <= pairs; ++index) {
        auto down = system->createMouseEvent(nullptr, mouseDownType(button), point, buttonNumber(button));
        auto up = system->createMouseEvent(nullptr, mouseUpType(button), point, buttonNumber(button));
        if (!down || !up)
            throw UIAutomationError::failedToCreateEvent();
        // The click state tells the receiver which click of a series this is: a double click posts
        // pairs marked 1 and 2, not two pairs marked 1.
        down->setIntegerValueField(platform::cg::EventField::mouseEventClickState, index);
        up->setIntegerValueField(platform::cg::EventField::mouseEventClickState, index);
        result.push_back({std::move(*down), std::move(*up)});
    }
    return result;
}

Run Element::clickAt(platform::Point point, MouseButton button, std::int64_t clickCount, InputGate& gate) {
    const auto pairs = buildClickEventPairs(point, button, clickCount);
    std::vector<Event> events;
    events.reserve(pairs.size() * 2);
    for (const auto& pair : pairs) {
        events.push_back(pair.down);
        events.push_back(pair.up);
    }
    // A press whose post throws, or a pause that does, is still released; no later click starts.
    return gate.post(events, [](std::int64_t index) {
        if (index % 2 == 1)
            InputPacing::pause(kClickPause);
        else if (index > 0)
            InputPacing::pause(kBetweenClicksPause);
    });
}

// Needs both position and size. An origin of (120, 220) with a size of 80 by 30 gives (160, 235).
std::optional<platform::Point> Element::frameCentre() const {
    const auto origin = position();
    const auto extent = size();
    if (!origin || !extent)
        return std::nullopt;
    const platform::Rect extentBox(*origin, *extent);
    return platform::Point{extentBox.midX(), extentBox.midY()};
}

void Element::click(MouseButton button, std::int64_t clickCount) const {
    // What the element says of itself is asked off the caller's domain within the message's
    // budget; an answer that does not come in time is none, as when the platform's time-out
    // passes: the element then has no frame to click, and nothing is posted.
    struct ClickTarget {
        bool disabled = false;
        std::optional<platform::Point> centre;
    };
    const auto target = BoundedApplicationRead::run(underlyingElement.pid(),
                                                    BoundedApplicationRead::budget(underlyingElement),
                                                    [element = *this] {
                                                        // Only an explicit false counts as disabled; an
                                                        // element that does not say may be clicked. A
                                                        // disabled one returns here before its frame is
                                                        // asked for.
                                                        if (element.attribute(Attribute<bool>::enabled()) == false)
                                                            return ClickTarget{true, std::nullopt};
                                                        return ClickTarget{false, element.frameCentre()};
                                                    })
                            .value_or(ClickTarget{});
    if (target.disabled)
        throw UIAutomationError::elementNotEnabled();
    if (!target.centre)
        throw UIAutomationError::missingFrame();
    // Each press goes out only where the hit test still answers this element.
    auto gate = InputGate::desktop(pointerProof());
    (void)clickAt(*target.centre, button, clickCount, gate);
    requireInputLanded(gate);
}

Event Element::scrollEvent(platform::Point point, ScrollDirection direction, std::int64_t amount) {
    // Checked before the narrowing cast below, which would otherwise change the amount silently.
    if (!fitsInt32(amount))
        throw UIAutomationError::invalidScrollAmount();
    const auto wheel = static_cast<std::int32_t>(amount);
    bool vertical = true;
    bool negated = false;
    switch (direction) {
    case ScrollDirection::up: break;
    case ScrollDirection::down: negated = true; break;
    case ScrollDirection::left: vertical = false; break;
    case ScrollDirection::right: vertical = false; negated = true; break;
    }
    // The event is created with the amount as given, on the chosen axis; the sign for down and
    // right is applied to the field afterwards.
    auto event = platform::cg::eventSystem()->createScrollWheelEvent(nullptr, Event::ScrollUnit::pixel, 2,
                                                                    vertical ? wheel : 0, vertical ? 0 : wheel, 0);
    if (!event)
        throw UIAutomationError::failedToCreateEvent();
    // The delta field is 32 bits wide; an amount whose negation does not fit comes back changed.
    const std::int64_t delta = negated ? -amount : amount;
    const std::uint32_t field = vertical ? platform::cg::EventField::scrollWheelEventDeltaAxis1
                                         : platform::cg::EventField::scrollWheelEventDeltaAxis2;
    event->setIntegerValueField(field, delta);
    // Down by -2147483648 shows the need to read back: the negation, 2147483648, is one more than
    // 32 bits can hold, so the field returns another number and the amount is refused.
    if (event->integerValueField(field) != delta)
        throw UIAutomationError::invalidScrollAmount();
    event->setLocation(point);
    return std::move(*event);
}

Run Element::scrollAt(platform::Point point, ScrollDirection direction, std::int64_t amount, bool smooth,
                      InputGate& gate) {
    if (!smooth)
        return gate.post(scrollEvent(point, direction, amount));
    // A smooth scroll posts one event per unit; an amount beyond the event range would post
    // for ever rather than fail, so it is refused like a single event of that size.
    if (amount < 0 || !fitsInt32(amount))
        throw UIAutomationError::invalidScrollAmount();
    // The amount becomes the number of events, each with a delta of one, and the direction
    // supplies the sign. An amount of 0 posts nothing here, while the plain scroll above posts one
    // event with a zero delta.
    for (std::int64_t step = 0; step < amount; ++step) {
        if (const Run run = gate.post(scrollEvent(point, direction, 1)); run != Run::posted)
            return run;
        // A single step has no pause; in a longer scroll the last step is followed by one too.
        if (amount > 1)
            InputPacing::pause(kScrollStepPause);
    }
    return Run::posted;
}

void Element::scroll(ScrollDirection direction, std::int64_t amount, bool smooth) const {
    // Read as a click reads it: a frame not given in time is none.
    const auto centre = BoundedApplicationRead::run(underlyingElement.pid(),
                                                    BoundedApplicationRead::budget(underlyingElement),
                                                    [element = *this] { return element.frameCentre(); })
                            .value_or(std::nullopt);
    // Empty covers two cases, a read that ran out of time and an element without position or size.
    // Unlike click, scrolling does not ask whether the element is enabled.
    if (!centre)
        throw UIAutomationError::missingFrame();
    auto gate = InputGate::desktop(pointerProof());
    (void)scrollAt(*centre, direction, amount, smooth, gate);
    requireInputLanded(gate);
}

// Asks the application directly, with no budget of its own; waitUntilActionable wraps it in a
// bounded read.
bool Element::isActionable() const {
    if (attribute(Attribute<bool>::enabled()) == false)
        return false;
    const auto origin = position();
    const auto extent = size();
    // Written as "not greater than zero" so that a size that is not a number is turned down along
    // with zero and negative ones.
    if (!origin || !extent || !(extent->width > 0) || !(extent->height > 0))
        return false;
    const platform::Rect rect(origin->x, origin->y, extent->width, extent->height);
    requireElementDomain();
    // Compared in one space: the screens are turned into the top-left space the frame is in.
    return detail::intersectsAnyScreen(rect);
}

Element Element::waitUntilActionable(double timeout, double pollInterval) const {
    return platform::MainActor::run([&]() -> Element {
        const auto start = platform::StateWaitClock::now();
        // A poll interval that is negative or not a number polls without pause (each poll still
        // lets other main-domain work in); one too large for nanoseconds is capped.
        const double interval = std::isfinite(pollInterval) ? std::clamp(pollInterval, 0.0, 1e9)
                                                            : (pollInterval > 0 ? 1e9 : 0.0);
        const auto pause =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(interval));
        while (true) {
            const std::chrono::duration<double> elapsed = platform::StateWaitClock::now() - start;
            // The deadline is tested before each poll, so a timeout of 0 fails even for an element
            // that is ready. The negated comparison also makes a timeout that is not a number fail
            // at once instead of waiting for ever.
            if (!(elapsed.count() < timeout))
                throw UIAutomationError::elementNotActionable(timeout);
            // Each poll asks the application, off the main domain and within the message's budget:
            // a poll it does not answer in time finds the element not actionable yet.
            const bool actionable = BoundedApplicationRead::run(underlyingElement.pid(),
                                                                BoundedApplicationRead::budget(underlyingElement),
                                                                [element = *this] { return element.isActionable(); })
                                        .value_or(false);
            if (actionable)
                return *this;
            platform::taskSleep(pause);
        }
    });
}

} // namespace ulmark
