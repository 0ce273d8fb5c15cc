#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

// Privacy of the values interpolated into a log message, as the platform log treats them:
// the message's literal text and plain numbers are shown; text and any other value are
// written as "<private>" unless the call site marks them `Public`. `Private` hides a number
// too. Both wrappers refer to the value only for the duration of the logging call, so they are
// written inline in the call's argument list and never stored.
//
//     logger.info("opened {} for pid {}", log::Public{path}, pid);    // path and pid shown
//     logger.info("typed {} into {}", text, log::Private{windowID});  // both "<private>"

namespace platform::log {

inline constexpr std::string_view kPrivateText = "<private>";

template <typename T>
class Public {
public:
    using Stored = std::conditional_t<std::is_scalar_v<T>, T, const T&>;
    explicit Public(Stored shownValue) noexcept : value(shownValue) {}
    Stored value;
};
template <typename T>
Public(const T&) -> Public<std::decay_t<const T>>;

class Private {
public:
    template <typename T>
    explicit Private(const T&) noexcept {}
};

namespace detail {

template <typename T>
struct IsPublic : std::false_type {};
template <typename T>
struct IsPublic<Public<T>> : std::true_type {};

// What a logging call actually formats for one argument.
template <typename T>
decltype(auto) shown(const T& value) {
    if constexpr (IsPublic<T>::value) {
        return value.value;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return (value);
    } else {
        return Private(value);
    }
}

template <typename... Shown>
std::string formatShown(fmt::string_view format, const Shown&... shownArgs) {
    return fmt::vformat(format, fmt::make_format_args(shownArgs...));
}

} // namespace detail

// Formats a message with the privacy rules above; what a logger writes, and what a lazily
// built message uses for the values it interpolates.
template <typename... Args>
std::string format(fmt::format_string<Args...> format, Args&&... args) {
    return detail::formatShown(static_cast<fmt::string_view>(format), detail::shown(std::as_const(args))...);
}

} // namespace platform::log

template <typename T, typename Char>
struct fmt::formatter<platform::log::Public<T>, Char> : fmt::formatter<std::remove_cvref_t<T>, Char> {
    auto format(const platform::log::Public<T>& value, fmt::buffer_context<Char>& ctx) const {
        return fmt::formatter<std::remove_cvref_t<T>, Char>::format(value.value, ctx);
    }
};

// A hidden value accepts whatever format options the value itself would have had and
// ignores it, so that hiding a value never changes whether a message formats.
template <typename Char>
struct fmt::formatter<platform::log::Private, Char> {
    constexpr auto parse(fmt::basic_format_parse_context<Char>& ctx) -> decltype(ctx.begin()) {
        auto it = ctx.begin();
        while (it != ctx.end() && *it != '}') ++it;
        return it;
    }
    template <typename FormatContext>
    auto format(const platform::log::Private&, FormatContext& ctx) const {
        return fmt::format_to(ctx.out(), "{}", platform::log::kPrivateText);
    }
};
