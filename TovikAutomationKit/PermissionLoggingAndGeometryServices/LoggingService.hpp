#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/LoggingServiceProtocol.hpp"

namespace tovik::automation {

// Writes entries to the platform log under its subsystem and each entry's category, one line per
// entry with the metadata and correlation id folded in. Capture workers log through category
// loggers from their own threads, so the category loggers and the measurements sit behind
// locks.
class LoggingService : public LoggingServiceProtocol {
public:
    // The minimum level is `info`, or the level `TOVIK_LOG_LEVEL` names when this service is made.
    explicit LoggingService(std::string subsystem,
                            std::shared_ptr<const platform::WallClock> clock = platform::WallClock::system());

    const std::string& subsystem() const noexcept { return subsystem_; }

    protocols::LogLevel minimumLogLevel() const override { return minimumLogLevel_.load(); }
    void setMinimumLogLevel(protocols::LogLevel level) override { minimumLogLevel_.store(level); }

    void log(const LogEntry& entry) override;

    std::string startPerformanceMeasurement(std::string operation,
                                            std::optional<std::string> correlationId = std::nullopt) override;
    void endPerformanceMeasurement(const std::string& measurementId,
                                   LogEntry::Metadata metadata = {}) override;

    // The line written for an entry: "[id] message | key=value key=value", the correlation id
    // and the metadata each only when present. The line is logged as a private value.
    static std::string formattedMessage(const LogEntry& entry);

private:
    std::string subsystem_;
    std::shared_ptr<const platform::WallClock> clock_;
    std::atomic<protocols::LogLevel> minimumLogLevel_;
    std::mutex mutex_;
    std::map<std::string, platform::log::Logger> loggers_; // guarded by mutex_
    PerformanceMeasurements performanceMeasurements_;
};

} // namespace tovik::automation
