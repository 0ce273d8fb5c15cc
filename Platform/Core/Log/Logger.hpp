#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "Platform/Core/Log/Level.hpp"
#include "Platform/Core/Log/Privacy.hpp"

namespace platform::log {

// The process-wide minimum level. Until set, it is the level `TOVIK_LOG_LEVEL` names, or
// `info` when the variable is unset or names no level.
Level minimumLevel() noexcept;
void setMinimumLevel(Level level) noexcept;

// A lazily built message: called only when its level is enabled. Its text is written as
// returned, so values in it that are not public go through `log::format`.
template <typename F>
concept MessageBuilder = std::invocable<F&> && std::convertible_to<std::invoke_result_t<F&>, std::string>;

// A logger for one subsystem ("app.tovik.bridge") and category ("server"), after the
// platform's unified log. Records go to standard error, one line each:
//
//     2026-03-01T12:00:00.000000Z warning app.tovik.bridge:server peer went away
//
// Nothing is ever written to standard output. A message is formatted only when its level is
// enabled; values are redacted as `Privacy.hpp` describes. Logging never throws, and a
// logger may be used from any thread.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const noexcept { return subsystem_; }
    const std::string& category() const noexcept { return category_; }

    static bool isEnabled(Level level) noexcept { return isAtLeast(level, minimumLevel()); }

    template <typename... Args>
    void log(Level level, fmt::format_string<Args...> format, Args&&... args) const noexcept {
        if (!isEnabled(level)) return;
        try {
            emit(level, log::format(format, std::forward<Args>(args)...));
        } catch (...) {
            emitUnformattable(level, static_cast<fmt::string_view>(format));
        }
    }

    template <MessageBuilder F>
    void log(Level level, F&& build) const noexcept {
        if (!isEnabled(level)) return;
        try {
            emit(level, std::string(std::invoke(build)));
        } catch (...) {
            emitUnformattable(level, {});
        }
    }

#define PLATFORM_LOG_LEVEL_METHOD(name, level)                                                               \
    template <typename... Args>                                                                              \
    void name(fmt::format_string<Args...> format, Args&&... args) const noexcept {                           \
        log(level, format, std::forward<Args>(args)...);                                                     \
    }                                                                                                        \
    template <MessageBuilder F>                                                                              \
    void name(F&& build) const noexcept {                                                                    \
        log(level, std::forward<F>(build));                                                                  \
    }
    PLATFORM_LOG_LEVEL_METHOD(trace, Level::trace)
    PLATFORM_LOG_LEVEL_METHOD(debug, Level::debug)
    PLATFORM_LOG_LEVEL_METHOD(info, Level::info)
    PLATFORM_LOG_LEVEL_METHOD(notice, Level::notice)
    PLATFORM_LOG_LEVEL_METHOD(warning, Level::warning)
    PLATFORM_LOG_LEVEL_METHOD(error, Level::error)
    PLATFORM_LOG_LEVEL_METHOD(critical, Level::critical)
    // The platform log's name for its most severe level.
    PLATFORM_LOG_LEVEL_METHOD(fault, Level::critical)
#undef PLATFORM_LOG_LEVEL_METHOD

private:
    void emit(Level level, std::string message) const noexcept;
    // A message that could not be built is still recorded, by its format text alone, so that
    // a mistake in a log call never hides the event.
    void emitUnformattable(Level level, fmt::string_view format) const noexcept;

    std::string subsystem_;
    std::string category_;
};

} // namespace platform::log
