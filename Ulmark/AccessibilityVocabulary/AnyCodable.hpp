#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Value.hpp"

namespace ulmark {

class AnyCodable;

namespace detail {
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A type that the JSON kinds, lists, maps, optionals and platform values do not cover.
template <typename T>
concept ForeignValue = std::is_class_v<T> && !std::same_as<T, AnyCodable> && !std::same_as<T, std::string> &&
                       !std::same_as<T, std::string_view> && !std::same_as<T, platform::Value> &&
                       !std::same_as<T, std::nullopt_t> && !IsVector<T>::value && !IsStringMap<T>::value &&
                       !IsOptional<T>::value;

template <typename T>
concept HasJsonEncoding = requires(platform::json::Encoder& encoder, const T& value) {
    platform::json::Coding<T>::encode(encoder, value);
};
} // namespace detail

// One value of any kind carried through JSON: command values, payloads, results and the details
// of log entries. Decoding yields only null, Boolean, signed and unsigned integer, real, text,
// list and map; wrapping also admits platform number and null objects and values of other
// types, which encode through their own JSON coding when they have one. Immutable; copies
// share the value.
class AnyCodable {
public:
    // The null kind: no content.
    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    using List = std::vector<AnyCodable>;
    using Map = std::map<std::string, AnyCodable>;

    // A value of a type outside the kinds above, known by its type name and its text, with
    // its own JSON coding when it has one.
    struct Other {
        std::string typeName;
        std::string description;
        std::function<void(platform::json::Encoder&)> encode;
        // The wrapped value itself, for callers that must tell which record a payload holds;
        // neither coding nor equality looks at it.
        std::shared_ptr<const void> held = {};
        const std::type_info* heldType = nullptr;

        // The wrapped value when it is a T, else null.
        template <typename T>
        const T* wrapped() const {
            if (heldType == nullptr || *heldType != typeid(T)) return nullptr;
            return static_cast<const T*>(held.get());
        }
    };

    // A platform value keeps only number, boolean, null and objects without a JSON form; its
    // texts, arrays and text-keyed dictionaries are taken as text, lists and maps.
    using Value = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, List, Map,
                               platform::Value, Other>;

    AnyCodable();
    AnyCodable(std::nullopt_t);            // NOLINT: implicit by design
    AnyCodable(bool value);                // NOLINT
    AnyCodable(std::int64_t value);        // NOLINT
    AnyCodable(std::uint64_t value);       // NOLINT
    AnyCodable(double value);              // NOLINT
    AnyCodable(float value) = delete;      // single precision has no exact JSON form here
    AnyCodable(std::string value);         // NOLINT
    AnyCodable(std::string_view value);    // NOLINT
    AnyCodable(const char* value);         // NOLINT
    AnyCodable(List value);                // NOLINT
    AnyCodable(Map value);                 // NOLINT
    AnyCodable(const platform::Value& value); // NOLINT

    template <std::signed_integral I>
        requires(!std::same_as<I, std::int64_t> && !std::same_as<I, char>)
    AnyCodable(I value) : AnyCodable(static_cast<std::int64_t>(value)) {} // NOLINT

    template <std::unsigned_integral I>
        requires(!std::same_as<I, std::uint64_t> && !std::same_as<I, bool>)
    AnyCodable(I value) : AnyCodable(static_cast<std::uint64_t>(value)) {} // NOLINT

    template <typename T>
    AnyCodable(const std::optional<T>& value) : AnyCodable() { // NOLINT
        if (value) *this = AnyCodable(*value);
    }

    template <typename T>
        requires(!std::same_as<T, AnyCodable>)
    AnyCodable(const std::vector<T>& values) : AnyCodable(List(values.begin(), values.end())) {} // NOLINT

    template <typename T>
        requires(!std::same_as<T, AnyCodable>)
    AnyCodable(const std::map<std::string, T>& values) : AnyCodable(Map(values.begin(), values.end())) {} // NOLINT

    // A value of any other type: encoded through its JSON coding when it has one, refused by
    // the encoder otherwise.
    template <detail::ForeignValue T>
    explicit AnyCodable(const T& value) : AnyCodable(Value(makeOther(value))) {}

    const Value& value() const { return *value_; }
    // The value of another type this wraps when it is a T, else null; decoded JSON never
    // holds one.
    template <typename T>
    const T* wrapped() const {
        const auto* other = std::get_if<Other>(value_.get());
        return other != nullptr ? other->wrapped<T>() : nullptr;
    }

    // Reads any JSON value.
    static AnyCodable decode(const platform::json::Decoder& decoder);
    // Writes the value; a value without a JSON form fails with an invalid-value EncodingError.
    void encode(platform::json::Encoder& encoder) const;
    static constexpr std::string_view typeName = "AnyCodable";

    // The platform's text of the wrapped value ("1", "1.0", "true", "[1, \"a\"]"); a text is
    // itself, unquoted.
    std::string description() const;

    // Numbers, Booleans, texts, lists and maps compare by value (true never equals 1, 1 never
    // equals 1.0 unless one side is a platform number); anything else compares by its text.
    friend bool operator==(const AnyCodable& a, const AnyCodable& b);

private:
    explicit AnyCodable(Value value);

    template <typename T>
    static Other makeOther(const T& value) {
        Other other{platform::json::typeName<T>(), {}, {}, std::make_shared<const T>(value), &typeid(T)};
        if constexpr (requires { { value.description() } -> std::convertible_to<std::string>; }) {
            other.description = value.description();
        } else {
            other.description = other.typeName;
        }
        if constexpr (detail::HasJsonEncoding<T>) {
            other.encode = [value](platform::json::Encoder& encoder) {
                platform::json::Coding<T>::encode(encoder, value);
            };
        }
        return other;
    }

    std::shared_ptr<const Value> value_;
};

} // namespace ulmark
