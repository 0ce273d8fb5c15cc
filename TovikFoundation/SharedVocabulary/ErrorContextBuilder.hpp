#pragma once

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Platform/Core/Text/Describe.hpp"

namespace tovik {

// Builds an error context map by value: every `with` returns a new builder and leaves the
// receiver unchanged; an absent value adds nothing.
class ErrorContextBuilder {
public:
    ErrorContextBuilder() = default;

    [[nodiscard]] ErrorContextBuilder with(const std::string& key, const std::optional<std::string>& value) const {
        ErrorContextBuilder copy = *this;
        if (value) copy.context_.insert_or_assign(key, *value);
        return copy;
    }

    // Text-like values take the overload above, so a string literal is never read as a pointer.
    [[nodiscard]] ErrorContextBuilder with(const std::string& key, const char* value) const {
        return with(key, value ? std::optional<std::string>(value) : std::nullopt);
    }

    // Any other value is stored as the text it shows when printed.
    template <typename T>
        requires(!std::convertible_to<const T&, std::string_view>) && (!std::is_pointer_v<T>) &&
                requires(const T& value) { platform::text::describe(value); }
    [[nodiscard]] ErrorContextBuilder with(const std::string& key, const std::optional<T>& value) const {
        ErrorContextBuilder copy = *this;
        if (value) copy.context_.insert_or_assign(key, platform::text::describe(*value));
        return copy;
    }

    template <typename T>
        requires(!std::convertible_to<const T&, std::string_view>) && (!std::is_pointer_v<T>) &&
                requires(const T& value) { platform::text::describe(value); }
    [[nodiscard]] ErrorContextBuilder with(const std::string& key, const T& value) const {
        return with(key, std::optional<T>(value));
    }

    std::map<std::string, std::string> build() const { return context_; }

private:
    std::map<std::string, std::string> context_;
};

} // namespace tovik
