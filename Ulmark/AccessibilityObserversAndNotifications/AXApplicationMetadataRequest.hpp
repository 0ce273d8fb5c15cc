#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Core/Concurrency/SerialQueue.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"

namespace ulmark {

// The workspace monitor's reads of one application's process id and launch state. All reads
// run on the monitor's serial queue; the state is guarded by a lock that is never held while
// the application is asked anything; events reach the monitor through the main queue. Stale
// work is stopped by the cancelled flag and the observation id, never by waiting.
class AXApplicationMetadataRequest final : public std::enable_shared_from_this<AXApplicationMetadataRequest> {
public:
    class Event {
    public:
        struct Pid {
            std::int32_t value;
            friend bool operator==(const Pid&, const Pid&) = default;
        };
        struct Ready {
            friend bool operator==(const Ready&, const Ready&) = default;
        };
        static Event pid(std::int32_t value) { return Event(Pid{value}); }
        static Event ready() { return Event(Ready{}); }
        PLATFORM_PAYLOAD_ACCESSORS(Event, Pid, Ready)
    };

    struct ReadinessObservation {
        platform::UUID id;
        std::shared_ptr<platform::workspace::RunningApplication> application;
        std::shared_ptr<platform::workspace::Observation> token;
    };

    struct State {
        bool cancelled = false; // once true, never false again
        bool readinessStarted = false;
        std::optional<ReadinessObservation> observation;
    };

    // `deliver` runs on the main queue.
    AXApplicationMetadataRequest(platform::UUID id, std::shared_ptr<platform::SerialQueue> queue,
                                 std::function<void(const Event&)> deliver);

    const platform::UUID& id() const { return id_; }
    const std::shared_ptr<platform::SerialQueue>& queue() const { return queue_; }

    // Reads the process id (sent as `pid`) and, the first time it is valid, starts watching for
    // the end of the launch (sent as `ready`) unless the launch had already ended. Returns at
    // once; the work runs on the queue.
    void refresh(std::shared_ptr<platform::workspace::RunningApplication> application);
    // Final: work already queued stops at its next test of the flag.
    void cancel();

private:
    void refreshNow(const std::shared_ptr<platform::workspace::RunningApplication>& application);
    void observeReadiness(const std::shared_ptr<platform::workspace::RunningApplication>& application);
    void checkReadiness(const std::shared_ptr<platform::workspace::RunningApplication>& application,
                        const platform::UUID& observationID);
    void resetReadiness();
    void send(const Event& event);
    bool isCancelled();

    platform::UUID id_;
    std::shared_ptr<platform::SerialQueue> queue_;
    std::function<void(const Event&)> deliver_;
    std::mutex lock_;
    State state_;
};

} // namespace ulmark
