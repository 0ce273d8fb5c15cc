#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/MockLoggingService.hpp"

#include <utility>

namespace tovik::automation {

MockLoggingService::MockLoggingService(std::shared_ptr<const platform::WallClock> clock) : clock_(std::move(clock)) {}

protocols::LogLevel MockLoggingService::minimumLogLevel() const {
    const std::lock_guard lock(mutex_);
    return minimumLogLevel_;
}

void MockLoggingService::setMinimumLogLevel(protocols::LogLevel level) {
    const std::lock_guard lock(mutex_);
    minimumLogLevel_ = level;
}

void MockLoggingService::log(const LogEntry& entry) {
    const std::lock_guard lock(mutex_);
    if (entry.level < minimumLogLevel_) return;
    loggedEntries_.push_back(entry);
}

std::string MockLoggingService::startPerformanceMeasurement(std::string operation,
                                                            std::optional<std::string> /*correlationId*/) {
    std::string id = newMeasurementId();
    const platform::Date now = clock_->now();
    const std::lock_guard lock(mutex_);
    performanceMeasurements_.insert_or_assign(id, PerformanceMeasurement{now, std::move(operation)});
    return id;
}

void MockLoggingService::endPerformanceMeasurement(const std::string& measurementId, LogEntry::Metadata metadata) {
    std::optional<PerformanceMeasurement> measurement;
    {
        const std::lock_guard lock(mutex_);
        const auto found = performanceMeasurements_.find(measurementId);
        if (found == performanceMeasurements_.end()) return;
        measurement = std::move(found->second);
        performanceMeasurements_.erase(found);
    }
    const platform::Date now = clock_->now();
    metadata.insert_or_assign("duration_ms", elapsedMilliseconds(now.timeIntervalSince(measurement->startTime)));
    log(LogEntry{protocols::LogLevel::debug, "Performance: " + measurement->operation + " completed", "Performance",
                 std::move(metadata), now, std::nullopt});
}

std::vector<LogEntry> MockLoggingService::loggedEntries() const {
    const std::lock_guard lock(mutex_);
    return loggedEntries_;
}

void MockLoggingService::setLoggedEntries(std::vector<LogEntry> entries) {
    const std::lock_guard lock(mutex_);
    loggedEntries_ = std::move(entries);
}

} // namespace tovik::automation
