#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogLevel.hpp"
#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"

namespace ulmark {

// One record of the accessibility layer's own log. Entries are the same entry exactly when
// their identifiers are equal.
struct AXLogEntry {
    using Details = std::map<std::string, AnyCodable>;

    platform::UUID id;
    platform::Date timestamp;
    AXLogLevel level = AXLogLevel::debug;
    std::string message;
    std::optional<std::string> file;
    std::optional<std::string> function;
    std::optional<std::int64_t> line;
    std::optional<Details> details;

    // Keeps only the last "/"-separated piece of `file` (a path becomes its file name).
    AXLogEntry(platform::UUID id, platform::Date timestamp, AXLogLevel level, std::string message,
               std::optional<std::string> file = std::nullopt, std::optional<std::string> function = std::nullopt,
               std::optional<std::int64_t> line = std::nullopt, std::optional<Details> details = std::nullopt);

    // A new entry: a new identifier and the current time.
    AXLogEntry(AXLogLevel level, std::string message, std::optional<std::string> file = std::nullopt,
               std::optional<std::string> function = std::nullopt, std::optional<std::int64_t> line = std::nullopt,
               std::optional<Details> details = std::nullopt);

    // The last "/"-separated piece of a source path.
    static std::string lastPathPiece(const std::string& path);

    // "[<UTC time with milliseconds>] [<LEVEL>] [<file>:<line>] [<function>] - <message> Details: [k: v, ...]",
    // leaving out the parts that are absent.
    std::string formattedForTextLog() const;

    // Compact JSON under the keys "id", "timestamp" (seconds since 2001-01-01), "level",
    // "message" and, when present, "file", "function", "line", "details". Decoding keeps `file`
    // as written.
    void encode(platform::json::Encoder& encoder) const;
    static AXLogEntry decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "AXLogEntry";

    friend bool operator==(const AXLogEntry& a, const AXLogEntry& b) { return a.id == b.id; }
};

} // namespace ulmark
