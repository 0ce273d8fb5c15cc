#include "TovikAutomationKit/AccessibilityReading/AXAttributeReadCompletenessPolicy.hpp"

#include <algorithm>

#include "Platform/Desktop/AXError.hpp"

namespace tovik::automation::AXAttributeReadCompletenessPolicy {

namespace code = platform::ax::error;

const std::set<std::string>& nodeIdentityAttributeNames() {
    static const std::set<std::string> names = {"AXRole", "AXPosition", "AXSize"};
    return names;
}

bool isAbsence(std::int32_t error) {
    return error == code::attributeUnsupported || error == code::notImplemented || error == code::noValue ||
           error == code::parameterizedAttributeUnsupported;
}

bool isIncomplete(std::int32_t error) {
    return error != code::success && !isAbsence(error);
}

std::optional<std::int32_t> embeddedError(const std::optional<platform::Value>& value) {
    if (!value)
        return std::nullopt;
    const platform::ValueBox* box = value->boxValue();
    if (box == nullptr || box->type() != platform::BoxType::axError)
        return std::nullopt;
    return box->errorValue().value_or(code::failure);
}

bool hasIncompleteErrorValue(const std::vector<platform::Value>& values) {
    return std::any_of(values.begin(), values.end(), [](const platform::Value& value) {
        const auto error = embeddedError(value);
        return error && isIncomplete(*error);
    });
}

bool attributeErrorInvalidatesNode(std::int32_t error, const std::string& attribute) {
    if (error == code::success || isAbsence(error))
        return false;
    if (error == code::failure)
        return nodeIdentityAttributeNames().contains(attribute);
    return true;
}

bool hasNodeInvalidatingErrorValue(const std::vector<std::string>& names, const std::vector<platform::Value>& values) {
    const std::size_t count = std::min(names.size(), values.size());
    for (std::size_t index = 0; index < count; ++index) {
        const auto error = embeddedError(values[index]);
        if (error && attributeErrorInvalidatesNode(*error, names[index]))
            return true;
    }
    return false;
}

} // namespace tovik::automation::AXAttributeReadCompletenessPolicy
