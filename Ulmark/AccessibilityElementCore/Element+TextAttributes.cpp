#include "Ulmark/AccessibilityElementCore/Element.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

namespace ulmark {

namespace {

using ElementRefs = std::vector<platform::ax::ElementRef>;

std::optional<std::vector<Element>> wrapped(const std::optional<ElementRefs>& references) {
    if (!references)
        return std::nullopt;
    std::vector<Element> elements;
    elements.reserve(references->size());
    for (const auto& reference : *references)
        elements.emplace_back(reference);
    return elements;
}

// The bits of "AXMenuItemCmdModifiers" as this platform reports them, in the order menus show
// their glyphs: control, option, shift, command.
struct MenuModifierGlyph {
    std::int64_t bit;
    const char* glyph;
};
constexpr MenuModifierGlyph kMenuModifierGlyphs[] = {
    {std::int64_t{1} << 18, "\u2303"},
    {std::int64_t{1} << 19, "\u2325"},
    {std::int64_t{1} << 17, "\u21E7"},
    {std::int64_t{1} << 20, "\u2318"},
};

// The glyphs of a menu-modifier mask; every other bit is ignored. A negative value is no mask
// at all and shows nothing.
std::string modifierGlyphs(std::int64_t mask) {
    if (mask < 0)
        return {};
    std::string glyphs;
    for (const auto& modifier : kMenuModifierGlyphs)
        if ((mask & modifier.bit) != 0)
            glyphs += modifier.glyph;
    return glyphs;
}

} // namespace

std::optional<std::string> Element::label() const {
    return attribute(Attribute<std::string>("AXLabel"));
}

std::optional<std::string> Element::placeholderValue() const {
    return attribute(Attribute<std::string>::placeholderValue());
}

std::optional<bool> Element::isEditable() const {
    return attribute(Attribute<bool>("AXEditable"));
}

std::optional<std::int64_t> Element::insertionPointLineNumber() const {
    return attribute(Attribute<std::int64_t>("AXInsertionPointLineNumber"));
}

std::optional<Element> Element::titleUIElement() const {
    auto reference = attribute(Attribute<platform::ax::ElementRef>::titleUIElement());
    if (!reference)
        return std::nullopt;
    return Element(std::move(*reference));
}

std::optional<std::string> Element::menuItemCmdChar() const {
    return attribute(Attribute<std::string>("AXMenuItemCmdChar"));
}

std::optional<std::int64_t> Element::menuItemCmdVirtualKey() const {
    return attribute(Attribute<std::int64_t>("AXMenuItemCmdVirtualKey"));
}

std::optional<std::int64_t> Element::menuItemCmdModifiers() const {
    return attribute(Attribute<std::int64_t>("AXMenuItemCmdModifiers"));
}

std::optional<std::string> Element::menuItemMarkChar() const {
    return attribute(Attribute<std::string>("AXMenuItemMarkChar"));
}

std::optional<std::vector<Element>> Element::linkedUIElements() const {
    return wrapped(attribute(Attribute<ElementRefs>("AXLinkedUIElements")));
}

std::optional<std::vector<Element>> Element::servesAsTitleForUIElements() const {
    return wrapped(attribute(Attribute<ElementRefs>("AXServesAsTitleForUIElements")));
}

std::optional<std::vector<Element>> Element::titledUIElements() const {
    return wrapped(attribute(Attribute<ElementRefs>("AXTitledUIElements")));
}

std::optional<std::vector<Element>> Element::describesUIElements() const {
    return wrapped(attribute(Attribute<ElementRefs>("AXDescribesUIElements")));
}

std::optional<std::string> Element::stringValue() const {
    if (auto text = attribute(Attribute<std::string>("AXValue")))
        return text;
    const auto value = attribute(Attribute<PlainValue>("AXValue"));
    if (!value)
        return std::nullopt;
    if (const auto* text = value->as<PlainValue::Text>())
        return text->value;
    return std::nullopt;
}

std::optional<std::string> Element::keyboardShortcut() const {
    if (auto shortcut = attribute(Attribute<std::string>("AXKeyboardShortcut")))
        return shortcut;
    const auto role = attribute(Attribute<std::string>::role());
    if (!role || *role != "AXMenuItem")
        return std::nullopt;
    const auto character = menuItemCmdChar();
    // Without a command character the item has no shortcut, whatever its modifiers say: a lone
    // command glyph would name a key the user cannot press.
    if (!character || character->empty())
        return std::nullopt;
    std::string result;
    if (const auto modifiers = menuItemCmdModifiers())
        result = modifierGlyphs(*modifiers);
    result += platform::text::uppercased(*character);
    return result;
}

} // namespace ulmark
