#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Desktop/EventPosting.hpp"
#include "Platform/Desktop/EventSystem.hpp"

namespace platform::cg {

// An event system that records what is posted, for tests of code that makes and posts
// events. Without the posting permission a posted event is recorded as not delivered and
// changes nothing, as the platform drops it. A delivered mouse event posted at a tap moves the
// cursor to its location. Thread-safe.
class EventRecorder final : public EventSystem {
public:
    using Posting = EventPosting;

    EventRecorder();

    std::vector<Posting> postings() const;

    void setPostEventAccess(bool granted);
    // How many times the permission was requested.
    std::int64_t accessRequests() const;

    void setCursor(Point location);
    void setKeyboardLayout(std::shared_ptr<const keyboard::KeyboardLayout> layout);
    // Makes every source and event creation fail from now on (or succeed again).
    void setCreationFails(bool fails);

    std::shared_ptr<EventSource> createSource(std::int32_t stateID) override;
    std::optional<Event> createEvent(const EventSource* source) override;
    std::optional<Event> createKeyboardEvent(const EventSource* source, std::uint16_t virtualKey,
                                             bool keyDown) override;
    std::optional<Event> createMouseEvent(const EventSource* source, EventType mouseType, Point location,
                                          std::uint32_t mouseButton) override;
    std::optional<Event> createScrollWheelEvent(const EventSource* source, Event::ScrollUnit units,
                                                std::int32_t wheelCount, std::int32_t wheel1, std::int32_t wheel2,
                                                std::int32_t wheel3) override;

    void post(EventTapLocation tap, const Event& event) override;
    void postToPid(std::int32_t pid, const Event& event) override;
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    std::shared_ptr<const keyboard::KeyboardLayout> currentKeyboardLayout() override;

protected:
    Point cursorLocation() override;

private:
    bool creationFails() const;

    mutable std::mutex mutex_;
    std::vector<Posting> postings_;
    bool accessGranted_ = true;
    std::int64_t accessRequests_ = 0;
    Point cursor_;
    std::shared_ptr<const keyboard::KeyboardLayout> layout_;
    bool creationFails_ = false;
};

} // namespace platform::cg
