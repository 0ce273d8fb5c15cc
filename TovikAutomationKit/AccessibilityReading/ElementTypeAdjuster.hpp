#pragma once

#include <optional>
#include <string>

#include "TovikFoundation/SharedVocabulary/ElementType.hpp"

namespace tovik::automation {

struct ElementTypeAdjustmentInput {
    std::string role;
    std::optional<std::string> roleDescription;
    std::optional<std::string> title;
    std::optional<std::string> label;
    std::optional<std::string> placeholder;
    bool isEditable = false;
    friend bool operator==(const ElementTypeAdjustmentInput&, const ElementTypeAdjustmentInput&) = default;
};

// Recovers text fields that the platform reports as groups or static texts, and cleans the
// identifier of such a reclassified field. Pure.
class ElementTypeAdjuster {
public:
    ElementTypeAdjuster() = delete;

    static ElementType resolve(ElementType baseType, const ElementTypeAdjustmentInput& input, bool hasTextFieldDescendant);
    // Whether the caller should search the descendants for a text field before `resolve`.
    static bool shouldScanForTextFieldDescendant(ElementType baseType, const ElementTypeAdjustmentInput& input);
    static std::optional<std::string> resolveIdentifier(const std::optional<std::string>& identifier, ElementType baseType,
                                                        ElementType resolvedType);

    // A non-empty placeholder, or a hint word ("email", "password", "username", "phone",
    // "code") in the lower-cased title, or, without a title, the lower-cased label.
    static bool hasTextFieldHint(const ElementTypeAdjustmentInput& input);
    // Groups may be recovered; other-typed elements only as static texts with a placeholder.
    static bool canRecoverTextField(ElementType baseType, const ElementTypeAdjustmentInput& input);
};

} // namespace tovik::automation
