/*
 * Maps accessibility role names to base element types, answers yes or no questions about a role,
 * and packs an element's texts into a string map. Roles are lower-cased before each lookup, so the
 * names in the sets and comparisons must be written in lower case or they can't match. An unlisted
 * or empty role gives ElementType::other and false from the predicates. Each predicate keeps its
 * own set, so a new role has to be added to each one it concerns.
 */
#include "TovikAutomationKit/AccessibilityReading/ElementClassifier.hpp"

#include <set>
#include <string_view>

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

using RoleSet = std::set<std::string, std::less<>>;

// Built on the first call and shared afterwards. It feeds elementType alone; the predicates list
// their text field roles themselves.
const RoleSet& textFieldRoles() {
    static const RoleSet roles{"axtextfield", "axtextarea", "axsearchfield", "axsecuretextfield"};
    return roles;
}

bool lowerRoleIn(const std::string& role, const RoleSet& set) { return set.count(platform::text::lowercased(role)) != 0; }

} // namespace

ElementType ElementClassifier::elementType(const std::string& for_) {
    const std::string role = platform::text::lowercased(for_);
    if (role == "axbutton" || role == "axpopupbutton")
        return ElementType::button;
    if (textFieldRoles().count(role) != 0)
        return ElementType::textField;
    if (role == "axlink" || role == "axweblink")
        return ElementType::link;
    if (role == "aximage")
        return ElementType::image;
    if (role == "axcheckbox" || role == "axradiobutton")
        return ElementType::checkbox;
    if (role == "axslider")
        return ElementType::slider;
    if (role == "axmenu")
        return ElementType::menu;
    if (role == "axgroup")
        return ElementType::group;
    // Static texts, combo boxes, menu items, tabs, tables, lists, toolbars, windows and every
    // unlisted role.
    return ElementType::other;
}

// This does not follow from elementType: "axmenuitem" and "axtab" are actionable here, yet their
// base type is other.
bool ElementClassifier::roleIsActionable(const std::string& role) {
    static const RoleSet roles{"axbutton",      "axpopupbutton", "axtextfield", "axlink",     "axweblink", "axcheckbox",
                               "axradiobutton", "axmenuitem",    "axcombobox",  "axslider",   "axtab"};
    return lowerRoleIn(role, roles);
}

// No role here is also in the set of roleIsActionable, so for a given role at most one of the two
// answers true.
bool ElementClassifier::shouldLookupActions(const std::string& for_) {
    static const RoleSet roles{"axgroup", "aximage", "axcell", "axrow", "axoutlineitem"};
    return lowerRoleIn(for_, roles);
}

// A subset of the actionable roles: links, text fields, combo boxes and sliders are left out.
bool ElementClassifier::supportsKeyboardShortcut(const std::string& for_) {
    static const RoleSet roles{"axbutton", "axpopupbutton", "axcheckbox", "axradiobutton", "axmenuitem", "axtab"};
    return lowerRoleIn(for_, roles);
}

bool ElementClassifier::supportsValueMetadata(const std::string& for_) {
    static const RoleSet roles{"axcheckbox",    "axcombobox",     "axdatefield",       "axincrementor", "axpopupbutton",
                               "axradiobutton", "axscrollbar",    "axsearchfield",     "axsecuretextfield",
                               "axslider",      "axswitch",       "axtextarea",        "axtextfield"};
    return lowerRoleIn(for_, roles);
}

// The role goes in as it was read, without lower-casing, so "AXGroup" keeps its capitals.
std::map<std::string, std::string> ElementClassifier::attributes(const AttributeInput& from) {
    std::map<std::string, std::string> map{{"role", from.role}};
    // An absent text leaves no key while an empty one is stored, so a reader of the map can tell
    // the two apart.
    const auto add = [&map](const char* key, const std::optional<std::string>& value) {
        if (value)
            map.emplace(key, *value);
    };
    add("title", from.title);
    add("description", from.description);
    add("help", from.help);
    add("roleDescription", from.roleDescription);
    add("identifier", from.identifier);
    // A false flag adds no entry, so a missing key means not actionable.
    if (from.isActionable)
        map.emplace("isActionable", "true");
    add("keyboardShortcut", from.keyboardShortcut);
    add("placeholder", from.placeholder);
    return map;
}

} // namespace tovik::automation
