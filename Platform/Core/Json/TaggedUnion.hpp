#pragma once

// Enumerations with payloads travel as an object with one member named after the case, whose
// value is an object holding the payload under "_0" (labelled payloads under their labels):
// {"click":{"_0":{…}}}; a case without payload, or with an absent optional payload, is the
// case name with an empty object: {"listApplications":{}}.

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"

namespace platform::json {

// The key of an unlabelled payload.
inline constexpr std::string_view kPayloadKey = "_0";

// {"<caseName>":{}}
void encodeCase(Encoder& encoder, std::string_view caseName);

// {"<caseName>":{"_0":<payload>}}
template <typename T>
void encodeCase(Encoder& encoder, std::string_view caseName, const T& payload) {
    encoder.object().nestedObject(caseName, [&](ObjectWriter& inner) { inner.encode(kPayloadKey, payload); });
}

// {"<caseName>":{"_0":<payload>}} when present, {"<caseName>":{}} when absent.
template <typename T>
void encodeCase(Encoder& encoder, std::string_view caseName, const std::optional<T>& payload) {
    encoder.object().nestedObject(caseName, [&](ObjectWriter& inner) { inner.encodeIfPresent(kPayloadKey, payload); });
}

// Reads a tagged union. Of the object's members, only those whose name is exactly one of the
// case names count; others are ignored unread. When the count is not exactly one it fails with
// typeMismatch naming the union's type, at the object's path, "Invalid number of keys found,
// expected one.". The case's value must be an object (typeMismatch at that member otherwise),
// also for cases without payload.
class CaseReader {
public:
    CaseReader(const Decoder& decoder, std::span<const std::string_view> caseNames, std::string_view unionTypeName);
    CaseReader(const Decoder& decoder, std::initializer_list<std::string_view> caseNames,
               std::string_view unionTypeName)
        : CaseReader(decoder, std::span<const std::string_view>(caseNames.begin(), caseNames.size()),
                     unionTypeName) {}

    // The case named by the one counted member.
    const std::string& caseName() const { return caseName_; }
    // The case's own object (labelled payloads are read from it).
    const ObjectReader& inner() const { return inner_; }

    // The unlabelled payload: "_0" missing fails with keyNotFound, null with valueNotFound.
    template <typename T>
    T payload() const {
        return inner_.decode<T>(kPayloadKey);
    }
    // An optional unlabelled payload: "_0" missing or null is absent.
    template <typename T>
    std::optional<T> optionalPayload() const {
        return inner_.decodeIfPresent<T>(kPayloadKey);
    }

private:
    static ObjectReader open(const Decoder& decoder, std::span<const std::string_view> caseNames,
                             std::string_view unionTypeName, std::string& caseName);
    std::string caseName_;
    ObjectReader inner_;
};

// A payload-free enumeration coded as a tagged union, {"<case>":{}}, for the enumerations the
// platform codes that way because they have no raw values. Declared as a PLATFORM_ENUM whose raw
// values are the case names, it takes this coding in place of the raw-value one:
//
//     template <>
//     struct platform::json::Coding<Scale> : platform::json::CaseNamedEnumCoding<Scale> {};
//
// Decoding reads it with CaseReader (so its key count and object rules apply).
template <TabledEnum E>
    requires std::is_same_v<EnumRaw<E>, std::string_view>
struct CaseNamedEnumCoding {
    static std::string describeType() { return detail::rawTypeName<E>(); }
    static void encode(Encoder& encoder, E value) { encodeCase(encoder, rawValue(value)); }
    static E decode(const Decoder& decoder) {
        static constexpr auto names = [] {
            std::array<std::string_view, enumCaseCount<E>()> result{};
            for (std::size_t i = 0; i < result.size(); ++i) result[i] = rawValue(allCases<E>()[i]);
            return result;
        }();
        const CaseReader reader(decoder, std::span<const std::string_view>(names), describeType());
        return *fromRawValue<E>(std::string_view(reader.caseName()));
    }
};

} // namespace platform::json
