#include "TovikAutomationKit/AccessibilityReading/ElementValueMutationSemantics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"

namespace tovik::automation {

namespace {

using Readback = ElementValueReadback;
using Value = UIElementValue;

// The number of decimal digits of the largest signed 64-bit integer.
constexpr std::int64_t kDigitLimit = 19;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), isDigit); }

// An optional sign followed by at least one digit.
bool isSignedDigits(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    return !text.empty() && allDigits(text);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (separators.find(text[i]) != std::string_view::npos) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The integer a text in fixed-point or exponent notation stands for exactly ("1e3", "2.000",
// "1.50e1"), or nothing when it has a nonzero fraction or leaves the signed 64-bit range.
std::optional<std::int64_t> exactDecimalInteger(std::string_view text) {
    const auto parts = split(text, "eE");
    if (parts.size() > 2) return std::nullopt;
    std::string_view mantissa = parts[0];
    const std::string_view exponentText = parts.size() == 2 ? parts[1] : std::string_view("0");

    const bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (!mantissa.empty() && (mantissa.front() == '-' || mantissa.front() == '+')) mantissa.remove_prefix(1);
    if (!isSignedDigits(exponentText)) return std::nullopt;

    const auto mantissaParts = split(mantissa, ".");
    if (mantissaParts.size() > 2) return std::nullopt;
    std::string digits(mantissaParts[0]);
    std::int64_t fractionLength = 0;
    if (mantissaParts.size() == 2) {
        digits += mantissaParts[1];
        fractionLength = static_cast<std::int64_t>(mantissaParts[1].size());
    }
    if (digits.empty() || !allDigits(digits)) return std::nullopt;

    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty()) return 0;

    const auto exponent = ulmark::parseWholeInteger(std::string(exponentText));
    if (!exponent) return std::nullopt;
    const auto shift = platform::checkedSubtract(*exponent, fractionLength);
    if (!shift) return std::nullopt;
    const auto digitCount = static_cast<std::int64_t>(digits.size());

    // Compared as they stand: negating the shift or adding it to the digit count overflows when
    // the exponent sits at either end of the 64-bit range.
    if (*shift < 0) {
        if (*shift < -digitCount) return std::nullopt;
        const auto dropped = static_cast<std::size_t>(-*shift);
        if (digits.find_first_not_of('0', digits.size() - dropped) != std::string::npos) return std::nullopt;
        digits.erase(digits.size() - dropped);
    } else {
        if (*shift > kDigitLimit - digitCount) return std::nullopt;
        digits.append(static_cast<std::size_t>(*shift), '0');
    }
    if (static_cast<std::int64_t>(digits.size()) > kDigitLimit) return std::nullopt;
    return ulmark::parseWholeInteger((negative ? "-" : "") + digits);
}

std::int64_t integerValue(const Value& value) {
    const auto failure = [] { return ActionInputError::failed("Expected an integer value"); };
    return value.visit(platform::Overloaded{
        [](const Value::Bool& c) -> std::int64_t { return c.value ? 1 : 0; },
        [](const Value::Int& c) { return c.value; },
        [&](const Value::Double& c) {
            if (const auto whole = platform::exactInteger<std::int64_t>(c.value)) return *whole;
            throw failure();
        },
        [&](const Value::String& c) {
            const std::string text = platform::text::trimmingWhitespacesAndNewlines(c.value);
            if (const auto plain = ulmark::parseWholeInteger(text)) return *plain;
            if (const auto exact = exactDecimalInteger(text)) return *exact;
            throw failure();
        },
    });
}

// Sign, digits with an optional point, optional exponent: the only texts read as numbers, so the
// reader's hexadecimal, infinity and NaN forms never get through.
bool isDecimalNumberText(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    const std::size_t exponentMark = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, exponentMark);
    if (exponentMark != std::string_view::npos && !isSignedDigits(text.substr(exponentMark + 1))) return false;
    const auto pieces = split(mantissa, ".");
    return pieces.size() <= 2 && std::all_of(pieces.begin(), pieces.end(), allDigits) &&
           std::any_of(pieces.begin(), pieces.end(), [](std::string_view piece) { return !piece.empty(); });
}

double doubleValue(const Value& value) {
    const auto failure = [] { return ActionInputError::failed("Expected a finite numeric value"); };
    const double result = value.visit(platform::Overloaded{
        [](const Value::Bool& c) { return c.value ? 1.0 : 0.0; },
        [](const Value::Int& c) { return static_cast<double>(c.value); },
        [](const Value::Double& c) { return c.value; },
        [&](const Value::String& c) {
            const std::string text = platform::text::trimmingWhitespacesAndNewlines(c.value);
            if (!isDecimalNumberText(text)) throw failure();
            if (const auto parsed = ulmark::parseWholeDouble(text)) return *parsed;
            throw failure();
        },
    });
    if (!std::isfinite(result)) throw failure();
    return result;
}

} // namespace

bool ElementValueMutationSemantics::booleanValue(const UIElementValue& value, const std::optional<std::string>& role) {
    const auto failure = [&] {
        return ActionInputError::failed(role ? "Expected a boolean value for " + *role : "Expected a boolean value");
    };
    return value.visit(platform::Overloaded{
        [](const Value::Bool& c) { return c.value; },
        [&](const Value::Int& c) {
            if (c.value == 1 || c.value == 0) return c.value == 1;
            throw failure();
        },
        [&](const Value::Double& c) {
            if (c.value == 1 || c.value == 0) return c.value == 1;
            throw failure();
        },
        [&](const Value::String& c) {
            const std::string word = platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(c.value));
            if (word == "true" || word == "1" || word == "yes" || word == "on") return true;
            if (word == "false" || word == "0" || word == "no" || word == "off") return false;
            throw failure();
        },
    });
}

UIElementValue ElementValueMutationSemantics::coerce(const UIElementValue& value, ElementValueKind kind,
                                                     const std::optional<std::string>& role) {
    switch (kind) {
    case ElementValueKind::bool_: return Value::bool_(booleanValue(value, role));
    case ElementValueKind::int_: return Value::int_(integerValue(value));
    case ElementValueKind::double_: return Value::double_(doubleValue(value));
    // A double keeps its round-trip text here (3.0 stays "3.0").
    case ElementValueKind::string: return Value::string(value.displayString());
    }
    return value;
}

bool ElementValueMutationSemantics::matches(const std::optional<ElementValueReadback>& readback,
                                            const UIElementValue& expected) {
    if (!readback) return false;
    // The read-back as a number, for the comparisons that admit one; texts never do.
    const auto numeric = readback->visit(platform::Overloaded{
        [](const Readback::Bool& c) -> std::optional<double> { return c.value ? 1.0 : 0.0; },
        [](const Readback::Int& c) -> std::optional<double> { return static_cast<double>(c.value); },
        [](const Readback::Double& c) -> std::optional<double> { return c.value; },
        [](const Readback::String&) -> std::optional<double> { return std::nullopt; },
    });
    return expected.visit(platform::Overloaded{
        [&](const Value::Bool& c) {
            if (const auto* r = readback->as<Readback::Bool>()) return r->value == c.value;
            return numeric && *numeric == (c.value ? 1.0 : 0.0);
        },
        [&](const Value::Int& c) {
            if (const auto* r = readback->as<Readback::Bool>()) return (r->value ? 1 : 0) == c.value;
            if (const auto* n = readback->as<Readback::Int>()) return n->value == c.value;
            return false;
        },
        [&](const Value::Double& c) {
            // An infinite expectation is never proven: its distance to any finite value would
            // pass the relative bound.
            if (!numeric || !std::isfinite(*numeric) || !std::isfinite(c.value)) return false;
            return std::fabs(*numeric - c.value) <= std::max(std::fabs(c.value) * 1e-9, 1e-9);
        },
        [&](const Value::String& c) {
            const auto* s = readback->as<Readback::String>();
            return s != nullptr && s->value == c.value;
        },
    });
}

} // namespace tovik::automation
