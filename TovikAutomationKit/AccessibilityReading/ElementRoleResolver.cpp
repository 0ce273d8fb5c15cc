#include "TovikAutomationKit/AccessibilityReading/ElementRoleResolver.hpp"

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

ElementType ElementRoleResolver::resolveType(ElementType baseType, const ElementRoleInfo& info) {
    if (baseType != ElementType::group)
        return baseType;
    if (info.isEditable)
        return ElementType::textField;
    if (!info.roleDescription)
        return ElementType::group;
    const std::string description = platform::text::lowercased(*info.roleDescription);
    for (const char* phrase : {"text field", "text input", "search field"}) {
        if (description.find(phrase) != std::string::npos)
            return ElementType::textField;
    }
    return ElementType::group;
}

} // namespace tovik::automation
