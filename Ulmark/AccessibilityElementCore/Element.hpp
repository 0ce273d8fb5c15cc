#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Ulmark/AccessibilityElementCore/Attribute.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeValue.hpp"

namespace ulmark {

// One accessibility element, with whatever was captured of it earlier (attribute values,
// children, action names). Elements compare and hash by the platform's equality of the wrapped
// element, whatever they carry besides; the wrapped reference's object identity is a separate
// question (`sameObject`), since every read hands out a new reference to the same element.
//
// The operations are bound to the main domain (`platform::MainActor`): they write their log
// entries straight into the shared accessibility logger, which lives there. None of them throws;
// every failure of a read ends in an absent result, told apart only by its debug log entries.
class Element {
public:
    explicit Element(platform::ax::ElementRef element);
    Element(platform::ax::ElementRef element, std::optional<std::map<std::string, AttributeValue>> attributes,
            std::optional<std::vector<Element>> children, std::optional<std::vector<std::string>> actions);

    platform::ax::ElementRef underlyingElement;
    // The prefetched attribute cache; absent or empty means there is none.
    std::optional<std::map<std::string, AttributeValue>> attributes;
    std::optional<std::vector<Element>> prefetchedChildren;
    std::optional<std::vector<std::string>> actions;

    // The attribute's value as a T: from the prefetched cache when an entry there fits T,
    // otherwise read from the platform and converted. A value read live is not cached.
    template <AttributeType T> std::optional<T> attribute(const Attribute<T>& attribute) const;

    // The platform's value as it comes, never from the cache.
    std::optional<platform::Value> rawAttributeValue(std::string_view name) const;

    // Whether the platform reports the attribute settable; false on any error (logged).
    bool isAttributeSettable(std::string_view name) const;

    // Perform "AXPress", "AXPick" or "AXShowMenu"; false when the platform refuses.
    bool press() const;
    bool pick() const;
    bool showMenu() const;

    // Converts a platform value read for `attribute` to T: the common scalar types directly,
    // then a direct conversion of the object, then through the value unwrapper.
    template <AttributeType T>
    static std::optional<T> convertCFTypeToNativeType(const platform::Value& value,
                                                      const Attribute<T>& attribute);

    // Text and menu-item attributes, each one typed read of the attribute it names.
    std::optional<std::string> label() const;
    std::optional<std::string> placeholderValue() const;
    std::optional<bool> isEditable() const;
    std::optional<std::int64_t> insertionPointLineNumber() const;
    std::optional<Element> titleUIElement() const;
    std::optional<std::string> menuItemCmdChar() const;
    std::optional<std::int64_t> menuItemCmdVirtualKey() const;
    // The platform's menu-modifier mask: 0 is command alone; 1 adds shift, 2 option, 4 control;
    // 8 takes command away.
    std::optional<std::int64_t> menuItemCmdModifiers() const;
    std::optional<std::string> menuItemMarkChar() const;
    std::optional<std::vector<Element>> linkedUIElements() const;
    std::optional<std::vector<Element>> servesAsTitleForUIElements() const;
    std::optional<std::vector<Element>> titledUIElements() const;
    std::optional<std::vector<Element>> describesUIElements() const;
    // "AXValue" when it is text.
    std::optional<std::string> stringValue() const;
    // The shortcut as the user sees it: the element's own "AXKeyboardShortcut", or for a menu
    // item the modifier glyphs (control, option, shift, command) and its upper-cased command
    // character.
    std::optional<std::string> keyboardShortcut() const;

    // Role and subrole names, and predicates over them. A role test holds when "AXRole" reads
    // and equals the name; a subrole is read only once the role has matched.
    struct Roles;
    struct Subroles;
    bool isDialog() const;
    bool isStandardWindow() const;
    bool isButton() const;
    bool isTextField() const;
    bool isSecureTextField() const;
    bool isSearchField() const;
    bool isTextArea() const;
    bool isTextInput() const;
    bool isStaticText() const;
    bool isLink() const;
    bool isCheckBox() const;
    bool isRadioButton() const;
    bool isComboBox() const;
    bool isPopUpButton() const;
    bool isSlider() const;
    bool isMenu() const;
    bool isMenuItem() const;
    bool isSeparatorMenuItem() const;
    bool isMenuBar() const;
    bool isMenuButton() const;
    bool isScrollArea() const;
    bool isScrollBar() const;
    bool isList() const;
    bool isTable() const;
    bool isOutline() const;
    bool isGroup() const;
    bool isTabGroup() const;
    // By subrole alone, whatever the role.
    bool isDockItem() const;
    bool isSeparator() const;
    // A text input that is not disabled ("AXEnabled" missing counts as enabled).
    bool canAcceptTextInput() const;
    // A scroll area, or anything that exposes a horizontal or vertical scroll bar.
    bool isScrollable() const;

    friend bool operator==(const Element& a, const Element& b) {
        return a.underlyingElement == b.underlyingElement;
    }
    std::uint64_t hash() const { return underlyingElement.hash(); }
    bool sameObject(const Element& other) const {
        return underlyingElement.sameObject(other.underlyingElement);
    }
    const void* objectIdentity() const { return underlyingElement.objectIdentity(); }

private:
    template <AttributeType T> std::optional<T> getStoredAttribute(const Attribute<T>& attribute) const;
    template <AttributeType T> std::optional<T> fetchAndConvertAttribute(const Attribute<T>& attribute) const;
    std::optional<std::vector<platform::ax::ElementRef>> fetchAXUIElementArray(const std::string& name) const;

    // The cache entry under `name`, logging that it was found; null (and no message) when absent.
    const AttributeValue* storedEntry(const std::string& name) const;
    bool performActionNamed(std::string_view action) const;

    // A debug entry written now, in the name of `function`.
    static void logDebug(std::string message, const char* function);
    static void requireMainActor();
};

} // namespace ulmark

template <> struct std::hash<ulmark::Element> {
    std::size_t operator()(const ulmark::Element& element) const noexcept { return element.hash(); }
};

#include "Ulmark/AccessibilityElementCore/Element+AttributeRead.hpp"
#include "Ulmark/AccessibilityElementCore/Element+RoleNames.hpp"
