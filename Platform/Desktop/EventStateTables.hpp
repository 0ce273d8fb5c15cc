#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventType.hpp"

namespace platform::cg {

// The event state tables an event system keeps: per state id, a counter per event type, the
// keys held down and the mouse buttons held down. Posting backends record every delivered
// event here; callers read the tables through EventSystem. Thread-safe.
//
// Which tables see an event: an event posted at the HID tap updates the combined-session and
// the HID-system tables; one posted at a session tap only the combined-session table; one
// posted to a process neither (it bypasses the session). An event made from a private source
// (its source-state-id field names a private table) also updates that table, wherever it is
// posted, for as long as the source lives.
//
// As the window server does, a key-down or key-up of a modifier key (codes 54 to 63) counts
// as a flags-changed event; it still marks the key held or released.
class EventStateTables {
public:
    enum class Route { hidTap, sessionTap, process };

    // Starts the table of a new private source, so that it reads zeros until its first event.
    // The table lives as long as the returned token (the source holds it).
    std::shared_ptr<void> addPrivateTable(std::int32_t sourceStateID);

    void record(const Event& event, Route route);

    // Unknown state ids read as zero and nothing held. Counters wrap at 2^32 as the platform's
    // 32-bit counters do.
    std::uint32_t counterForEventType(std::int32_t stateID, EventType type) const;
    bool keyState(std::int32_t stateID, std::uint16_t key) const;
    bool buttonState(std::int32_t stateID, std::uint32_t button) const;

private:
    struct Table {
        std::map<EventType, std::uint32_t> counters;
        std::bitset<128> heldKeys;
        std::bitset<32> heldButtons;
    };

    static void apply(Table& table, const Event& event);
    std::shared_ptr<const Table> find(std::int32_t stateID) const; // under the lock

    mutable std::mutex mutex_;
    Table combinedSession_;
    Table hidSystem_;
    std::map<std::int32_t, std::weak_ptr<Table>> privateTables_;
};

} // namespace platform::cg
