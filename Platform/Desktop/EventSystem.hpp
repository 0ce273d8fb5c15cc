#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventStateTables.hpp"
#include "Platform/Desktop/EventTapLocation.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/KeyboardLayout.hpp"

namespace platform::cg {

// The system's synthetic-input services: making event sources and events, posting events (at
// a tap or to one process), the posting permission, the event state tables and the current
// keyboard layout. A backend implements posting, the permission, the layout and the cursor,
// and records each event it delivers in `stateTables()`; the creation functions have working
// defaults built on `cursorLocation` and `timestampNow`, and a backend overrides them to make
// creation fail. Thread-safe.
class EventSystem {
public:
    virtual ~EventSystem();

    // A source for one of EventSource's state ids; nothing for any other id. A private
    // source gets a state table of its own.
    virtual std::shared_ptr<EventSource> createSource(std::int32_t stateID);

    // An event of type null at the current cursor location: how callers read the cursor.
    virtual std::optional<Event> createEvent(const EventSource* source);

    // A key-down or key-up of a virtual key, at the cursor location, with no flags set.
    virtual std::optional<Event> createKeyboardEvent(const EventSource* source, std::uint16_t virtualKey,
                                                     bool keyDown);

    // A mouse event of a mouse type (nothing for any other type) at `location`. As on the
    // platform, the button is taken from `mouseButton` only for the other-button types; left
    // types carry button 0 and right types button 1.
    virtual std::optional<Event> createMouseEvent(const EventSource* source, EventType mouseType, Point location,
                                                  std::uint32_t mouseButton);

    // A scroll-wheel event at the cursor location with 1 to 3 wheels (nothing for another
    // count); the wheel values fill the delta fields of axes 1 to 3, wheels beyond the count
    // read 0. Pixel units set the continuous field to 1.
    virtual std::optional<Event> createScrollWheelEvent(const EventSource* source, Event::ScrollUnit units,
                                                        std::int32_t wheelCount, std::int32_t wheel1,
                                                        std::int32_t wheel2, std::int32_t wheel3);

    // Posting reports nothing, as on the platform: whether an application received the event
    // is not known to the poster.
    virtual void post(EventTapLocation tap, const Event& event) = 0;
    virtual void postToPid(std::int32_t pid, const Event& event) = 0;

    // Private services of the window server and of the process manager, which a runtime may
    // lack; a backend without them answers as a runtime that lacks them (the defaults). Each
    // answers whether it was there.
    //
    // Stamps the point inside its target window that a pointer event is aimed at
    // ("CGEventSetWindowLocation"); false: absent, the event is left as it was.
    virtual bool setWindowLocation(Event& event, Point windowLocation);
    // Posts to one process through the window server's private per-process post
    // ("SLEventPostToPid"), delivered as `postToPid` delivers; false: absent, nothing posted.
    virtual bool postToPidPrivately(std::int32_t pid, const Event& event);

    // A process serial number: two words standing for one process generation.
    struct ProcessSerialNumber {
        std::uint32_t highLongOfPSN = 0;
        std::uint32_t lowLongOfPSN = 0;
        friend bool operator==(const ProcessSerialNumber&, const ProcessSerialNumber&) = default;
    };
    struct ProcessForPID {
        std::int32_t status = 0; // 0, or a process-manager error (kProcNotFound)
        ProcessSerialNumber psn;
        friend bool operator==(const ProcessForPID&, const ProcessForPID&) = default;
    };
    struct PIDForProcess {
        std::int32_t status = 0;
        std::int32_t pid = 0;
        friend bool operator==(const PIDForProcess&, const PIDForProcess&) = default;
    };
    static constexpr std::int32_t kNoErr = 0;
    static constexpr std::int32_t kParamErr = -50;
    static constexpr std::int32_t kProcNotFound = -600;
    // "GetProcessForPID", "GetProcessPID" and "SLPSPostEventRecordTo", which posts a process
    // event record to the process a serial number stands for and answers a status. Nothing when
    // absent.
    virtual std::optional<ProcessForPID> getProcessForPID(std::int32_t pid);
    virtual std::optional<PIDForProcess> getProcessPID(ProcessSerialNumber psn);
    virtual std::optional<std::int32_t> postEventRecordTo(ProcessSerialNumber psn,
                                                          std::span<const std::uint8_t> record);

    // The event-posting permission: the preflight never prompts; the request may prompt and
    // reports whether access is granted now.
    virtual bool preflightPostEventAccess() = 0;
    virtual bool requestPostEventAccess() = 0;

    // The event state tables (EventStateTables describes which events they see).
    virtual std::uint32_t counterForEventType(std::int32_t stateID, EventType type);
    virtual bool keyState(std::int32_t stateID, std::uint16_t key);
    virtual bool buttonState(std::int32_t stateID, std::uint32_t button);

    // The keyboard layout in use; nothing when the system has none.
    virtual std::shared_ptr<const keyboard::KeyboardLayout> currentKeyboardLayout() = 0;

protected:
    // The cursor in global coordinates, where new keyboard, scroll and null events are placed.
    virtual Point cursorLocation() = 0;
    // Now on the monotonic clock in nanoseconds, the time stamp of new events.
    virtual std::uint64_t timestampNow();
    // Where the backend records each event it delivers.
    EventStateTables& stateTables() { return stateTables_; }

private:
    Event makeEvent(const EventSource* source, EventType type, Point location);

    EventStateTables stateTables_;

    std::atomic<std::int32_t> nextPrivateStateID_{EventSource::hidSystemState + 1};
};

} // namespace platform::cg
