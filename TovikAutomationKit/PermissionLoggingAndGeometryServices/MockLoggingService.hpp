#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/LoggingServiceProtocol.hpp"

namespace tovik::automation {

// A logging service that records its entries instead of writing them.
class MockLoggingService final : public LoggingServiceProtocol {
public:
    explicit MockLoggingService(
        std::shared_ptr<const platform::WallClock> clock = platform::WallClock::system());

    protocols::LogLevel minimumLogLevel() const override;
    void setMinimumLogLevel(protocols::LogLevel level) override;

    // Keeps every entry at or above the minimum, unchanged.
    void log(const LogEntry& entry) override;

    // The correlation id is not kept.
    std::string startPerformanceMeasurement(std::string operation,
                                            std::optional<std::string> correlationId = std::nullopt) override;
    // Records a debug entry with "duration_ms" and no correlation id.
    void endPerformanceMeasurement(const std::string& measurementId,
                                   LogEntry::Metadata metadata = {}) override;

    std::vector<LogEntry> loggedEntries() const;
    void setLoggedEntries(std::vector<LogEntry> entries);

private:
    std::shared_ptr<const platform::WallClock> clock_;
    mutable std::mutex mutex_;
    protocols::LogLevel minimumLogLevel_ = protocols::LogLevel::trace; // guarded by mutex_
    std::vector<LogEntry> loggedEntries_;                              // guarded by mutex_
    PerformanceMeasurements performanceMeasurements_;
};

} // namespace tovik::automation
