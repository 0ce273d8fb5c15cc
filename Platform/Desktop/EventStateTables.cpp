#include "Platform/Desktop/EventStateTables.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Desktop/EventField.hpp"

namespace platform::cg {

namespace {

constexpr std::int64_t firstModifierKey = 54; // right command
constexpr std::int64_t lastModifierKey = 63;  // function

} // namespace

std::shared_ptr<void> EventStateTables::addPrivateTable(std::int32_t sourceStateID) {
    auto table = std::make_shared<Table>();
    const std::lock_guard lock(mutex_);
    std::erase_if(privateTables_, [](const auto& entry) { return entry.second.expired(); });
    privateTables_[sourceStateID] = table;
    return table;
}

void EventStateTables::apply(Table& table, const Event& event) {
    EventType counted = event.type();
    const std::int64_t key = event.integerValueField(EventField::keyboardEventKeycode);
    const std::int64_t button = event.integerValueField(EventField::mouseEventButtonNumber);
    const bool keyInRange = key >= 0 && key < 128;
    const bool buttonInRange = button >= 0 && button < 32;

    switch (event.type()) {
    case EventType::keyDown:
    case EventType::keyUp: {
        const bool down = event.type() == EventType::keyDown;
        if (key >= firstModifierKey && key <= lastModifierKey) counted = EventType::flagsChanged;
        if (keyInRange) table.heldKeys.set(static_cast<std::size_t>(key), down);
        break;
    }
    case EventType::leftMouseDown:
    case EventType::rightMouseDown:
    case EventType::otherMouseDown:
        if (buttonInRange) table.heldButtons.set(static_cast<std::size_t>(button));
        break;
    case EventType::leftMouseUp:
    case EventType::rightMouseUp:
    case EventType::otherMouseUp:
        if (buttonInRange) table.heldButtons.reset(static_cast<std::size_t>(button));
        break;
    case EventType::null:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDragged:
    case EventType::flagsChanged:
    case EventType::scrollWheel:
        break;
    }
    // Unsigned arithmetic wraps, as the platform's 32-bit counters do.
    table.counters[counted] += 1U;
}

void EventStateTables::record(const Event& event, Route route) {
    const std::lock_guard lock(mutex_);
    switch (route) {
    case Route::hidTap:
        apply(combinedSession_, event);
        apply(hidSystem_, event);
        break;
    case Route::sessionTap:
        apply(combinedSession_, event);
        break;
    case Route::process:
        break;
    }
    const auto source = narrow<std::int32_t>(event.integerValueField(EventField::eventSourceStateID));
    if (source && *source > EventSource::hidSystemState) {
        const auto found = privateTables_.find(*source);
        if (found != privateTables_.end()) {
            if (const auto table = found->second.lock()) apply(*table, event);
        }
    }
}

std::shared_ptr<const EventStateTables::Table> EventStateTables::find(std::int32_t stateID) const {
    // The session tables live as long as this object: hand them out without ownership.
    if (stateID == EventSource::combinedSessionState) return std::shared_ptr<const Table>(std::shared_ptr<const Table>(), &combinedSession_);
    if (stateID == EventSource::hidSystemState) return std::shared_ptr<const Table>(std::shared_ptr<const Table>(), &hidSystem_);
    const auto found = privateTables_.find(stateID);
    if (found == privateTables_.end()) return nullptr;
    // Holding the table keeps it alive even if its source goes away meanwhile.
    return found->second.lock();
}

std::uint32_t EventStateTables::counterForEventType(std::int32_t stateID, EventType type) const {
    const std::lock_guard lock(mutex_);
    const auto table = find(stateID);
    if (table == nullptr) return 0;
    const auto found = table->counters.find(type);
    return found == table->counters.end() ? 0 : found->second;
}

bool EventStateTables::keyState(std::int32_t stateID, std::uint16_t key) const {
    const std::lock_guard lock(mutex_);
    const auto table = find(stateID);
    return table != nullptr && key < 128 && table->heldKeys.test(key);
}

bool EventStateTables::buttonState(std::int32_t stateID, std::uint32_t button) const {
    const std::lock_guard lock(mutex_);
    const auto table = find(stateID);
    return table != nullptr && button < 32 && table->heldButtons.test(button);
}

} // namespace platform::cg
