#pragma once

// The JSON coding of values: the `Coding<T>` trait with the built-in codings, and the
// entry points that turn values into JSON text and back.
//
// A record defines its JSON once, either as members
//
//     void encode(platform::json::Encoder& encoder) const {
//         auto object = encoder.object();
//         object.encode("pid", processIdentifier);
//         object.encodeIfPresent("window_id", windowID);
//     }
//     static Receipt decode(const platform::json::Decoder& decoder) {
//         auto object = decoder.object();
//         Receipt result{object.decode<std::int32_t>("pid"),
//                        object.decodeIfPresent<std::int64_t>("window_id")};
//         if (result.processIdentifier < 1) object.corrupted("pid", "…");
//         return result;
//     }
//
// or as a specialisation of `platform::json::Coding<Receipt>` with the same two functions as
// statics (`encode(Encoder&, const Receipt&)`, `decode(const Decoder&)`).
//
// Built in: bool; every integer width (a number that does not fit fails with "Parsed JSON
// number <n> does not fit in <Type>."); double (non-finite values refuse to encode);
// float (the same, by its own shortest digits);
// std::string; std::optional (null); std::vector (array); std::map<std::string, T> (object);
// Bytes (Base64 text, so a vector of bytes is never a number array); Date (by the coder's
// DateCoding); UUID (text); Point [x, y], Size [width, height], Rect [[x, y], [width, height]];
// PLATFORM_ENUM enumerations by raw value; Value (any JSON, as is).

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Json/EncodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"

namespace platform::json {

namespace detail {
// The last component of the type named in a __PRETTY_FUNCTION__ text ("T = ns::Outer::Name").
std::string unqualifiedTypeName(std::string_view prettyFunction);

template <typename T>
std::string rawTypeName() {
    return unqualifiedTypeName(__PRETTY_FUNCTION__);
}

// The names the platform gives the integer types.
template <std::integral T>
constexpr std::string_view integerTypeName() {
    if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 8) return "Int";
        else if constexpr (sizeof(T) == 4) return "Int32";
        else if constexpr (sizeof(T) == 2) return "Int16";
        else return "Int8";
    } else {
        if constexpr (sizeof(T) == 8) return "UInt64";
        else if constexpr (sizeof(T) == 4) return "UInt32";
        else if constexpr (sizeof(T) == 2) return "UInt16";
        else return "UInt8";
    }
}

[[noreturn]] void numberDoesNotFit(const Decoder& decoder, const Value& number, std::string_view type);
[[noreturn]] void nonFiniteReal(const Encoder& encoder, double value);
// `accepted`: the raw values of every case, which the error carries for its reader.
[[noreturn]] void invalidEnumRaw(const Decoder& decoder, const std::string& type, std::string_view rawType,
                                 const std::string& raw, std::vector<std::string> accepted);

template <typename T>
concept CodingInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                        !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
                        !std::same_as<T, wchar_t>;

template <typename T>
concept MemberCodable = requires(const T& value, Encoder& encoder, const Decoder& decoder) {
    value.encode(encoder);
    { T::decode(decoder) } -> std::same_as<T>;
};
} // namespace detail

template <typename T>
std::string typeName() {
    if constexpr (requires { Coding<T>::typeName; }) {
        return std::string(Coding<T>::typeName);
    } else if constexpr (requires { Coding<T>::describeType(); }) {
        return Coding<T>::describeType();
    } else {
        return detail::rawTypeName<T>();
    }
}

// A record that declares its coding as members.
template <typename T>
    requires detail::MemberCodable<T>
struct Coding<T> {
    static void encode(Encoder& encoder, const T& value) { value.encode(encoder); }
    static T decode(const Decoder& decoder) { return T::decode(decoder); }
    static std::string describeType() {
        if constexpr (requires { T::typeName; }) {
            return std::string(T::typeName);
        } else {
            return detail::rawTypeName<T>();
        }
    }
};

template <>
struct Coding<bool> {
    static constexpr std::string_view typeName = "Bool";
    static void encode(Encoder& encoder, bool value) { encoder.encodeValue(Value(value)); }
    static bool decode(const Decoder& decoder) {
        if (const bool* value = decoder.value().asBool()) return *value;
        decoder.mismatch(typeName);
    }
};

template <detail::CodingInteger T>
struct Coding<T> {
    static constexpr std::string_view typeName = detail::integerTypeName<T>();
    static void encode(Encoder& encoder, T value) {
        if constexpr (std::is_signed_v<T>) {
            encoder.encodeValue(Value(static_cast<std::int64_t>(value)));
        } else {
            encoder.encodeValue(Value(static_cast<std::uint64_t>(value)));
        }
    }
    static T decode(const Decoder& decoder) {
        const Value& value = decoder.value();
        std::optional<T> result;
        if (const std::int64_t* signedValue = value.asInteger()) {
            result = narrow<T>(*signedValue);
        } else if (const std::uint64_t* unsignedValue = value.asUnsignedInteger()) {
            result = narrow<T>(*unsignedValue);
        } else if (const double* real = value.asReal()) {
            result = exactInteger<T>(*real);
        } else {
            decoder.mismatch(typeName);
        }
        if (!result) detail::numberDoesNotFit(decoder, value, typeName);
        return *result;
    }
};

template <>
struct Coding<double> {
    static constexpr std::string_view typeName = "Double";
    static void encode(Encoder& encoder, double value);
    static double decode(const Decoder& decoder);
};

// Single precision, written as the double whose shortest text is the float's own shortest text
// (0.87, not 0.8700000047683716); a number beyond the float range does not fit.
template <>
struct Coding<float> {
    static constexpr std::string_view typeName = "Float";
    static void encode(Encoder& encoder, float value);
    static float decode(const Decoder& decoder);
};

template <>
struct Coding<std::string> {
    static constexpr std::string_view typeName = "String";
    static void encode(Encoder& encoder, const std::string& value) { encoder.encodeValue(Value(value)); }
    static std::string decode(const Decoder& decoder) {
        if (const std::string* value = decoder.value().asString()) return *value;
        decoder.mismatch(typeName);
    }
};

// Text written from literals and views; these are only ever encoded (a decoded view would
// outlive the tree it points into).
template <std::size_t N>
struct Coding<char[N]> {
    static constexpr std::string_view typeName = "String";
    static void encode(Encoder& encoder, const char (&value)[N]) { encoder.encodeValue(Value(std::string(value))); }
};

template <>
struct Coding<const char*> {
    static constexpr std::string_view typeName = "String";
    static void encode(Encoder& encoder, const char* value) { encoder.encodeValue(Value(std::string(value))); }
};

template <>
struct Coding<std::string_view> {
    static constexpr std::string_view typeName = "String";
    static void encode(Encoder& encoder, std::string_view value) { encoder.encodeValue(Value(std::string(value))); }
};

// Any JSON value, kept as it is.
template <>
struct Coding<Value> {
    static constexpr std::string_view typeName = "JSONValue";
    static void encode(Encoder& encoder, const Value& value) { encoder.encodeValue(value); }
    static Value decode(const Decoder& decoder) { return decoder.value(); }
};

// Absent is JSON null here; record members use encodeIfPresent to leave the key out instead.
template <typename T>
struct Coding<std::optional<T>> {
    static std::string describeType() { return "Optional<" + json::typeName<T>() + ">"; }
    static void encode(Encoder& encoder, const std::optional<T>& value) {
        if (value) {
            Coding<T>::encode(encoder, *value);
        } else {
            encoder.encodeNull();
        }
    }
    static std::optional<T> decode(const Decoder& decoder) {
        if (decoder.decodeNil()) return std::nullopt;
        return Coding<T>::decode(decoder);
    }
};

template <typename T>
struct Coding<std::vector<T>> {
    static std::string describeType() { return "Array<" + json::typeName<T>() + ">"; }
    static void encode(Encoder& encoder, const std::vector<T>& values) {
        ArrayWriter array = encoder.array();
        for (const T& element : values) array.encode(element);
    }
    static std::vector<T> decode(const Decoder& decoder) {
        ArrayReader array = decoder.array();
        std::vector<T> result;
        result.reserve(static_cast<std::size_t>(array.count()));
        while (!array.isAtEnd()) result.push_back(array.decode<T>());
        return result;
    }
};

template <typename T>
struct Coding<std::map<std::string, T>> {
    static std::string describeType() { return "Dictionary<String, " + json::typeName<T>() + ">"; }
    static void encode(Encoder& encoder, const std::map<std::string, T>& values) {
        ObjectWriter object = encoder.object();
        for (const auto& [key, element] : values) object.encode(key, element);
    }
    static std::map<std::string, T> decode(const Decoder& decoder) {
        ObjectReader object = decoder.object();
        std::map<std::string, T> result;
        for (std::string& key : object.allKeys()) {
            T element = object.decode<T>(key);
            result.insert_or_assign(std::move(key), std::move(element));
        }
        return result;
    }
};

// Raw bytes as standard Base64 text; text that is not strict Base64 fails with dataCorrupted
// "Encountered Data is not valid Base64.".
template <>
struct Coding<Bytes> {
    static constexpr std::string_view typeName = "Data";
    static void encode(Encoder& encoder, const Bytes& value);
    static Bytes decode(const Decoder& decoder);
};

// By the coder's DateCoding. An ISO-8601 text that does not parse fails with dataCorrupted
// "Expected date string to be ISO8601-formatted." (the fraction-reading form with its own text).
template <>
struct Coding<Date> {
    static constexpr std::string_view typeName = "Date";
    static void encode(Encoder& encoder, const Date& value);
    static Date decode(const Decoder& decoder);
};

// The upper-case 8-4-4-4-12 text; reading accepts either case and fails otherwise with
// dataCorrupted "Attempted to decode UUID from invalid UUID string.".
template <>
struct Coding<UUID> {
    static constexpr std::string_view typeName = "UUID";
    static void encode(Encoder& encoder, const UUID& value);
    static UUID decode(const Decoder& decoder);
};

// [x, y]
template <>
struct Coding<Point> {
    static constexpr std::string_view typeName = "CGPoint";
    static void encode(Encoder& encoder, const Point& value);
    static Point decode(const Decoder& decoder);
};

// [width, height]
template <>
struct Coding<Size> {
    static constexpr std::string_view typeName = "CGSize";
    static void encode(Encoder& encoder, const Size& value);
    static Size decode(const Decoder& decoder);
};

// [[x, y], [width, height]], the rectangle as given (not standardised). The null rectangle's
// infinite origin cannot be written and fails like any non-finite real.
template <>
struct Coding<Rect> {
    static constexpr std::string_view typeName = "CGRect";
    static void encode(Encoder& encoder, const Rect& value);
    static Rect decode(const Decoder& decoder);
};

// A PLATFORM_ENUM enumeration as its raw value. A raw value that names no case fails with
// dataCorrupted "Cannot initialize <Type> from invalid String value <raw>" (or "Int value"), whose
// accepted values are the raw values of every case.
template <TabledEnum E>
struct Coding<E> {
    static std::string describeType() { return detail::rawTypeName<E>(); }
    static std::vector<std::string> acceptedValues() {
        std::vector<std::string> values;
        for (const E value : allCases<E>()) {
            if constexpr (std::is_same_v<EnumRaw<E>, std::string_view>) {
                values.emplace_back(rawValue(value));
            } else {
                values.push_back(std::to_string(rawValue(value)));
            }
        }
        return values;
    }
    static void encode(Encoder& encoder, E value) {
        if constexpr (std::is_same_v<EnumRaw<E>, std::string_view>) {
            encoder.encodeValue(Value(std::string(rawValue(value))));
        } else {
            encoder.encodeValue(Value(rawValue(value)));
        }
    }
    static E decode(const Decoder& decoder) {
        if constexpr (std::is_same_v<EnumRaw<E>, std::string_view>) {
            const std::string raw = Coding<std::string>::decode(decoder);
            if (std::optional<E> value = fromRawValue<E>(std::string_view(raw))) return *value;
            detail::invalidEnumRaw(decoder, describeType(), "String", raw, acceptedValues());
        } else {
            const std::int64_t raw = Coding<std::int64_t>::decode(decoder);
            if (std::optional<E> value = fromRawValue<E>(raw)) return *value;
            detail::invalidEnumRaw(decoder, describeType(), "Int", std::to_string(raw), acceptedValues());
        }
    }
};

// Entry points. Every caller names the preset it writes or reads with.

template <typename T>
Value toValue(const T& value, CoderOptions options) {
    Encoder encoder(options);
    Coding<T>::encode(encoder, value);
    return std::move(encoder).take();
}

template <typename T>
std::string encode(const T& value, CoderOptions options) {
    return write(toValue(value, options), options);
}

template <typename T>
T fromValue(const Value& value, CoderOptions options) {
    return Coding<T>::decode(Decoder(value, options));
}

// Parses `text` and decodes a T from it; fails with DecodingError only.
template <typename T>
T decode(std::string_view text, CoderOptions options) {
    const Value value = parse(text);
    return fromValue<T>(value, options);
}

template <typename T>
T decode(const Bytes& bytes, CoderOptions options) {
    return decode<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
}

} // namespace platform::json
