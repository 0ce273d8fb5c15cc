#include "Ulmark/AccessibilityElementCore/Element.hpp"

#include <algorithm>
#include <initializer_list>

namespace ulmark {

namespace {

using Roles = Element::Roles;
using Subroles = Element::Subroles;

bool oneOf(const std::optional<std::string>& value, std::initializer_list<std::string_view> names) {
    return value && std::find(names.begin(), names.end(), *value) != names.end();
}

std::optional<std::string> roleOf(const Element& element) {
    return element.attribute(Attribute<std::string>::role());
}

std::optional<std::string> subroleOf(const Element& element) {
    return element.attribute(Attribute<std::string>::subrole());
}

bool hasRole(const Element& element, std::string_view role) {
    return oneOf(roleOf(element), {role});
}

// The subrole is read only once the role has matched.
bool hasRoleAndSubrole(const Element& element, std::string_view role, std::initializer_list<std::string_view> subroles) {
    return hasRole(element, role) && oneOf(subroleOf(element), subroles);
}

} // namespace

bool Element::isDialog() const {
    return hasRoleAndSubrole(*this, Roles::window, {Subroles::dialog, Subroles::systemDialog});
}
bool Element::isStandardWindow() const {
    return hasRoleAndSubrole(*this, Roles::window, {Subroles::standardWindow});
}
bool Element::isButton() const {
    return hasRole(*this, Roles::button);
}
bool Element::isTextField() const {
    return hasRole(*this, Roles::textField);
}
bool Element::isSecureTextField() const {
    return hasRoleAndSubrole(*this, Roles::textField, {Subroles::secureTextField});
}
bool Element::isSearchField() const {
    return hasRoleAndSubrole(*this, Roles::textField, {Subroles::searchField});
}
bool Element::isTextArea() const {
    return hasRole(*this, Roles::textArea);
}
bool Element::isTextInput() const {
    return oneOf(roleOf(*this), {Roles::textField, Roles::textArea});
}
bool Element::isStaticText() const {
    return hasRole(*this, Roles::staticText);
}
bool Element::isLink() const {
    return hasRole(*this, Roles::link);
}
bool Element::isCheckBox() const {
    return hasRole(*this, Roles::checkBox);
}
bool Element::isRadioButton() const {
    return hasRole(*this, Roles::radioButton);
}
bool Element::isComboBox() const {
    return hasRole(*this, Roles::comboBox);
}
bool Element::isPopUpButton() const {
    return hasRole(*this, Roles::popUpButton);
}
bool Element::isSlider() const {
    return hasRole(*this, Roles::slider);
}
bool Element::isMenu() const {
    return hasRole(*this, Roles::menu);
}
bool Element::isMenuItem() const {
    return hasRole(*this, Roles::menuItem);
}
bool Element::isSeparatorMenuItem() const {
    return hasRoleAndSubrole(*this, Roles::menuItem, {Subroles::separatorMenuItem});
}
bool Element::isMenuBar() const {
    return hasRole(*this, Roles::menuBar);
}
bool Element::isMenuButton() const {
    return hasRole(*this, Roles::menuButton);
}
bool Element::isScrollArea() const {
    return hasRole(*this, Roles::scrollArea);
}
bool Element::isScrollBar() const {
    return hasRole(*this, Roles::scrollBar);
}
bool Element::isList() const {
    return hasRole(*this, Roles::list);
}
bool Element::isTable() const {
    return hasRole(*this, Roles::table);
}
bool Element::isOutline() const {
    return hasRole(*this, Roles::outline);
}
bool Element::isGroup() const {
    return hasRole(*this, Roles::group);
}
bool Element::isTabGroup() const {
    return hasRole(*this, Roles::tabGroup);
}

bool Element::isDockItem() const {
    return oneOf(subroleOf(*this), {Subroles::applicationDockItem, Subroles::folderDockItem, Subroles::fileDockItem,
                                    Subroles::urlDockItem, Subroles::minimizedWindowDockItem});
}

bool Element::isSeparator() const {
    // "AXSeparator" is a role name as well as a subrole name.
    return hasRole(*this, Subroles::separator) || oneOf(subroleOf(*this), {Subroles::separator});
}

bool Element::isInteractive() const {
    if (attribute(Attribute<bool>::enabled()) == false)
        return false;
    if (oneOf(roleOf(*this), {Roles::button, Roles::textField, Roles::textArea, Roles::link, Roles::checkBox,
                              Roles::radioButton, Roles::comboBox, Roles::popUpButton, Roles::menuItem,
                              Roles::menuButton, Roles::slider}))
        return true;
    const auto actionNames = supportedActions();
    return actionNames && std::find(actionNames->begin(), actionNames->end(), "AXPress") != actionNames->end();
}

bool Element::canAcceptTextInput() const {
    return isTextInput() && attribute(Attribute<bool>::enabled()) != false;
}

bool Element::isScrollable() const {
    return hasRole(*this, Roles::scrollArea) ||
           attribute(Attribute<platform::ax::ElementRef>::horizontalScrollBar()).has_value() ||
           attribute(Attribute<platform::ax::ElementRef>::verticalScrollBar()).has_value();
}

} // namespace ulmark
