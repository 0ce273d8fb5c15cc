#pragma once

#include <map>
#include <optional>
#include <string>

#include "TovikFoundation/SharedVocabulary/ElementType.hpp"

namespace tovik::automation {

// The base element type of an accessibility role, the role predicates that decide which further
// reads are worth making, and the attribute map every detected element carries. Pure: callers
// read the element first and pass what they read. Roles compare case-insensitively (full Unicode
// lower-casing).
class ElementClassifier {
public:
    ElementClassifier() = delete;

    struct AttributeInput {
        std::string role;
        std::optional<std::string> title;
        std::optional<std::string> description;
        std::optional<std::string> help;
        std::optional<std::string> roleDescription;
        std::optional<std::string> identifier;
        bool isActionable = false;
        std::optional<std::string> keyboardShortcut;
        std::optional<std::string> placeholder;
        friend bool operator==(const AttributeInput&, const AttributeInput&) = default;
    };

    static ElementType elementType(const std::string& for_);
    static bool roleIsActionable(const std::string& role);
    // Whether an element whose role is not actionable by itself may still offer a press.
    static bool shouldLookupActions(const std::string& for_);
    static bool supportsKeyboardShortcut(const std::string& for_);
    // Whether the settability of the element's value is worth testing.
    static bool supportsValueMetadata(const std::string& for_);
    // The attribute map: "role" always, the other texts when present (verbatim, empty ones
    // included), "isActionable" only as "true".
    static std::map<std::string, std::string> attributes(const AttributeInput& from);
};

} // namespace tovik::automation
