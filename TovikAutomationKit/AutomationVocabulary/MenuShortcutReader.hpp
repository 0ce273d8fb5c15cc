#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/AXBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationElementRepresenting.hpp"

namespace tovik::automation {

// Reads the shortcut-related attributes of a menu item, reporting every failure as an
// `ActionInputError`. Stateless; main domain, like the element wrappers it returns.
class MenuShortcutReader {
public:
    using AttributeRead = platform::ax::AttributeRead;
    using NativeRead = std::function<AttributeRead(const platform::ax::ElementRef& element, const std::string& name)>;

    // Reads through the accessibility service by default.
    explicit MenuShortcutReader(NativeRead nativeRead = platformRead());

    // Empty when the element reports no children; every member must be an element.
    std::vector<std::shared_ptr<AutomationElementRepresenting>> children(const AutomationElementRepresenting& of) const;
    bool isEnabled(const AutomationElementRepresenting& element) const;
    // The item's modifiers as the four-bit menu mask (shift 1, option 2, control 4, 8 without
    // command), from the platform's event-flag bits; always 0 to 15.
    std::int64_t modifiers(const AutomationElementRepresenting& of) const;

    // Nothing when the element has no value for the attribute or does not support it.
    std::optional<platform::Value> attribute(const std::string& name, const AutomationElementRepresenting& of) const;

    static NativeRead platformRead();

private:
    NativeRead nativeRead_;
};

} // namespace tovik::automation
