#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/LoggingService.hpp"

#include <utility>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Log/Level.hpp"

namespace tovik::automation {

namespace {

protocols::LogLevel levelFromEnvironment() {
    const auto value = platform::env::get("TOVIK_LOG_LEVEL");
    if (!value)
        return protocols::LogLevel::info;
    const auto named = platform::log::levelNamed(*value);
    if (!named)
        return protocols::LogLevel::info;
    switch (*named) {
    case platform::log::Level::trace:
        return protocols::LogLevel::trace;
    case platform::log::Level::debug:
        return protocols::LogLevel::debug;
    case platform::log::Level::info:
        return protocols::LogLevel::info;
    // No name selects the platform's extra level; were it named, it would be informational.
    case platform::log::Level::notice:
        return protocols::LogLevel::info;
    case platform::log::Level::warning:
        return protocols::LogLevel::warning;
    case platform::log::Level::error:
        return protocols::LogLevel::error;
    case platform::log::Level::critical:
        return protocols::LogLevel::critical;
    }
    return protocols::LogLevel::info;
}

// The unified log has fewer types than the service has levels.
platform::log::Level unifiedLogType(protocols::LogLevel level) {
    switch (level) {
    case protocols::LogLevel::trace:
    case protocols::LogLevel::debug:
        return platform::log::Level::debug;
    case protocols::LogLevel::info:
        return platform::log::Level::info;
    case protocols::LogLevel::warning:
    case protocols::LogLevel::error:
        return platform::log::Level::error;
    case protocols::LogLevel::critical:
        return platform::log::Level::critical;
    }
    return platform::log::Level::critical;
}

} // namespace

LoggingService::LoggingService(std::string subsystem, std::shared_ptr<const platform::WallClock> clock)
    : subsystem_(std::move(subsystem)), clock_(std::move(clock)), minimumLogLevel_(levelFromEnvironment()) {}

std::string LoggingService::formattedMessage(const LogEntry& entry) {
    std::string text = entry.message;
    if (!entry.metadata.empty()) {
        std::string pieces;
        for (const auto& [key, value] : entry.metadata) {
            if (!pieces.empty())
                pieces += ' ';
            pieces += key;
            pieces += '=';
            pieces += value.description();
        }
        text += " | ";
        text += pieces;
    }
    if (entry.correlationId)
        text = "[" + *entry.correlationId + "] " + text;
    return text;
}

void LoggingService::log(const LogEntry& entry) {
    // Filtering comes first, so an entry below the minimum costs one comparison.
    if (entry.level < minimumLogLevel())
        return;
    const platform::log::Level type = unifiedLogType(entry.level);
    platform::log::Logger logger = [&] {
        const std::lock_guard lock(mutex_);
        auto found = loggers_.find(entry.category);
        if (found == loggers_.end())
            found = loggers_.emplace(entry.category, platform::log::Logger(subsystem_, entry.category)).first;
        return found->second;
    }();
    if (!platform::log::Logger::isEnabled(type))
        return;
    logger.log(type, "{}", formattedMessage(entry));
}

std::string LoggingService::startPerformanceMeasurement(std::string operation,
                                                        std::optional<std::string> correlationId) {
    return performanceMeasurements_.start(clock_->now(), std::move(operation), std::move(correlationId));
}

void LoggingService::endPerformanceMeasurement(const std::string& measurementId,
                                               LogEntry::Metadata metadata) {
    auto measurement = performanceMeasurements_.take(measurementId);
    if (!measurement)
        return;
    const platform::Date now = clock_->now();
    const double elapsed = now.timeIntervalSince(measurement->startTime);
    metadata.insert_or_assign("duration_ms", elapsedMilliseconds(elapsed));
    metadata.insert_or_assign("operation", measurement->operation);
    log(LogEntry{elapsed > 1.0 ? protocols::LogLevel::warning : protocols::LogLevel::debug,
                 "Performance: " + measurement->operation + " completed", "Performance", std::move(metadata),
                 now, std::move(measurement->correlationId)});
}

} // namespace tovik::automation
