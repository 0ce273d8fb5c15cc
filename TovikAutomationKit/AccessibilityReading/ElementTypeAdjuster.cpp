#include "TovikAutomationKit/AccessibilityReading/ElementTypeAdjuster.hpp"

#include <string_view>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementRoleResolver.hpp"

namespace tovik::automation {

namespace {

bool hasPlaceholder(const ElementTypeAdjustmentInput& input) { return input.placeholder && !input.placeholder->empty(); }

ElementType refined(ElementType baseType, const ElementTypeAdjustmentInput& input) {
    return ElementRoleResolver::resolveType(baseType, ElementRoleInfo{input.role, input.roleDescription, input.isEditable});
}

} // namespace

bool ElementTypeAdjuster::hasTextFieldHint(const ElementTypeAdjustmentInput& input) {
    if (hasPlaceholder(input))
        return true;
    const std::optional<std::string>& text = input.title ? input.title : input.label;
    if (!text)
        return false;
    const std::string lowered = platform::text::lowercased(*text);
    for (const std::string_view word : {"email", "password", "username", "phone", "code"}) {
        if (lowered.find(word) != std::string::npos)
            return true;
    }
    return false;
}

bool ElementTypeAdjuster::canRecoverTextField(ElementType baseType, const ElementTypeAdjustmentInput& input) {
    if (baseType == ElementType::group)
        return true;
    if (baseType != ElementType::other)
        return false;
    return platform::text::lowercased(input.role) == "axstatictext" && hasPlaceholder(input);
}

ElementType ElementTypeAdjuster::resolve(ElementType baseType, const ElementTypeAdjustmentInput& input,
                                         bool hasTextFieldDescendant) {
    const ElementType type = refined(baseType, input);
    if (!canRecoverTextField(type, input))
        return type;
    return hasTextFieldHint(input) || hasTextFieldDescendant ? ElementType::textField : type;
}

bool ElementTypeAdjuster::shouldScanForTextFieldDescendant(ElementType baseType, const ElementTypeAdjustmentInput& input) {
    return refined(baseType, input) == ElementType::group && !hasTextFieldHint(input);
}

std::optional<std::string> ElementTypeAdjuster::resolveIdentifier(const std::optional<std::string>& identifier,
                                                                  ElementType baseType, ElementType resolvedType) {
    if (baseType == ElementType::textField || resolvedType != ElementType::textField || !identifier)
        return identifier;
    constexpr std::string_view prefix = "group-";
    if (identifier->size() > prefix.size() && identifier->starts_with(prefix))
        return identifier->substr(prefix.size());
    return identifier;
}

} // namespace tovik::automation
