/*
 * Turns one keystroke into a full list of keyboard events addressed to a single process, then
 * posts that list through a process gate. Creation finishes before posting begins:
 * keyboardEventPlan makes the events, postingOrder flattens them into one sequence, and
 * postKeyboardStroke hands that sequence to the gate. A creation failure therefore surfaces while
 * nothing has been sent. The modifier table drives both the press order and its reverse.
 */
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+Keyboard.hpp"

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "TovikAutomationKit/InputDrivers/ProcessInputGate.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::cg::Event;
using platform::cg::EventFlags;
namespace keycode = platform::keyboard::keycode;

// One millisecond, applied between neighbouring events and not before the first, so a six-event
// chord has five such gaps.
constexpr auto kBackgroundKeyEventSpacing = std::chrono::microseconds(1000);

// Command, Shift, Option, Control, Function: the press order.
constexpr std::array<BackgroundInputDriver::ModifierKey, 5> kBackgroundModifierKeys{{
    {keycode::command, EventFlags::command()},
    {keycode::shift, EventFlags::shift()},
    {keycode::option, EventFlags::alternate()},
    {keycode::control, EventFlags::control()},
    {keycode::function, EventFlags::secondaryFn()},
}};

// Throws before anything was posted when the event system cannot make the event.
Event backgroundKeyEvent(const std::shared_ptr<platform::cg::EventSystem>& events,
                         const platform::cg::EventSource* source, std::uint16_t keyCode, bool keyDown,
                         EventFlags flags, std::int32_t targetProcessIdentifier) {
    auto event = events->createKeyboardEvent(source, keyCode, keyDown);
    if (!event)
        throw TovikError::operationError("Failed to create background keyboard events");
    event->setFlags(flags);
    // The target is written into the event itself, besides being given to the gate that posts it.
    event->setIntegerValueField(platform::cg::EventField::eventTargetUnixProcessID, targetProcessIdentifier);
    return std::move(*event);
}

} // namespace

// Walks the table and not the bits, so the result is in press order however the flags were
// combined. Bits without a table entry are dropped: control, option and numericPad together give
// option, then control.
std::vector<BackgroundInputDriver::ModifierKey> BackgroundInputDriver::modifierKeys(EventFlags flags) {
    std::vector<ModifierKey> keys;
    for (const ModifierKey& key : kBackgroundModifierKeys) {
        if (flags.contains(key.flag))
            keys.push_back(key);
    }
    return keys;
}

BackgroundInputDriver::KeyboardEventPlan
BackgroundInputDriver::keyboardEventPlan(std::uint16_t keyCode, EventFlags flags,
                                         std::int32_t targetProcessIdentifier) {
    const auto events = platform::cg::eventSystem();
    const std::shared_ptr<platform::cg::EventSource> source =
        events->createSource(platform::cg::EventSource::hidSystemState);
    const auto modifiers = modifierKeys(flags);
    std::vector<Event> downs;
    EventFlags held;
    for (const ModifierKey& modifier : modifiers) {
        // The flag is added before the event is made, so a modifier's own press already carries
        // it. Command with shift gives command, then command and shift.
        held = held | modifier.flag;
        downs.push_back(
            backgroundKeyEvent(events, source.get(), modifier.keyCode, true, held, targetProcessIdentifier));
    }
    // The primary key takes the caller's flags and not the running value, because bits such as
    // numericPad have no modifier key and would otherwise be lost.
    Event keyDown = backgroundKeyEvent(events, source.get(), keyCode, true, flags, targetProcessIdentifier);
    Event keyUp = backgroundKeyEvent(events, source.get(), keyCode, false, flags, targetProcessIdentifier);
    std::vector<Event> ups;
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
        // Removed before the event is made, so a release carries only what is still held: shift up
        // carries command, and command up carries nothing.
        held = held.removing(modifier->flag);
        ups.push_back(backgroundKeyEvent(events, source.get(), modifier->keyCode, false, held,
                                         targetProcessIdentifier));
    }
    return KeyboardEventPlan{std::move(downs), std::move(keyDown), std::move(keyUp), std::move(ups)};
}

std::vector<Event> BackgroundInputDriver::KeyboardEventPlan::postingOrder() const {
    std::vector<Event> events = modifierDowns;
    events.push_back(keyDown);
    events.push_back(keyUp);
    events.insert(events.end(), modifierUps.begin(), modifierUps.end());
    return events;
}

void BackgroundInputDriver::postKeyboardStroke(const KeyboardStroke& stroke,
                                               std::int32_t targetProcessIdentifier) {
    // Events the system cannot make are known before any of them goes out.
    const KeyboardEventPlan plan = [&] {
        // The try block covers creation only, so an error thrown while posting is not reported as
        // events that could not be made.
        try {
            return keyboardEventPlan(stroke.keyCode, stroke.flags, targetProcessIdentifier);
        } catch (const TovikError& error) {
            throw ProcessInputGate::typedEventsUnmade(error.localizedDescription());
        }
    }();
    // A post that throws part-way leaves no key of the stroke down in the process.
    auto gate = ProcessInputGate::make(targetProcessIdentifier,
                                       platform::cg::InputGate::ProcessPost::privateElsePublic);
    ProcessInputGate::requireTyped(gate.post(plan.postingOrder(),
                                             [](std::int64_t index) {
                                                 if (index > 0)
                                                     platform::blockingPause(kBackgroundKeyEventSpacing);
                                             }),
                                   gate, targetProcessIdentifier);
}

} // namespace tovik::automation
