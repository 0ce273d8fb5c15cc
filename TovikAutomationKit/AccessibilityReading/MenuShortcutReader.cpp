#include "TovikAutomationKit/AutomationVocabulary/MenuShortcutReader.hpp"

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/MenuItemModifiers.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace tovik::automation {

namespace {

ActionInputError malformed(const std::string& name) {
    return ActionInputError::failed("Menu shortcut attribute " + name + " is malformed");
}

} // namespace

MenuShortcutReader::MenuShortcutReader(NativeRead nativeRead) : nativeRead_(std::move(nativeRead)) {}

MenuShortcutReader::NativeRead MenuShortcutReader::platformRead() {
    return [](const platform::ax::ElementRef& element, const std::string& name) {
        return platform::ax::backend()->copyAttributeValue(element, name);
    };
}

std::optional<platform::Value> MenuShortcutReader::attribute(const std::string& name,
                                                             const AutomationElementRepresenting& of) const {
    namespace code = platform::ax::error;
    auto read = nativeRead_(of.element().underlyingElement, name);
    switch (read.error) {
    case code::success:
        if (!read.value)
            throw malformed(name);
        return std::move(read.value);
    case code::noValue:
    case code::attributeUnsupported:
        return std::nullopt;
    case code::parameterizedAttributeUnsupported:
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::attributeUnsupported());
    case code::actionUnsupported:
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    case code::apiDisabled:
        throw ActionInputError::permissionDenied();
    case code::invalidUIElement:
    case code::invalidUIElementObserver:
        throw ActionInputError::staleElement();
    case code::failure:
    case code::cannotComplete:
        throw ActionInputError::targetUnavailable();
    default:
        throw ActionInputError::failed(ulmark::localizedDescription(static_cast<ulmark::AXError>(read.error)));
    }
}

std::vector<std::shared_ptr<AutomationElementRepresenting>>
MenuShortcutReader::children(const AutomationElementRepresenting& of) const {
    std::vector<std::shared_ptr<AutomationElementRepresenting>> children;
    const auto value = attribute("AXChildren", of);
    if (!value)
        return children;
    const auto* array = value->arrayValue();
    if (array == nullptr)
        throw malformed("AXChildren");
    for (const auto& member : *array) {
        const auto* element = member.elementValue();
        if (element == nullptr)
            throw malformed("AXChildren");
        children.push_back(std::make_shared<AutomationElement>(ulmark::Element(*element)));
    }
    return children;
}

bool MenuShortcutReader::isEnabled(const AutomationElementRepresenting& element) const {
    const auto value = attribute("AXEnabled", element);
    if (!value)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::attributeUnsupported());
    if (const auto enabled = value->boolValue())
        return *enabled;
    throw malformed("AXEnabled");
}

std::int64_t MenuShortcutReader::modifiers(const AutomationElementRepresenting& of) const {
    const auto value = attribute("AXMenuItemCmdModifiers", of);
    if (!value)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::menuShortcutUnavailable());
    // A whole, non-negative number only: a fraction, a Boolean or anything else is refused. The
    // platform reports event-flag bits; callers compare the four-bit menu mask.
    const auto flags = value->int64Value();
    if (!flags || *flags < 0)
        throw malformed("AXMenuItemCmdModifiers");
    return platform::ax::menuModifierMask(*flags);
}

} // namespace tovik::automation
