#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

#include <fmt/format.h>

#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogEntry.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark {

namespace {

template <typename Segments> std::string joinSearchLogSegments(const Segments& segments, std::string_view separator) {
    std::string text;
    bool first = true;
    for (const auto& segment : segments) {
        if (!first)
            text += separator;
        first = false;
        text += segment;
    }
    return text;
}

// A text as a quoted literal, escaped the way the platform's debug description escapes it.
std::string quotedSearchLogText(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\0':
            quoted += "\\0";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                quoted += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            else
                quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace

const platform::log::Logger& elementSearchLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.ulmark", "Ulmark.ElementSearch");
    return *logger;
}

const platform::log::Logger& pathNavigationLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.ulmark", "Ulmark.PathNavigationUtilities");
    return *logger;
}

void logAtLevel(AXLogLevel level, std::string message, const char* file, const char* function, std::int64_t line) {
    axLogEntry(AXLogEntry(level, std::move(message), std::string(file), std::string(function), line));
}

void logDebug(std::string message, const char* file, const char* function, std::int64_t line) {
    logAtLevel(AXLogLevel::debug, std::move(message), file, function, line);
}

void logInfo(std::string message, const char* file, const char* function, std::int64_t line) {
    logAtLevel(AXLogLevel::info, std::move(message), file, function, line);
}

void logWarning(std::string message, const char* file, const char* function, std::int64_t line) {
    logAtLevel(AXLogLevel::warning, std::move(message), file, function, line);
}

void logError(std::string message, const char* file, const char* function, std::int64_t line) {
    logAtLevel(AXLogLevel::error, std::move(message), file, function, line);
}

void logCritical(std::string message, const char* file, const char* function, std::int64_t line) {
    logAtLevel(AXLogLevel::critical, std::move(message), file, function, line);
}

void logPathNavigation(AXLogLevel level, std::string message) { logAtLevel(level, std::move(message)); }

std::string describePid(std::optional<std::int32_t> pid) {
    return "PID " + (pid ? platform::text::describe(*pid) : std::string("system"));
}

std::string logSegments(std::initializer_list<std::string_view> segments) {
    return joinSearchLogSegments(segments, ", ");
}

std::string logSegments(const std::vector<std::string>& segments) { return joinSearchLogSegments(segments, ", "); }

std::string formatLogSegments(std::initializer_list<std::string_view> segments) {
    return joinSearchLogSegments(segments, " | ");
}

std::string formatLogSegments(const std::vector<std::string>& segments) {
    return joinSearchLogSegments(segments, " | ");
}

std::string joinedTexts(const std::vector<std::string>& texts, std::string_view separator) {
    return joinSearchLogSegments(texts, separator);
}

std::string describeTextMap(const std::map<std::string, std::string>& map) {
    if (map.empty())
        return "[:]";
    std::string text = "[";
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first)
            text += ", ";
        first = false;
        text += quotedSearchLogText(key) + ": " + quotedSearchLogText(value);
    }
    return text + "]";
}

} // namespace ulmark
