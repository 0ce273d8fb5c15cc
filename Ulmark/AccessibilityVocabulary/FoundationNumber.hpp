#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/Value.hpp"

namespace ulmark {

// A platform number object kept as exactly one kind, so that writing it to JSON keeps whether
// it was a Boolean, an integer or a real number.
class FoundationNumber {
public:
    struct Boolean {
        bool value;
        bool operator==(const Boolean&) const = default;
    };
    struct SignedInteger {
        std::int64_t value;
        bool operator==(const SignedInteger&) const = default;
    };
    struct UnsignedInteger {
        std::uint64_t value;
        bool operator==(const UnsignedInteger&) const = default;
    };
    struct Real {
        double value;
        bool operator==(const Real&) const = default;
    };

    static FoundationNumber boolean(bool value) { return FoundationNumber(Boolean{value}); }
    static FoundationNumber signedInteger(std::int64_t value) { return FoundationNumber(SignedInteger{value}); }
    static FoundationNumber unsignedInteger(std::uint64_t value) { return FoundationNumber(UnsignedInteger{value}); }
    static FoundationNumber real(double value) { return FoundationNumber(Real{value}); }

    // Classifies a platform number or boolean object: a boolean object as a Boolean, then a
    // number that is exactly a signed 64-bit integer (a whole real included), then one that is
    // exactly an unsigned 64-bit integer, otherwise its real value. Passing any other kind of
    // value is a broken invariant.
    explicit FoundationNumber(const platform::Value& number);

    // Nothing unless `boxed` is a platform number or boolean object; a native number or a text
    // is not one.
    template <typename T>
    [[nodiscard]] static std::optional<FoundationNumber> make(const T& boxed) {
        if constexpr (std::is_same_v<T, platform::Value>) {
            if (isNumberObject(boxed)) return FoundationNumber(boxed);
        }
        return std::nullopt;
    }

    static bool isNumberObject(const platform::Value& value);

    // One JSON value of the number's kind.
    void encode(platform::json::Encoder& encoder) const;

    PLATFORM_PAYLOAD_ACCESSORS(FoundationNumber, Boolean, SignedInteger, UnsignedInteger, Real)
};

} // namespace ulmark

// Written only: nothing reads a platform number back from JSON.
template <>
struct platform::json::Coding<ulmark::FoundationNumber> {
    static constexpr std::string_view typeName = "FoundationNumber";
    static void encode(Encoder& encoder, const ulmark::FoundationNumber& number) { number.encode(encoder); }
};
