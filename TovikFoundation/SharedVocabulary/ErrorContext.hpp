#pragma once

#include <concepts>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Platform/Core/Text/Describe.hpp"

namespace tovik {

// Collects the flat string context of a standardized error. Later entries replace earlier ones
// with the same key.
struct ErrorContext {
    std::map<std::string, std::string> items;

    void add(const std::string& key, std::string value) { items.insert_or_assign(key, std::move(value)); }

    // Any other value is stored as the text it shows when printed (42 → "42", true → "true").
    // Text-like values take the overload above, so a string literal is never read as a pointer.
    template <typename T>
        requires(!std::convertible_to<const T&, std::string_view>) && (!std::is_pointer_v<T>) &&
                requires(const T& value) { platform::text::describe(value); }
    void add(const std::string& key, const T& value) {
        items.insert_or_assign(key, platform::text::describe(value));
    }

    std::map<std::string, std::string> build() const { return items; }
};

} // namespace tovik
