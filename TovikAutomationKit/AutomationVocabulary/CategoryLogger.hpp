/*
 * Gives callers one logging handle with a call for each level, a pair of calls for timing an
 * operation, and a way to derive a handle with another correlation id. Every method is const, so
 * logging leaves the handle's category and default id as they were.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/LogEntry.hpp"

namespace tovik::automation {

// A forward declaration is enough for the shared_ptr member below; code that calls through the
// pointer needs the full definition.
class LoggingServiceProtocol;

// A logging service bound to one category and, optionally, to a correlation id that every call
// without one of its own carries. A value: copies log to the same service.
struct CategoryLogger {
    // Shared ownership: each copy of the logger keeps the service alive.
    std::shared_ptr<LoggingServiceProtocol> service;
    std::string category;
    std::optional<std::string> defaultCorrelationId;

    void trace(std::string message, LogEntry::Metadata metadata = {},
               std::optional<std::string> correlationId = std::nullopt) const;
    void debug(std::string message, LogEntry::Metadata metadata = {},
               std::optional<std::string> correlationId = std::nullopt) const;
    void info(std::string message, LogEntry::Metadata metadata = {},
              std::optional<std::string> correlationId = std::nullopt) const;
    void warning(std::string message, LogEntry::Metadata metadata = {},
                 std::optional<std::string> correlationId = std::nullopt) const;
    void error(std::string message, LogEntry::Metadata metadata = {},
               std::optional<std::string> correlationId = std::nullopt) const;
    void critical(std::string message, LogEntry::Metadata metadata = {},
                  std::optional<std::string> correlationId = std::nullopt) const;

    std::string startPerformanceMeasurement(std::string operation,
                                            std::optional<std::string> correlationId = std::nullopt) const;
    // Takes the id string that startPerformanceMeasurement returned and, unlike the other calls,
    // accepts no correlation id.
    void endPerformanceMeasurement(const std::string& measurementId, LogEntry::Metadata metadata = {}) const;

    // Returns a separate logger; the one it is called on keeps its own default id.
    CategoryLogger withCorrelationId(std::optional<std::string> correlationId) const;

private:
    std::optional<std::string> correlation(std::optional<std::string> given) const;
};

} // namespace tovik::automation
