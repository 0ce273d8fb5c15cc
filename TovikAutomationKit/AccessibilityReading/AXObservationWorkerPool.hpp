#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/SerialQueue.hpp"

namespace tovik::automation {

// The process-wide set of serial worker lanes for blocking accessibility reads, one lane per
// target process generation, so that a hung target blocks only its own lane and reads of one
// generation never pile up without limit. Idle lanes hold no thread; at most 64 of them are
// retained. A lane whose operation never returns keeps its thread and stays for the life of
// the process.
class AXObservationWorkerPool {
public:
    struct Key {
        std::int32_t pid = 0;
        std::optional<std::uint64_t> processStartIdentity;
        friend auto operator<=>(const Key&, const Key&) = default;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // Runs on the lane; the completion it answers, if any, runs right after it on the same
    // lane, once the operation's place on the lane has been given back.
    using Operation = std::function<std::function<void()>()>;

    static constexpr std::int64_t kRetainedIdleLanes = 64;

    AXObservationWorkerPool();

    // The process-wide pool; never destroyed, since lane threads may outlive every caller.
    static AXObservationWorkerPool& shared();

    // Admits `operation` to the lane of (`pid`, `processStartIdentity`) and schedules it there;
    // false, with nothing run, when the lane refuses it. No limit admits whatever is pending; a
    // limit of 0 or less behaves as 1. The operation and its completion run with the backends
    // installed at the call pinned on the lane (`platform::PinnedBackends`).
    bool enqueue(std::int32_t pid, std::optional<std::uint64_t> processStartIdentity,
                 std::optional<std::int64_t> maximumPendingOperationCount, Operation operation);

    // Whether the calling thread is running work of this pool's lane of (`pid`,
    // `processStartIdentity`). Work on a lane that needs its own lane again runs in place: queued
    // behind itself it would wait for its own end.
    bool isRunningOn(std::int32_t pid, std::optional<std::uint64_t> processStartIdentity) const;

    // Lanes with nothing pending.
    std::int64_t retainedIdleLaneCount() const;

    // Waits until every lane has run what was queued on it before the call, completions
    // included (a suspension point). A test drains its own pool this way before the desktop its
    // reads reach goes away; a lane whose operation never returns is never drained.
    void waitUntilIdle() const;

    // The label of a lane's queue: "app.tovik.ax-observation.<pid>.<start>" ("unknown" for an
    // absent start identity).
    static std::string laneLabel(const Key& key);

private:
    struct Lane {
        explicit Lane(const Key& key);
        platform::SerialQueue queue;
        std::int64_t pendingCount = 0;
        std::uint64_t lastUsed = 0;
    };

    // Shared with the lanes' work items, so that a pool that is released while a lane still
    // works (a test's own pool) stays sound.
    struct State {
        mutable std::mutex lock;
        std::map<Key, std::shared_ptr<Lane>> lanes;
        std::uint64_t useCounter = 0;

        // With `lock` held. Gives back a place on the lane of `key` and answers the lanes taken
        // out of the map, to be released after the lock is left. It never throws: a place kept
        // by an operation that never runs would close its lane for good, so an eviction that
        // cannot be made for want of memory is left to a later call.
        std::vector<std::shared_ptr<Lane>> complete(const Key& key) noexcept;
        // With `lock` held. Either evicts the surplus idle lanes or, failing for want of memory,
        // changes nothing.
        std::vector<std::shared_ptr<Lane>> evictIdleLanesIfNeeded(const std::optional<Key>& keeping);
    };

    std::shared_ptr<State> state_;
};

} // namespace tovik::automation
