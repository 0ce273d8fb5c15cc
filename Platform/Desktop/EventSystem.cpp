#include "Platform/Desktop/EventSystem.hpp"

#include <chrono>

#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/EventField.hpp"

namespace platform::cg {

EventSystem::~EventSystem() = default;

std::uint64_t EventSystem::timestampNow() {
    const auto sinceBoot = MonotonicClock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceBoot).count());
}

std::shared_ptr<EventSource> EventSystem::createSource(std::int32_t stateID) {
    switch (stateID) {
    case EventSource::combinedSessionState:
    case EventSource::hidSystemState:
        return std::make_shared<EventSource>(stateID);
    case EventSource::privateState: {
        const std::int32_t id = nextPrivateStateID_.fetch_add(1);
        return std::make_shared<EventSource>(id, stateTables_.addPrivateTable(id));
    }
    default:
        return nullptr;
    }
}

Event EventSystem::makeEvent(const EventSource* source, EventType type, Point location) {
    Event event(type, location, timestampNow());
    if (source != nullptr) {
        event.setIntegerValueField(EventField::eventSourceStateID, source->sourceStateID());
        event.setIntegerValueField(EventField::eventSourceUserData, source->userData());
    }
    return event;
}

std::optional<Event> EventSystem::createEvent(const EventSource* source) {
    return makeEvent(source, EventType::null, cursorLocation());
}

std::optional<Event> EventSystem::createKeyboardEvent(const EventSource* source, std::uint16_t virtualKey,
                                                      bool keyDown) {
    Event event = makeEvent(source, keyDown ? EventType::keyDown : EventType::keyUp, cursorLocation());
    event.setIntegerValueField(EventField::keyboardEventKeycode, virtualKey);
    return event;
}

std::optional<Event> EventSystem::createMouseEvent(const EventSource* source, EventType mouseType, Point location,
                                                   std::uint32_t mouseButton) {
    std::uint32_t button = 0;
    switch (mouseType) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::leftMouseDragged:
    case EventType::mouseMoved:
        button = 0;
        break;
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::rightMouseDragged:
        button = 1;
        break;
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
        button = mouseButton;
        break;
    case EventType::null:
    case EventType::keyDown:
    case EventType::keyUp:
    case EventType::flagsChanged:
    case EventType::scrollWheel:
        return std::nullopt;
    }
    Event event = makeEvent(source, mouseType, location);
    event.setIntegerValueField(EventField::mouseEventButtonNumber, button);
    return event;
}

std::optional<Event> EventSystem::createScrollWheelEvent(const EventSource* source, Event::ScrollUnit units,
                                                         std::int32_t wheelCount, std::int32_t wheel1,
                                                         std::int32_t wheel2, std::int32_t wheel3) {
    if (wheelCount < 1 || wheelCount > 3) return std::nullopt;
    Event event = makeEvent(source, EventType::scrollWheel, cursorLocation());
    event.setIntegerValueField(EventField::scrollWheelEventDeltaAxis1, wheel1);
    event.setIntegerValueField(EventField::scrollWheelEventDeltaAxis2, wheelCount >= 2 ? wheel2 : 0);
    event.setIntegerValueField(EventField::scrollWheelEventDeltaAxis3, wheelCount >= 3 ? wheel3 : 0);
    event.setIntegerValueField(EventField::scrollWheelEventIsContinuous, units == Event::ScrollUnit::pixel ? 1 : 0);
    return event;
}

bool EventSystem::setWindowLocation(Event&, Point) { return false; }

bool EventSystem::postToPidPrivately(std::int32_t, const Event&) { return false; }

std::optional<EventSystem::ProcessForPID> EventSystem::getProcessForPID(std::int32_t) { return std::nullopt; }

std::optional<EventSystem::PIDForProcess> EventSystem::getProcessPID(ProcessSerialNumber) { return std::nullopt; }

std::optional<std::int32_t> EventSystem::postEventRecordTo(ProcessSerialNumber, std::span<const std::uint8_t>) {
    return std::nullopt;
}

std::uint32_t EventSystem::counterForEventType(std::int32_t stateID, EventType type) {
    return stateTables_.counterForEventType(stateID, type);
}

bool EventSystem::keyState(std::int32_t stateID, std::uint16_t key) { return stateTables_.keyState(stateID, key); }

bool EventSystem::buttonState(std::int32_t stateID, std::uint32_t button) {
    return stateTables_.buttonState(stateID, button);
}

} // namespace platform::cg
