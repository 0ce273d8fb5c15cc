#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CategoryLogger.hpp"
#include "TovikAutomationKit/AutomationVocabulary/LogEntry.hpp"

namespace tovik::automation {

// The structured logger that services are given. Logging never fails and never suspends.
// Conformers are held by `std::shared_ptr`: the category loggers they hand out keep them.
class LoggingServiceProtocol : public std::enable_shared_from_this<LoggingServiceProtocol> {
public:
    virtual ~LoggingServiceProtocol() = default;

    virtual protocols::LogLevel minimumLogLevel() const = 0;
    virtual void setMinimumLogLevel(protocols::LogLevel level) = 0;

    virtual void log(const LogEntry& entry) = 0;

    // Each builds an entry of its level stamped with the current date and hands it to `log`.
    virtual void trace(std::string message, std::string category, LogEntry::Metadata metadata = {},
                       std::optional<std::string> correlationId = std::nullopt);
    virtual void debug(std::string message, std::string category, LogEntry::Metadata metadata = {},
                       std::optional<std::string> correlationId = std::nullopt);
    virtual void info(std::string message, std::string category, LogEntry::Metadata metadata = {},
                      std::optional<std::string> correlationId = std::nullopt);
    virtual void warning(std::string message, std::string category, LogEntry::Metadata metadata = {},
                         std::optional<std::string> correlationId = std::nullopt);
    virtual void error(std::string message, std::string category, LogEntry::Metadata metadata = {},
                       std::optional<std::string> correlationId = std::nullopt);
    virtual void critical(std::string message, std::string category, LogEntry::Metadata metadata = {},
                          std::optional<std::string> correlationId = std::nullopt);

    // Answers the id under which the measurement is kept until it is ended.
    virtual std::string
    startPerformanceMeasurement(std::string operation,
                                std::optional<std::string> correlationId = std::nullopt) = 0;
    // Logs the measurement's duration; an unknown or already ended id logs nothing.
    virtual void endPerformanceMeasurement(const std::string& measurementId,
                                           LogEntry::Metadata metadata = {}) = 0;

    // A logger bound to `category` on this service, without a default correlation id.
    virtual CategoryLogger logger(std::string category);

protected:
    // The measurements a service has started and not yet ended, behind their own lock (category
    // loggers may reach a service from several threads).
    class PerformanceMeasurements {
    public:
        struct Measurement {
            platform::Date startTime;
            std::string operation;
            std::optional<std::string> correlationId;
        };

        // Keeps a new measurement under a fresh id in the upper-case UUID form.
        std::string start(platform::Date now, std::string operation,
                          std::optional<std::string> correlationId);
        // Removes and answers the measurement; nothing for an unknown or already ended id.
        std::optional<Measurement> take(const std::string& measurementId);

    private:
        std::mutex mutex_;
        std::map<std::string, Measurement> measurements_; // guarded by mutex_
    };

    // A duration in whole milliseconds, truncated toward zero (saturated when out of range).
    static std::int64_t elapsedMilliseconds(double elapsedSeconds);

private:
    void logAt(protocols::LogLevel level, std::string message, std::string category,
               LogEntry::Metadata metadata, std::optional<std::string> correlationId);
};

} // namespace tovik::automation
