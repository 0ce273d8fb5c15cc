#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/MockLoggingService.hpp"

#include <utility>

namespace tovik::automation {

MockLoggingService::MockLoggingService(std::shared_ptr<const platform::WallClock> clock)
    : clock_(std::move(clock)) {}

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
    if (entry.level < minimumLogLevel_)
        return;
    loggedEntries_.push_back(entry);
}

std::string MockLoggingService::startPerformanceMeasurement(std::string operation,
                                                            std::optional<std::string> /*correlationId*/) {
    return performanceMeasurements_.start(clock_->now(), std::move(operation), std::nullopt);
}

void MockLoggingService::endPerformanceMeasurement(const std::string& measurementId,
                                                   LogEntry::Metadata metadata) {
    const auto measurement = performanceMeasurements_.take(measurementId);
    if (!measurement)
        return;
    const platform::Date now = clock_->now();
    metadata.insert_or_assign("duration_ms",
                              elapsedMilliseconds(now.timeIntervalSince(measurement->startTime)));
    log(LogEntry{protocols::LogLevel::debug, "Performance: " + measurement->operation + " completed",
                 "Performance", std::move(metadata), now, std::nullopt});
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
