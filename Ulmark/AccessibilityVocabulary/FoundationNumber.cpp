#include "Ulmark/AccessibilityVocabulary/FoundationNumber.hpp"

#include "Platform/Core/Precondition.hpp"

namespace ulmark {

namespace {

FoundationNumber classify(const platform::Value& number) {
    PLATFORM_PRECONDITION(FoundationNumber::isNumberObject(number), "a FoundationNumber is made from a platform number object");
    if (const std::optional<bool> boolean = number.boolValue()) return FoundationNumber::boolean(*boolean);
    // The platform's exact conversions refuse fractions, NaN, infinities and anything out of
    // range (2^63 is not a signed 64-bit integer), so those fall through to the real kind.
    if (const std::optional<std::int64_t> integer = number.int64Value()) return FoundationNumber::signedInteger(*integer);
    if (const std::optional<std::uint64_t> integer = number.uint64Value()) {
        return FoundationNumber::unsignedInteger(*integer);
    }
    return FoundationNumber::real(number.doubleValue().value_or(0));
}

} // namespace

FoundationNumber::FoundationNumber(const platform::Value& number) : FoundationNumber(classify(number)) {}

bool FoundationNumber::isNumberObject(const platform::Value& value) {
    return value.kind() == platform::Value::Kind::number || value.kind() == platform::Value::Kind::boolean;
}

void FoundationNumber::encode(platform::json::Encoder& encoder) const {
    visit(platform::Overloaded{
        [&](const Boolean& number) { encoder.encode(number.value); },
        [&](const SignedInteger& number) { encoder.encode(number.value); },
        [&](const UnsignedInteger& number) { encoder.encode(number.value); },
        [&](const Real& number) { encoder.encode(number.value); },
    });
}

} // namespace ulmark
