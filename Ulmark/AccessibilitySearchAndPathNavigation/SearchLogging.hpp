#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Log/Logger.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogLevel.hpp"

// How the search layer logs. The element search and the path-step navigation write to named
// loggers of their own, whose messages are built only when the level admits them; everything
// else writes entries into the shared accessibility log: in the main domain it drains it at
// once, so the log is complete when a search there returns; outside every domain (a read lane)
// the entry is queued for the next drain, so that a search there never waits for the main
// domain.

namespace ulmark {

// "Ulmark.ElementSearch": the element search, the traversal runner and its visitors.
const platform::log::Logger& elementSearchLogger();
// "Ulmark.PathNavigationUtilities": the path-step navigation.
const platform::log::Logger& pathNavigationLogger();

// One entry of the shared accessibility log with the caller's file, function and line, written
// and drained before the call returns in the main domain, queued for the next drain elsewhere.
void logAtLevel(AXLogLevel level, std::string message, const char* file = __builtin_FILE(),
                const char* function = __builtin_FUNCTION(), std::int64_t line = __builtin_LINE());
void logDebug(std::string message, const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
              std::int64_t line = __builtin_LINE());
void logInfo(std::string message, const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
             std::int64_t line = __builtin_LINE());
void logWarning(std::string message, const char* file = __builtin_FILE(),
                const char* function = __builtin_FUNCTION(), std::int64_t line = __builtin_LINE());
void logError(std::string message, const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
              std::int64_t line = __builtin_LINE());
void logCritical(std::string message, const char* file = __builtin_FILE(),
                 const char* function = __builtin_FUNCTION(), std::int64_t line = __builtin_LINE());

// The one entry point of the path navigations' and lookups' lines into the accessibility log;
// their entries name it as their function.
void logPathNavigation(AXLogLevel level, std::string message);

// "PID 42", or "PID system" without a process.
std::string describePid(std::optional<std::int32_t> pid);

// The segments of one log line joined with ", ", and with " | ".
std::string logSegments(std::initializer_list<std::string_view> segments);
std::string logSegments(const std::vector<std::string>& segments);
std::string formatLogSegments(std::initializer_list<std::string_view> segments);
std::string formatLogSegments(const std::vector<std::string>& segments);

// `texts` with `separator` between each two.
std::string joinedTexts(const std::vector<std::string>& texts, std::string_view separator);

// A text map as log lines show it: ["key": "value", ...] in key order, [:] when empty. Quotes,
// backslashes and control characters inside keys and values are escaped.
std::string describeTextMap(const std::map<std::string, std::string>& map);

} // namespace ulmark
