#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Ulmark/AccessibilityVocabulary/AXLogEntry.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogOutputFormat.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogStore.hpp"

// The accessibility log's entry points for any thread. Each queues one message in the shared
// store, with the caller's source file, function and line, and returns at once; the first
// message after a drain starts a new drain in the main domain. The caller's location is filled
// in by the compiler.

namespace ulmark {

void axDebugLog(std::string message, std::optional<AXLogEntry::Details> details = std::nullopt,
                const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
                std::int64_t line = __builtin_LINE());
void axInfoLog(std::string message, std::optional<AXLogEntry::Details> details = std::nullopt,
               const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
               std::int64_t line = __builtin_LINE());
void axWarningLog(std::string message, std::optional<AXLogEntry::Details> details = std::nullopt,
                  const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
                  std::int64_t line = __builtin_LINE());
void axErrorLog(std::string message, std::optional<AXLogEntry::Details> details = std::nullopt,
                const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
                std::int64_t line = __builtin_LINE());
// Logged at the critical level.
void axFatalLog(std::string message, std::optional<AXLogEntry::Details> details = std::nullopt,
                const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
                std::int64_t line = __builtin_LINE());

// Queues `request` in the shared store and, when the store asks for it, sends a drain of the
// shared logger to the main queue.
void enqueueLogRequest(AXLogStore::Request request);

// Hands `entry`, made now, to the shared logger: inside the main domain it is processed before
// this returns (`GlobalAXLogger::log`); anywhere else it is queued with its time as it is, for
// the next drain, so that code reading an application on a lane never waits for the main
// domain.
void axLogEntry(const AXLogEntry& entry);

// The kept entries and their lines as the store holds them now, without draining: requests
// still queued are not included.
std::vector<AXLogEntry> axGetLogEntries();
std::vector<std::string> axGetLogsAsStrings(AXLogOutputFormat format);
// Queues a clear of the kept entries.
void axClearLogs();

} // namespace ulmark
