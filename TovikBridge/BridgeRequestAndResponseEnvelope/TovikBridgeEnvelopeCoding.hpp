#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "Platform/Core/Box.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/TaggedUnion.hpp"

// The building blocks the request and response enumerations share. Each enumeration is one
// case table (a list of rows `X(case, CaseStruct, "key", kind, Payload, …)`); everything about a
// case (its struct, factory, coding key, order, payload and coding) is generated from its row, so
// no case can be left out of any of them. The kind of a row says how the payload is held:
// `none` (no payload), `value`, `optional` (absent written as an empty case object) or `boxed`
// (a wrapper holding a further complete request or response on the heap).

#define TOVIK_BRIDGE_CASE_STRUCT_none(Name, Payload)                                                         \
    struct Name {};
#define TOVIK_BRIDGE_CASE_STRUCT_value(Name, Payload)                                                        \
    struct Name {                                                                                            \
        Payload value;                                                                                       \
    };
#define TOVIK_BRIDGE_CASE_STRUCT_optional(Name, Payload)                                                     \
    struct Name {                                                                                            \
        std::optional<Payload> value;                                                                        \
    };
#define TOVIK_BRIDGE_CASE_STRUCT_boxed(Name, Payload)                                                        \
    struct Name {                                                                                            \
        platform::Box<Payload> value;                                                                        \
    };

// Factories of the cases; a boxed payload is complete only in the source file, so its factory
// is defined there (TOVIK_BRIDGE_CASE_FACTORY_DEFINITION).
#define TOVIK_BRIDGE_CASE_FACTORY_none(Self, name, Name, Payload)                                            \
    static Self name() {                                                                                     \
        return Self(Name{});                                                                                 \
    }
#define TOVIK_BRIDGE_CASE_FACTORY_value(Self, name, Name, Payload)                                           \
    static Self name(Payload payload) {                                                                      \
        return Self(Name{std::move(payload)});                                                               \
    }
#define TOVIK_BRIDGE_CASE_FACTORY_optional(Self, name, Name, Payload)                                        \
    static Self name(std::optional<Payload> payload = std::nullopt) {                                        \
        return Self(Name{std::move(payload)});                                                               \
    }
#define TOVIK_BRIDGE_CASE_FACTORY_boxed(Self, name, Name, Payload) static Self name(Payload payload);

#define TOVIK_BRIDGE_CASE_FACTORY_DEFINITION_none(Self, name, Name, Payload)
#define TOVIK_BRIDGE_CASE_FACTORY_DEFINITION_value(Self, name, Name, Payload)
#define TOVIK_BRIDGE_CASE_FACTORY_DEFINITION_optional(Self, name, Name, Payload)
#define TOVIK_BRIDGE_CASE_FACTORY_DEFINITION_boxed(Self, name, Name, Payload)                                \
    Self Self::name(Payload payload) {                                                                       \
        return Self(Name{platform::Box<Payload>(std::move(payload))});                                       \
    }

// Reads the case's payload from a CaseReader positioned on the case's own object.
#define TOVIK_BRIDGE_CASE_DECODE_none(Name, Payload, reader)                                                 \
    Name {}
#define TOVIK_BRIDGE_CASE_DECODE_value(Name, Payload, reader)                                                \
    Name {                                                                                                   \
        (reader).payload<Payload>()                                                                          \
    }
#define TOVIK_BRIDGE_CASE_DECODE_optional(Name, Payload, reader)                                             \
    Name {                                                                                                   \
        (reader).optionalPayload<Payload>()                                                                  \
    }
#define TOVIK_BRIDGE_CASE_DECODE_boxed(Name, Payload, reader)                                                \
    Name {                                                                                                   \
        platform::Box<Payload>((reader).payload<Payload>())                                                  \
    }

// Pieces of the per-case lists: the coding key enumeration and the variant's alternatives (the
// alternatives are written with a leading comma, which TOVIK_BRIDGE_DROP_FIRST removes again).
#define TOVIK_BRIDGE_CASE_KEY_NAME(name, Name, key, ...) name,
#define TOVIK_BRIDGE_CASE_KEY_ENTRY(name, Name, key, ...) ::platform::detail::enumEntry(Self_::name, key),
#define TOVIK_BRIDGE_CASE_ALTERNATIVE(name, Name, ...) , Name
#define TOVIK_BRIDGE_DROP_FIRST_(first, ...) __VA_ARGS__
#define TOVIK_BRIDGE_DROP_FIRST(...) TOVIK_BRIDGE_DROP_FIRST_(__VA_ARGS__)

// The coding keys of a case table, in its order: a string enumeration whose raw values are the
// member names on the wire (`rawValue` is the key's text; `fromRawValue` the key with exactly
// that text, or none). Keys have no integer form.
#define TOVIK_BRIDGE_CODING_KEYS(TABLE)                                                                      \
    enum class CodingKeys { TABLE(TOVIK_BRIDGE_CASE_KEY_NAME) };                                             \
    [[maybe_unused]] friend constexpr auto enumTable(CodingKeys) {                                           \
        using Self_ = CodingKeys;                                                                            \
        return std::array{TABLE(TOVIK_BRIDGE_CASE_KEY_ENTRY)};                                               \
    }

namespace tovik::bridge::TovikBridgeEnvelopeCoding {

// Every case name of a coding key enumeration, in order, for the CaseReader.
template <platform::TabledEnum Keys>
constexpr std::array<std::string_view, platform::enumCaseCount<Keys>()> caseNames() {
    std::array<std::string_view, platform::enumCaseCount<Keys>()> names{};
    for (std::size_t index = 0; index < names.size(); ++index)
        names[index] = platform::rawValue(platform::allCases<Keys>()[index]);
    return names;
}

template <typename T> struct IsBox : std::false_type {};
template <typename T> struct IsBox<platform::Box<T>> : std::true_type {};

// Writes one case: {"key":{}} without payload, {"key":{"_0":…}} with one (an absent optional
// payload leaves "_0" out).
template <typename Case>
void encodeCase(platform::json::Encoder& encoder, std::string_view key, const Case& value) {
    if constexpr (requires { value.value; }) {
        if constexpr (IsBox<std::remove_cvref_t<decltype(value.value)>>::value) {
            platform::json::encodeCase(encoder, key, *value.value);
        } else {
            platform::json::encodeCase(encoder, key, value.value);
        }
    } else {
        platform::json::encodeCase(encoder, key);
    }
}

// The member name a case coding box reads: its one member of any name, when it has exactly one.
const std::string* singleMemberName(const platform::json::Decoder& decoder);

// A request or response nested in one of the four box fields. Beside the plain one-key document
// the box also accepts the two wrapper cases under their snake-case aliases; a single member
// whose value is not an object fails at once, whatever its name.
template <typename Envelope, typename Attested, typename Projected>
Envelope decodeBoxed(const platform::json::Decoder& decoder) {
    if (const std::string* name = singleMemberName(decoder)) {
        const platform::json::ObjectReader inner = decoder.object().nestedObject(*name);
        if (*name == "attestedOperation" || *name == "attested_operation")
            return Envelope::attestedOperation(inner.decode<Attested>(platform::json::kPayloadKey));
        if (*name == "projectedAction" || *name == "projected_action")
            return Envelope::projectedAction(inner.decode<Projected>(platform::json::kPayloadKey));
    }
    return Envelope::decode(decoder);
}

} // namespace tovik::bridge::TovikBridgeEnvelopeCoding
