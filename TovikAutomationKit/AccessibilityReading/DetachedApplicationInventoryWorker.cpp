#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationInventoryWorker.hpp"

#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"

namespace tovik::automation {

DetachedApplicationInventoryWorker& DetachedApplicationInventoryWorker::shared() {
    // Leaked on purpose: a hung read's thread may still reach the worker at exit.
    // Its deadlines follow the detached-read defaults of the moment.
    static auto* worker = new DetachedApplicationInventoryWorker(DetachedReadDefaults::clock());
    return *worker;
}

DetachedApplicationInventoryWorker::DetachedApplicationInventoryWorker(Clock clock, Clock deadlineClock)
    : clock_(std::move(clock)), deadlineClock_(std::move(deadlineClock)),
      occupancy_(std::make_shared<Occupancy>()),
      queue_(std::make_shared<platform::SerialQueue>("app.tovik.application-inventory")) {}

bool DetachedApplicationInventoryWorker::isOccupied() const {
    std::lock_guard lock(occupancy_->mutex);
    return occupancy_->occupied;
}

void DetachedApplicationInventoryWorker::waitUntilIdle() {
    queue_->sync([] {});
}

bool DetachedApplicationInventoryWorker::occupy() {
    std::lock_guard lock(occupancy_->mutex);
    if (occupancy_->occupied)
        return false;
    occupancy_->occupied = true;
    return true;
}

} // namespace tovik::automation
