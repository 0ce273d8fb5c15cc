#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Linux/ReadableSource.hpp"

namespace tovik::bridge {

// Turns each readable state of the listening descriptor into one event, then stays silent
// until the accept loop has drained the pending connections and re-armed it, so a burst of
// connections gives one event. It owns the descriptor: cancelling it closes the descriptor and
// then signals `waitForCancellation`. Make it with `make` and hold it by shared pointer.
class TovikBridgeListenerReadiness : public std::enable_shared_from_this<TovikBridgeListenerReadiness> {
public:
    static std::shared_ptr<TovikBridgeListenerReadiness> make(platform::fs::UniqueFd fileDescriptor);
    TovikBridgeListenerReadiness(const TovikBridgeListenerReadiness&) = delete;
    TovikBridgeListenerReadiness& operator=(const TovikBridgeListenerReadiness&) = delete;
    ~TovikBridgeListenerReadiness();

    // Suspends until the next event (true) or the end of the events (false); throws
    // CancellationError when the waiting task is cancelled.
    bool nextEvent();
    // Watches again after the pending connections were drained.
    void rearm();
    // The owner is stopping: no further events, and the waiting consumer sees their end.
    void finish();
    // Ends the events and the watch; the descriptor is closed afterwards. Idempotent.
    void cancel();
    // Suspends until the descriptor has been closed.
    void waitForCancellation();

    std::int32_t fileDescriptor() const { return fileDescriptor_; }
    std::int64_t notificationCount() const;

private:
    TovikBridgeListenerReadiness() = default;
    void notifyReadable();
    // Under the lock: ends the events.
    void finishEventsLocked();

    mutable std::mutex lock_;
    std::int32_t fileDescriptor_ = -1;
    std::unique_ptr<platform::linux_::ReadableSource> source_;
    std::shared_ptr<platform::OneShot<bool>> event_ = platform::OneShot<bool>::make();
    // The end of the events, made with the readiness and handed to every wait after it: ending
    // them (the destructor does) then needs no memory.
    const std::shared_ptr<platform::OneShot<bool>> ended_ = platform::OneShot<bool>::make();
    const std::shared_ptr<platform::OneShot<bool>> cancelled_ = platform::OneShot<bool>::make();
    bool isCancelled_ = false;
    bool isFinishing_ = false;
    bool isSuspended_ = false;
    std::int64_t notificationCount_ = 0;
};

} // namespace tovik::bridge
