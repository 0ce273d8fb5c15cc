#include "Ulmark/AccessibilityVocabulary/AXLogEntry.hpp"

#include <cmath>

#include <fmt/format.h>

#include "Platform/Core/Text/Text.hpp"

namespace ulmark {

namespace {

// ISO-8601 internet date-time in UTC with three fractional digits ("2024-03-01T12:00:00.250Z").
std::string timestampText(platform::Date timestamp) {
    const std::optional<std::int64_t> milliseconds = timestamp.millisecondsSince1970Floor();
    if (!milliseconds) return timestamp.iso8601().value_or("");
    std::int64_t seconds = *milliseconds / 1000;
    std::int64_t fraction = *milliseconds % 1000;
    if (fraction < 0) {
        fraction += 1000;
        seconds -= 1;
    }
    std::string text = platform::Date::fromSecondsSince1970(static_cast<double>(seconds)).iso8601().value_or("");
    if (!text.empty() && text.back() == 'Z') text.insert(text.size() - 1, fmt::format(".{:03}", fraction));
    return text;
}

// The system clock, held for the life of the process: the main queue may still drain log
// requests while static objects are being destroyed at exit.
const platform::WallClock& systemClock() {
    static const auto* clock = new std::shared_ptr<const platform::WallClock>(platform::WallClock::system());
    return **clock;
}

} // namespace

AXLogEntry::AXLogEntry(platform::UUID id_, platform::Date timestamp_, AXLogLevel level_, std::string message_,
                       std::optional<std::string> file_, std::optional<std::string> function_,
                       std::optional<std::int64_t> line_, std::optional<Details> details_)
    : id(id_),
      timestamp(timestamp_),
      level(level_),
      message(std::move(message_)),
      file(file_ ? std::optional<std::string>(lastPathPiece(*file_)) : std::nullopt),
      function(std::move(function_)),
      line(line_),
      details(std::move(details_)) {}

AXLogEntry::AXLogEntry(AXLogLevel level_, std::string message_, std::optional<std::string> file_,
                       std::optional<std::string> function_, std::optional<std::int64_t> line_,
                       std::optional<Details> details_)
    : AXLogEntry(platform::UUID::random(), systemClock().now(), level_, std::move(message_),
                 std::move(file_), std::move(function_), line_, std::move(details_)) {}

std::string AXLogEntry::lastPathPiece(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    return path.substr(slash + 1);
}

std::string AXLogEntry::formattedForTextLog() const {
    std::string text = "[" + timestampText(timestamp) + "]";
    text += " [" + platform::text::uppercased(platform::rawValue(level)) + "]";
    if (file) {
        text += " [" + *file;
        if (line) text += ":" + std::to_string(*line);
        text += "]";
    }
    if (function) text += " [" + *function + "]";
    text += " - " + message;
    if (details && !details->empty()) {
        text += " Details: [";
        bool first = true;
        for (const auto& [key, value] : *details) {
            if (!first) text += ", ";
            first = false;
            text += key + ": " + value.description();
        }
        text += "]";
    }
    return text;
}

void AXLogEntry::encode(platform::json::Encoder& encoder) const {
    platform::json::ObjectWriter object = encoder.object();
    object.encode("id", id);
    // Seconds since the reference date whatever the coder's date setting: the form is fixed.
    object.encode("timestamp", timestamp.timeIntervalSinceReferenceDate());
    object.encode("level", level);
    object.encode("message", message);
    object.encodeIfPresent("file", file);
    object.encodeIfPresent("function", function);
    object.encodeIfPresent("line", line);
    object.encodeIfPresent("details", details);
}

AXLogEntry AXLogEntry::decode(const platform::json::Decoder& decoder) {
    const platform::json::ObjectReader object = decoder.object();
    AXLogEntry entry(object.decode<platform::UUID>("id"), platform::Date::fromReferenceDateSeconds(object.decode<double>("timestamp")),
                     object.decode<AXLogLevel>("level"), object.decode<std::string>("message"));
    entry.file = object.decodeIfPresent<std::string>("file");
    entry.function = object.decodeIfPresent<std::string>("function");
    entry.line = object.decodeIfPresent<std::int64_t>("line");
    entry.details = object.decodeIfPresent<Details>("details");
    return entry;
}

} // namespace ulmark
