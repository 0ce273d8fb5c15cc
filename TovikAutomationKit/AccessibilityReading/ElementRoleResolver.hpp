#pragma once

#include <optional>
#include <string>

#include "TovikFoundation/SharedVocabulary/ElementType.hpp"

namespace tovik::automation {

struct ElementRoleInfo {
    std::string role;
    std::optional<std::string> roleDescription;
    bool isEditable = false;
    friend bool operator==(const ElementRoleInfo&, const ElementRoleInfo&) = default;
};

// Refines a generic group into a text field when it is editable or describes itself as one.
class ElementRoleResolver {
public:
    ElementRoleResolver() = delete;
    static ElementType resolveType(ElementType baseType, const ElementRoleInfo& info);
};

} // namespace tovik::automation
