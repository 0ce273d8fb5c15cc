/*
 * Turns a level name into a severity by scanning a small fixed table, giving an empty result when
 * no row matches.
 */
#include "Platform/Core/Log/Level.hpp"

#include <algorithm>

namespace platform::log {

namespace {
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    // Passing both ends makes a length mismatch unequal, so "warnin" matches neither "warn" nor
    // "warning".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Folds only A to Z, so the result does not depend on the locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}
} // namespace

std::optional<Level> levelNamed(std::string_view name) noexcept {
    struct Entry {
        std::string_view name;
        Level level;
    };
    static constexpr std::array<Entry, 7> kNames{{
        {"trace", Level::trace},
        {"debug", Level::debug},
        {"info", Level::info},
        {"warning", Level::warning},
        {"warn", Level::warning},
        {"error", Level::error},
        {"critical", Level::critical},
    }};
    for (const auto& entry : kNames) {
        if (equalsIgnoringAsciiCase(name, entry.name)) return entry.level;
    }
    return std::nullopt;
}

} // namespace platform::log
