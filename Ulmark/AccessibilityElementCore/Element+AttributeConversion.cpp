#include "Ulmark/AccessibilityElementCore/Element.hpp"

#include "Platform/Core/Checked.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark::detail {

std::optional<std::int64_t> exactInt(const platform::Value& number) {
    if (auto flag = number.boolValue())
        return *flag ? 1 : 0;
    if (number.kind() != platform::Value::Kind::number)
        return std::nullopt;
    return number.int64Value();
}

std::optional<double> exactDouble(const platform::Value& number) {
    if (auto flag = number.boolValue())
        return *flag ? 1.0 : 0.0;
    if (number.kind() != platform::Value::Kind::number)
        return std::nullopt;
    if (number.isRealNumber())
        return number.doubleValue();
    // An integer only when the real holds it exactly: 2^63 - 1 is not a double.
    const double real = *number.doubleValue();
    if (auto i = number.int64Value()) {
        if (platform::exactInteger<std::int64_t>(real) == *i)
            return real;
        return std::nullopt;
    }
    if (auto u = number.uint64Value()) {
        if (platform::exactInteger<std::uint64_t>(real) == *u)
            return real;
    }
    return std::nullopt;
}

std::optional<bool> exactBool(const platform::Value& number) {
    if (auto flag = number.boolValue())
        return flag;
    if (number.kind() != platform::Value::Kind::number)
        return std::nullopt;
    const auto value = number.int64Value();
    if (value == 0)
        return false;
    if (value == 1)
        return true;
    return std::nullopt;
}

void logConversion(std::string message) {
    axLogEntry(AXLogEntry(AXLogLevel::debug, std::move(message), __FILE__,
                                            "convertCFTypeToNativeType(_:attribute:)", __LINE__));
}

} // namespace ulmark::detail
