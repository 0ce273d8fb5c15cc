#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"

#include <array>
#include <chrono>
#include <cmath>

#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/InputPacing.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace ulmark {

namespace {

using platform::cg::Event;
using platform::cg::InputGate;
using Run = InputGate::Run;

Event mouseEvent(platform::cg::EventType type, platform::Point location, MouseButton button) {
    auto event = platform::cg::eventSystem()->createMouseEvent(nullptr, type, location, buttonNumber(button));
    if (!event)
        throw UIAutomationError::failedToCreateEvent();
    return std::move(*event);
}

// Stamped with the uptime right before it goes to the gate, as the gestures' receivers order
// events by it: each event is a run of its own.
Event stamped(const Event& planned) {
    Event event = planned;
    const auto uptime = platform::MonotonicClock::now().time_since_epoch();
    event.setTimestamp(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(uptime).count()));
    return event;
}

Run postStamped(const Event& planned, InputGate& gate) {
    return gate.post(stamped(planned));
}

// The release a press posted in a run of its own is owed, once whatever stopped the gesture
// stopped it; its errors are passed over.
void releaseStamped(const Event& release, InputGate& gate) {
    const Event event = stamped(release);
    gate.releaseOwed(std::span<const Event>(&event, 1));
}

// A delta in lines, or nothing when it is not finite or does not fit the event's 32 bits.
std::optional<std::int32_t> lines(double amount) {
    const double truncated = std::trunc(amount / 10);
    if (!std::isfinite(truncated) || !(truncated > -2147483649.0) || !(truncated < 2147483648.0))
        return std::nullopt;
    return static_cast<std::int32_t>(truncated);
}

} // namespace

InputGate::Run InputDriver::click(platform::Point at, MouseButton button, std::int64_t count,
                                  InputGate& gate) {
    return Element::clickAt(at, button, count, gate);
}

void InputDriver::move(platform::Point to) {
    InputGate::movePointer(mouseEvent(platform::cg::EventType::mouseMoved, to, MouseButton::left));
}

std::optional<platform::Point> InputDriver::currentLocation() {
    const auto event = platform::cg::eventSystem()->createEvent(nullptr);
    if (!event)
        return std::nullopt;
    return event->location();
}

std::optional<platform::Point> InputDriver::cachedLocation(std::optional<platform::Point>& using_) {
    if (using_)
        return using_;
    using_ = currentLocation();
    return using_;
}

InputGate::Run InputDriver::pressHold(platform::Point at, MouseButton button, double duration,
                                      InputGate& gate) {
    auto press = mouseEvent(mouseDownType(button), at, button);
    const auto release = mouseEvent(mouseUpType(button), at, button);
    press.setDoubleValueField(platform::cg::EventField::mouseEventPressure, 2.0);
    try {
        if (const Run down = postStamped(press, gate); down != Run::posted)
            return down;
        if (duration > 0)
            InputPacing::pause(duration);
    } catch (...) {
        releaseStamped(release, gate);
        throw;
    }
    // The up is owed: it goes even when the proof before it finds the point taken, and the run
    // then says the hold was lost.
    return postStamped(release, gate);
}

InputGate::Run InputDriver::drag(platform::Point from, platform::Point to, MouseButton button,
                                 std::int64_t steps, double interStepDelay, InputGate& gate) {
    const std::int64_t count = steps < 2 ? 1 : steps;
    std::vector<Event> events;
    events.push_back(mouseEvent(mouseDownType(button), from, button));
    for (std::int64_t step = 1; step <= count; ++step) {
        const double fraction = static_cast<double>(step) / static_cast<double>(count);
        // The last step is placed at `to` itself, so rounding never leaves the drag short.
        const platform::Point location = step == count ? to
                                                       : platform::Point{from.x + (to.x - from.x) * fraction,
                                                                         from.y + (to.y - from.y) * fraction};
        events.push_back(mouseEvent(mouseDraggedType(button), location, button));
    }
    events.push_back(mouseEvent(mouseUpType(button), to, button));

    // Each drag step is followed by its pause; whatever stops the drag (an error, or a proof
    // that fails), the button is let go where the pointer last went: a drag stopped part-way
    // never drops what it holds on a target it did not reach. A step whose post threw is not
    // counted as reached.
    platform::Point reached = from;
    const auto releaseWhereReached = [&] {
        Event release = events.back();
        release.setLocation(reached);
        return release;
    };
    try {
        for (std::size_t index = 0; index + 1 < events.size(); ++index) {
            if (index >= 2 && interStepDelay > 0)
                InputPacing::pause(interStepDelay);
            if (const Run run = postStamped(events[index], gate); run != Run::posted) {
                releaseStamped(releaseWhereReached(), gate);
                return run;
            }
            reached = events[index].location();
        }
        if (interStepDelay > 0)
            InputPacing::pause(interStepDelay);
    } catch (...) {
        releaseStamped(releaseWhereReached(), gate);
        throw;
    }
    return postStamped(events.back(), gate);
}

Event InputDriver::scrollEvent(double deltaX, double deltaY, std::optional<platform::Point> at) {
    const auto vertical = lines(deltaY);
    const auto horizontal = lines(deltaX);
    if (!vertical || !horizontal)
        throw UIAutomationError::invalidScrollAmount();
    auto event = platform::cg::eventSystem()->createScrollWheelEvent(nullptr, Event::ScrollUnit::line, 2, *vertical,
                                                                    *horizontal, 0);
    if (!event)
        throw UIAutomationError::failedToCreateEvent();
    if (event->integerValueField(platform::cg::EventField::scrollWheelEventDeltaAxis1) != *vertical ||
        event->integerValueField(platform::cg::EventField::scrollWheelEventDeltaAxis2) != *horizontal)
        throw UIAutomationError::invalidScrollAmount();
    // The whole lines above drop a fraction; the exact delta travels in the fixed-point fields,
    // which the window server prefers when they are set, so half a line still moves half a line.
    event->setDoubleValueField(platform::cg::EventField::scrollWheelEventFixedPtDeltaAxis1, deltaY / 10);
    event->setDoubleValueField(platform::cg::EventField::scrollWheelEventFixedPtDeltaAxis2, deltaX / 10);
    if (at)
        event->setLocation(*at);
    return std::move(*event);
}

InputGate::Run InputDriver::scroll(double deltaX, double deltaY, std::optional<platform::Point> at,
                                   InputGate& gate) {
    return gate.post(scrollEvent(deltaX, deltaY, at));
}

InputGate::Run InputDriver::type(const std::string& text, double delayPerCharacter, InputGate& gate) {
    return Element::typeText(text, delayPerCharacter, gate);
}

InputGate::Run InputDriver::tapKey(SpecialKey key, platform::cg::EventFlags modifiers, InputGate& gate) {
    return Element::typeKey(key, modifiers, gate);
}

InputGate::Run InputDriver::hotkey(const std::vector<std::string>& keys, double holdDuration,
                                   InputGate& gate) {
    return Element::performHotkey(keys, holdDuration, gate);
}

} // namespace ulmark
