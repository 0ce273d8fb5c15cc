#include "TovikAutomationKit/AutomationVocabulary/LoggingServiceProtocol.hpp"

#include <limits>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::automation {

void LoggingServiceProtocol::logAt(protocols::LogLevel level, std::string message, std::string category,
                                   LogEntry::Metadata metadata, std::optional<std::string> correlationId) {
    log(LogEntry{level, std::move(message), std::move(category), std::move(metadata),
                 platform::WallClock::system()->now(), std::move(correlationId)});
}

#define TOVIK_LOGGING_SERVICE_LEVEL(name)                                                                    \
    void LoggingServiceProtocol::name(std::string message, std::string category,                             \
                                      LogEntry::Metadata metadata,                                           \
                                      std::optional<std::string> correlationId) {                            \
        logAt(protocols::LogLevel::name, std::move(message), std::move(category), std::move(metadata),       \
              std::move(correlationId));                                                                     \
    }
TOVIK_LOGGING_SERVICE_LEVEL(trace)
TOVIK_LOGGING_SERVICE_LEVEL(debug)
TOVIK_LOGGING_SERVICE_LEVEL(info)
TOVIK_LOGGING_SERVICE_LEVEL(warning)
TOVIK_LOGGING_SERVICE_LEVEL(error)
TOVIK_LOGGING_SERVICE_LEVEL(critical)
#undef TOVIK_LOGGING_SERVICE_LEVEL

std::string LoggingServiceProtocol::PerformanceMeasurements::start(platform::Date now, std::string operation,
                                                                   std::optional<std::string> correlationId) {
    std::string id = platform::UUID::random().uuidString();
    const std::lock_guard lock(mutex_);
    measurements_.insert_or_assign(id, Measurement{now, std::move(operation), std::move(correlationId)});
    return id;
}

std::optional<LoggingServiceProtocol::PerformanceMeasurements::Measurement>
LoggingServiceProtocol::PerformanceMeasurements::take(const std::string& measurementId) {
    const std::lock_guard lock(mutex_);
    const auto found = measurements_.find(measurementId);
    if (found == measurements_.end())
        return std::nullopt;
    Measurement measurement = std::move(found->second);
    measurements_.erase(found);
    return measurement;
}

std::int64_t LoggingServiceProtocol::elapsedMilliseconds(double elapsedSeconds) {
    const double milliseconds = elapsedSeconds * 1000.0;
    if (const auto whole = platform::truncatingInteger<std::int64_t>(milliseconds))
        return *whole;
    if (milliseconds > 0)
        return std::numeric_limits<std::int64_t>::max();
    if (milliseconds < 0)
        return std::numeric_limits<std::int64_t>::min();
    return 0;
}

CategoryLogger LoggingServiceProtocol::logger(std::string category) {
    std::shared_ptr<LoggingServiceProtocol> self = weak_from_this().lock();
    PLATFORM_PRECONDITION(self != nullptr, "a logging service hands out category loggers only while shared");
    return CategoryLogger{std::move(self), std::move(category), std::nullopt};
}

} // namespace tovik::automation
