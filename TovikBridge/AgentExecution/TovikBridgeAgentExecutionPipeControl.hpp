#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace tovik::bridge {

// Shared by both output readers, the process wait and the runner: the one byte limit of both
// streams together and the order to stop. Every field is read and written under its lock.
class TovikBridgeAgentExecutionPipeControl {
public:
    static constexpr std::int64_t defaultMaximumCombinedBytes = 16'777'216;

    struct State {
        std::int64_t maximumCombinedBytes = defaultMaximumCombinedBytes;
        std::int64_t retainedBytes = 0;
        bool stopped = false;
        bool overflowed = false;
        bool stoppedBeforeEOF = false;
        std::int64_t finishedReaders = 0;
        friend bool operator==(const State&, const State&) = default;
    };

    explicit TovikBridgeAgentExecutionPipeControl(
        std::int64_t maximumCombinedBytes = defaultMaximumCombinedBytes);
    TovikBridgeAgentExecutionPipeControl(const TovikBridgeAgentExecutionPipeControl&) = delete;
    TovikBridgeAgentExecutionPipeControl& operator=(const TovikBridgeAgentExecutionPipeControl&) = delete;

    // One consistent reading of every field.
    State state() const;
    bool overflowed() const;
    std::int64_t finishedReaders() const;

    // Stops both readers; with `beforeEndOfFile` they also count as cut short (the pre-release
    // clean-up).
    void stop(bool beforeEndOfFile);
    // Stops both readers once the drain is over: a reader still running then is cut short.
    void stopAfterDrain();

    // For a reader. Whether it must stop now.
    bool isStopped() const;
    // Whether a reader that found the order to stop has lost data.
    bool stoppedShort() const;
    // Takes the part of `count` new bytes that the combined limit still allows: nothing when the
    // readers are stopped (the bytes are dropped); less than `count` when the limit cuts them,
    // which stops both readers as overflowed.
    std::optional<std::int64_t> admit(std::int64_t count);
    // Counts a reader that has returned.
    void readerFinished();

private:
    mutable std::mutex lock_;
    State state_;
};

} // namespace tovik::bridge
