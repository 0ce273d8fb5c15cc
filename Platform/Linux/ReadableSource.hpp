#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::linux_ {

// Watches one descriptor for readability on a thread of its own and reports each readable state
// through `onReadable`. A source starts suspended: it watches only while resumed, and the owner
// suspends it (typically from `onReadable`) until it has consumed what was ready, so a burst of
// input gives one report. The source owns the descriptor: cancelling it ends the watch, closes
// it and the wake descriptor on the watching thread, then calls `onCancelled` there, exactly once.
class ReadableSource {
public:
    ReadableSource(fs::UniqueFd descriptor, std::function<void()> onReadable, std::function<void()> onCancelled);
    ReadableSource(const ReadableSource&) = delete;
    ReadableSource& operator=(const ReadableSource&) = delete;
    // Cancels, then waits for the watching thread unless it is the calling thread.
    ~ReadableSource();

    void resume();
    void suspend();
    // Idempotent; returns at once (the close and `onCancelled` follow on the watching thread).
    void cancel();

private:
    // Shared with the watching thread, which may outlive the source when the source is dropped
    // from one of its own callbacks.
    struct State {
        fs::UniqueFd descriptor;
        fs::UniqueFd wakeDescriptor;
        std::function<void()> onReadable;
        std::function<void()> onCancelled;
        std::mutex lock;
        std::condition_variable changed;
        bool suspended = true;
        bool cancelled = false;

        void wake();
        void watch();
    };

    std::shared_ptr<State> state_;
    Thread thread_;
};

// One non-blocking accept on a listening descriptor: the new close-on-exec, non-blocking
// descriptor, or the errno of the failure (EAGAIN when nothing is pending).
struct AcceptResult {
    fs::UniqueFd descriptor;
    std::int32_t error = 0;
};
AcceptResult acceptPendingConnection(std::int32_t listeningDescriptor);

} // namespace platform::linux_
