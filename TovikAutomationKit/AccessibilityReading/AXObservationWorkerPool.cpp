#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Desktop/Backends.hpp"

namespace tovik::automation {

namespace {

// The pool and lane whose work the calling thread runs, if any.
struct RunningLane {
    const void* state = nullptr;
    AXObservationWorkerPool::Key key;
};
thread_local std::optional<RunningLane> runningLane;

} // namespace

AXObservationWorkerPool::Lane::Lane(const Key& key)
    : queue(laneLabel(key), platform::SerialQueue::Threading::onDemand) {}

AXObservationWorkerPool::AXObservationWorkerPool() : state_(std::make_shared<State>()) {}

AXObservationWorkerPool& AXObservationWorkerPool::shared() {
    static auto* pool = new AXObservationWorkerPool();
    return *pool;
}

std::string AXObservationWorkerPool::laneLabel(const Key& key) {
    return "app.tovik.ax-observation." + std::to_string(key.pid) + "." +
           (key.processStartIdentity ? std::to_string(*key.processStartIdentity) : std::string("unknown"));
}

bool AXObservationWorkerPool::enqueue(std::int32_t pid, std::optional<std::uint64_t> processStartIdentity,
                                      std::optional<std::int64_t> maximumPendingOperationCount,
                                      Operation operation) {
    const Key key{pid, processStartIdentity};
    std::shared_ptr<Lane> lane;
    std::vector<std::shared_ptr<Lane>> evicted;
    {
        std::lock_guard guard(state_->lock);
        ++state_->useCounter;
        const auto found = state_->lanes.find(key);
        lane = found != state_->lanes.end() ? found->second : nullptr;
        const std::int64_t pending = lane ? lane->pendingCount : 0;
        const bool admitted = !maximumPendingOperationCount ||
                              (*maximumPendingOperationCount <= 0 ? pending <= 0
                                                                  : pending < *maximumPendingOperationCount);
        if (!admitted)
            return false;
        // What may fail for want of memory comes before the place is taken.
        if (!lane) {
            lane = std::make_shared<Lane>(key);
            state_->lanes.emplace(key, lane);
        }
        ++lane->pendingCount;
        lane->lastUsed = state_->useCounter;
        try {
            evicted = state_->evictIdleLanesIfNeeded(key);
        } catch (...) {
            // Left to a later call: the cap on idle lanes is no reason to refuse this one.
        }
    }
    evicted.clear();

    // The work reads the backends installed now, however long it stays on the lane: a caller
    // that stops waiting for it may be gone, with its set, before it ends.
    auto work = [state = state_, key, backends = platform::installedBackends(), operation = std::move(operation)] {
        const platform::PinnedBackends pinned(backends);
        std::function<void()> completion;
        runningLane = RunningLane{state.get(), key};
        try {
            completion = operation();
        } catch (...) {
            // An operation answers through its completion; one that throws has none.
        }
        runningLane.reset();
        std::vector<std::shared_ptr<Lane>> released;
        {
            std::lock_guard guard(state->lock);
            released = state->complete(key);
        }
        released.clear();
        if (completion)
            completion();
    };
    // An operation whose job cannot be queued never runs, and gives its place back.
    const auto giveBack = [this, &key] {
        std::vector<std::shared_ptr<Lane>> released;
        {
            std::lock_guard guard(state_->lock);
            released = state_->complete(key);
        }
    };
    try {
        lane->queue.async(std::move(work));
    } catch (const platform::Error&) {
        giveBack(); // no thread for the lane: a refusal of the lane's
        return false;
    } catch (...) {
        giveBack(); // no memory for the job: the caller's to hear
        throw;
    }
    return true;
}

bool AXObservationWorkerPool::isRunningOn(std::int32_t pid, std::optional<std::uint64_t> processStartIdentity) const {
    return runningLane && runningLane->state == state_.get() && runningLane->key == Key{pid, processStartIdentity};
}

std::int64_t AXObservationWorkerPool::retainedIdleLaneCount() const {
    std::lock_guard guard(state_->lock);
    return std::count_if(state_->lanes.begin(), state_->lanes.end(),
                         [](const auto& entry) { return entry.second->pendingCount == 0; });
}

void AXObservationWorkerPool::waitUntilIdle() const {
    std::vector<std::shared_ptr<Lane>> lanes;
    {
        std::lock_guard guard(state_->lock);
        for (const auto& [key, lane] : state_->lanes)
            lanes.push_back(lane);
    }
    // A lane evicted before the call had nothing pending; its queue is served in order, so an
    // empty job behind the work already queued returns once that work is done.
    for (const auto& lane : lanes)
        lane->queue.sync([] {});
}

std::vector<std::shared_ptr<AXObservationWorkerPool::Lane>> AXObservationWorkerPool::State::complete(
    const Key& key) noexcept {
    const auto found = lanes.find(key);
    if (found == lanes.end())
        return {};
    found->second->pendingCount = std::max<std::int64_t>(0, found->second->pendingCount - 1);
    ++useCounter;
    found->second->lastUsed = useCounter;
    try {
        return evictIdleLanesIfNeeded(std::nullopt);
    } catch (...) {
        return {}; // a later call evicts them
    }
}

std::vector<std::shared_ptr<AXObservationWorkerPool::Lane>> AXObservationWorkerPool::State::evictIdleLanesIfNeeded(
    const std::optional<Key>& keeping) {
    std::vector<std::pair<Key, std::uint64_t>> idle;
    for (const auto& [key, lane] : lanes) {
        if (lane->pendingCount == 0 && (!keeping || key != *keeping))
            idle.emplace_back(key, lane->lastUsed);
    }
    if (std::ssize(idle) <= kRetainedIdleLanes)
        return {};
    std::stable_sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<std::shared_ptr<Lane>> evicted;
    const std::size_t surplus = idle.size() - static_cast<std::size_t>(kRetainedIdleLanes);
    evicted.reserve(surplus); // nothing below allocates, so no lane leaves the map half evicted
    for (std::size_t index = 0; index < surplus; ++index) {
        const auto found = lanes.find(idle[index].first);
        evicted.push_back(found->second);
        lanes.erase(found);
    }
    return evicted;
}

} // namespace tovik::automation
