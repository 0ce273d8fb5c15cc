#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

// String (or integer) tables for payload-free enumerations.
//
// An enumeration and its table are declared together from one case list, so the table is
// complete by construction:
//
//     #define ROUTE_CASES(X) X(local, "local") X(bridge, "bridge")
//     PLATFORM_ENUM(Route, ROUTE_CASES)          // at namespace scope
//     PLATFORM_NESTED_ENUM(Route, ROUTE_CASES)   // inside a class
//     #undef ROUTE_CASES
//
// Cases keep their declaration order (`allCases`). The raw value is a string or an integer;
// `rawValue(e)` gives it and `fromRawValue<E>(raw)` finds the case for an exact match.
// A case whose name is a C++ keyword gets a trailing underscore; its raw value is unchanged.

namespace platform {

template <typename E, typename Raw>
struct EnumEntry {
    E value;
    Raw raw;
};

namespace detail {
constexpr std::string_view enumRaw(const char* text) { return std::string_view(text); }
template <std::integral I>
constexpr std::int64_t enumRaw(I value) { return static_cast<std::int64_t>(value); }

template <typename E, typename R>
constexpr EnumEntry<E, decltype(enumRaw(std::declval<R>()))> enumEntry(E value, R raw) {
    return {value, enumRaw(raw)};
}

template <typename E>
constexpr bool enumTableIsOrdered() {
    constexpr auto table = enumTable(E{});
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].value) != i) return false;
    }
    return true;
}
} // namespace detail

// An enumeration declared with PLATFORM_ENUM or PLATFORM_NESTED_ENUM.
template <typename E>
concept TabledEnum = std::is_enum_v<E> && requires { enumTable(E{}); };

template <TabledEnum E>
using EnumRaw = decltype(enumTable(E{})[0].raw);

template <TabledEnum E>
constexpr std::size_t enumCaseCount() {
    return enumTable(E{}).size();
}

template <TabledEnum E>
constexpr std::array<E, enumCaseCount<E>()> allCases() {
    constexpr auto table = enumTable(E{});
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].value;
    return cases;
}

template <TabledEnum E>
constexpr EnumRaw<E> rawValue(E value) {
    constexpr auto table = enumTable(E{});
    static_assert(detail::enumTableIsOrdered<E>(), "enumeration table out of declaration order");
    return table[static_cast<std::size_t>(value)].raw;
}

template <TabledEnum E>
constexpr std::optional<E> fromRawValue(EnumRaw<E> raw) {
    constexpr auto table = enumTable(E{});
    for (const auto& entry : table) {
        if (entry.raw == raw) return entry.value;
    }
    return std::nullopt;
}

// The position of a case in declaration order (the platform's default error code of an
// enumeration case, and the order `Comparable` enumerations sort by).
template <TabledEnum E>
constexpr std::size_t caseIndex(E value) {
    return static_cast<std::size_t>(value);
}

} // namespace platform

#define PLATFORM_DETAIL_ENUM_NAME(name, raw) name,
#define PLATFORM_DETAIL_ENUM_ENTRY(name, raw) ::platform::detail::enumEntry(Self_::name, raw),

#define PLATFORM_ENUM(Name, CASES)                                                                           \
    enum class Name { CASES(PLATFORM_DETAIL_ENUM_NAME) };                                                    \
    [[maybe_unused]] constexpr auto enumTable(Name) {                                                        \
        using Self_ = Name;                                                                                  \
        return std::array{CASES(PLATFORM_DETAIL_ENUM_ENTRY)};                                                \
    }

#define PLATFORM_NESTED_ENUM(Name, CASES)                                                                    \
    enum class Name { CASES(PLATFORM_DETAIL_ENUM_NAME) };                                                    \
    [[maybe_unused]] friend constexpr auto enumTable(Name) {                                                 \
        using Self_ = Name;                                                                                  \
        return std::array{CASES(PLATFORM_DETAIL_ENUM_ENTRY)};                                                \
    }
