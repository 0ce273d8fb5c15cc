#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform::cg {

// An event source: events made from it carry its state id and its user data. Sources of the
// combined-session and HID-system states share those states' tables; a private source has a
// table of its own under an id allocated for it. Made by EventSystem::createSource.
class EventSource {
public:
    // The state ids a source is asked for; a private source is then known by its own id.
    static constexpr std::int32_t privateState = -1;
    static constexpr std::int32_t combinedSessionState = 0;
    static constexpr std::int32_t hidSystemState = 1;

    // `stateTable` keeps a private source's table alive for as long as the source lives.
    explicit EventSource(std::int32_t sourceStateID, std::shared_ptr<void> stateTable = {})
        : sourceStateID_(sourceStateID), stateTable_(std::move(stateTable)) {}

    // combinedSessionState, hidSystemState, or the private table's own id (above both).
    std::int32_t sourceStateID() const { return sourceStateID_; }
    bool isPrivate() const { return sourceStateID_ > hidSystemState; }

    // The value events made from this source carry in the source user-data field.
    std::int64_t userData() const { return userData_.load(); }
    void setUserData(std::int64_t value) { userData_.store(value); }

private:
    std::int32_t sourceStateID_;
    std::shared_ptr<void> stateTable_;
    std::atomic<std::int64_t> userData_{0};
};

} // namespace platform::cg
