#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "Platform/Core/Time.hpp"
#include "TovikProtocols/SharedVocabulary/LogLevel.hpp"

namespace tovik::automation {

// One structured log entry: what is logged, under which category, with which extra fields.
struct LogEntry {
    // One metadata value. Texts, whole numbers, reals and truth values are kept as they are, so
    // a reader of recorded entries sees the value that was logged, not its text.
    class MetadataValue {
    public:
        MetadataValue(std::string text) : value_(std::move(text)) {}
        MetadataValue(std::string_view text) : value_(std::string(text)) {}
        MetadataValue(const char* text) : value_(std::string(text)) {}
        MetadataValue(bool flag) : value_(flag) {}
        MetadataValue(double number) : value_(number) {}
        template <typename T>
        requires std::is_integral_v<T> &&
            (!std::is_same_v<T, bool>)&&(!std::is_same_v<T, char>)MetadataValue(T number) {
            if constexpr (std::is_unsigned_v<T>) {
                value_ = static_cast<std::uint64_t>(number);
            } else {
                value_ = static_cast<std::int64_t>(number);
            }
        }

        // The value's default textual form: a text as it is, a number as the platform prints it,
        // a truth value as "true" or "false".
        std::string description() const;

        const std::variant<std::string, std::int64_t, std::uint64_t, double, bool>& value() const {
            return value_;
        }

        friend bool operator==(const MetadataValue&, const MetadataValue&) = default;

    private:
        std::variant<std::string, std::int64_t, std::uint64_t, double, bool> value_;
    };

    using Metadata = std::map<std::string, MetadataValue>;

    protocols::LogLevel level = protocols::LogLevel::info;
    std::string message;
    std::string category;
    Metadata metadata;
    platform::Date timestamp;
    std::optional<std::string> correlationId;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

} // namespace tovik::automation
