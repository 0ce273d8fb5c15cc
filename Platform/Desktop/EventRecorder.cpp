#include "Platform/Desktop/EventRecorder.hpp"

namespace platform::cg {

EventRecorder::EventRecorder() : layout_(keyboard::KeyboardLayout::unitedStates()) {}

std::vector<EventRecorder::Posting> EventRecorder::postings() const {
    const std::lock_guard lock(mutex_);
    return postings_;
}

void EventRecorder::setPostEventAccess(bool granted) {
    const std::lock_guard lock(mutex_);
    accessGranted_ = granted;
}

std::int64_t EventRecorder::accessRequests() const {
    const std::lock_guard lock(mutex_);
    return accessRequests_;
}

void EventRecorder::setCursor(Point location) {
    const std::lock_guard lock(mutex_);
    cursor_ = location;
}

void EventRecorder::setKeyboardLayout(std::shared_ptr<const keyboard::KeyboardLayout> layout) {
    const std::lock_guard lock(mutex_);
    layout_ = std::move(layout);
}

void EventRecorder::setCreationFails(bool fails) {
    const std::lock_guard lock(mutex_);
    creationFails_ = fails;
}

bool EventRecorder::creationFails() const {
    const std::lock_guard lock(mutex_);
    return creationFails_;
}

std::shared_ptr<EventSource> EventRecorder::createSource(std::int32_t stateID) {
    if (creationFails()) return nullptr;
    return EventSystem::createSource(stateID);
}

std::optional<Event> EventRecorder::createEvent(const EventSource* source) {
    if (creationFails()) return std::nullopt;
    return EventSystem::createEvent(source);
}

std::optional<Event> EventRecorder::createKeyboardEvent(const EventSource* source, std::uint16_t virtualKey,
                                                        bool keyDown) {
    if (creationFails()) return std::nullopt;
    return EventSystem::createKeyboardEvent(source, virtualKey, keyDown);
}

std::optional<Event> EventRecorder::createMouseEvent(const EventSource* source, EventType mouseType, Point location,
                                                     std::uint32_t mouseButton) {
    if (creationFails()) return std::nullopt;
    return EventSystem::createMouseEvent(source, mouseType, location, mouseButton);
}

std::optional<Event> EventRecorder::createScrollWheelEvent(const EventSource* source, Event::ScrollUnit units,
                                                           std::int32_t wheelCount, std::int32_t wheel1,
                                                           std::int32_t wheel2, std::int32_t wheel3) {
    if (creationFails()) return std::nullopt;
    return EventSystem::createScrollWheelEvent(source, units, wheelCount, wheel1, wheel2, wheel3);
}

void EventRecorder::post(EventTapLocation tap, const Event& event) {
    const std::lock_guard lock(mutex_);
    postings_.push_back(Posting{tap, std::nullopt, event, accessGranted_});
    if (!accessGranted_) return;
    stateTables().record(event, tap == EventTapLocation::hidEventTap ? EventStateTables::Route::hidTap
                                                               : EventStateTables::Route::sessionTap);
    if (isMouseEventType(event.type())) cursor_ = event.location();
}

void EventRecorder::postToPid(std::int32_t pid, const Event& event) {
    const std::lock_guard lock(mutex_);
    postings_.push_back(Posting{std::nullopt, pid, event, accessGranted_});
    if (accessGranted_) stateTables().record(event, EventStateTables::Route::process);
}

bool EventRecorder::preflightPostEventAccess() {
    const std::lock_guard lock(mutex_);
    return accessGranted_;
}

bool EventRecorder::requestPostEventAccess() {
    const std::lock_guard lock(mutex_);
    ++accessRequests_;
    return accessGranted_;
}

std::shared_ptr<const keyboard::KeyboardLayout> EventRecorder::currentKeyboardLayout() {
    const std::lock_guard lock(mutex_);
    return layout_;
}

Point EventRecorder::cursorLocation() {
    const std::lock_guard lock(mutex_);
    return cursor_;
}

} // namespace platform::cg
