/*
 * Keeps one process-wide pointer to the pool that detached reads fall back on, and passes the
 * platform's clock through without storing it. Reading and swapping the pointer take the same
 * mutex, which covers the pointer and not the work done on the pool afterwards.
 */
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"

#include <mutex>
#include <utility>

namespace tovik::automation {

namespace {

struct DetachedReadLanes {
    std::mutex lock;
    AXObservationWorkerPool* current = &AXObservationWorkerPool::shared();
};

// Never destroyed: a lane thread may still read the defaults while the process exits.
DetachedReadLanes& detachedReadLanes() {
    static auto* lanes = new DetachedReadLanes();
    return *lanes;
}

} // namespace

const std::shared_ptr<const ElementDetectionClock>& DetachedReadDefaults::clock() {
    return platform::ReadBudgetClock::shared();
}

AXObservationWorkerPool& DetachedReadDefaults::pool() {
    DetachedReadLanes& lanes = detachedReadLanes();
    std::lock_guard guard(lanes.lock);
    return *lanes.current;
}

AXObservationWorkerPool& DetachedReadDefaults::exchange(AXObservationWorkerPool& pool) {
    DetachedReadLanes& lanes = detachedReadLanes();
    std::lock_guard guard(lanes.lock);
    // Reads the old pointer and stores the new one under one lock, so two concurrent swaps cannot
    // both be handed the same predecessor.
    return *std::exchange(lanes.current, &pool);
}

} // namespace tovik::automation
