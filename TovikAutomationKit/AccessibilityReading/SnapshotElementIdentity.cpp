#include "TovikAutomationKit/AccessibilityReading/SnapshotElementIdentity.hpp"

#include <algorithm>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXTreeCollector.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementLabelResolver.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

using Descriptor = AXDescriptorReader::Descriptor;

// A word as two elements are compared by: trimmed, lower-cased, each run of white space one
// space; blank: none.
std::optional<std::string> identityWord(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const std::string lowered =
        platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(*text));
    std::string word;
    bool space = false;
    for (const char c : lowered) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank) {
            space = true;
            continue;
        }
        if (space && !word.empty())
            word += ' ';
        space = false;
        word += c;
    }
    if (word.empty())
        return std::nullopt;
    return word;
}

std::optional<std::string> identityAttribute(const DetectedElement& element, const char* name) {
    const auto found = element.attributes.find(name);
    if (found == element.attributes.end())
        return std::nullopt;
    return found->second;
}

bool identityContains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// What an element shows of itself in words: its role, then the first name it gives.
std::string identityText(const std::string& role,
                         std::initializer_list<const std::optional<std::string>*> names) {
    const std::string shownRole = role.empty() ? std::string("element") : role;
    for (const auto* name : names) {
        if (*name && !platform::text::trimmingWhitespacesAndNewlines(**name).empty())
            return shownRole + " \"" + platform::text::trimmingWhitespacesAndNewlines(**name) + "\"";
    }
    return shownRole;
}

} // namespace

SnapshotElementIdentity::SnapshotElementIdentity(const DetectedElement& element)
    : type_(element.type), role_(identityWord(identityAttribute(element, "role"))),
      title_(identityWord(identityAttribute(element, "title"))), label_(identityWord(element.label)),
      identifier_(identityWord(identityAttribute(element, "identifier"))) {
    // A label the detection took from the element's value is what the element holds, not what it
    // is called.
    if (label_ && label_ == identityWord(element.value))
        label_.reset();
    const auto role = identityAttribute(element, "role");
    const auto title = identityAttribute(element, "title");
    const auto identifier = identityAttribute(element, "identifier");
    description_ = identityText(role.value_or(std::string(platform::rawValue(element.type))),
                                {&title, &element.label, &identifier});
}

bool SnapshotElementIdentity::holdsWords() const {
    return title_ || label_ || identifier_;
}

SnapshotElementIdentity::Agreement SnapshotElementIdentity::agreement(const Descriptor& live) const {
    const auto liveRole = identityWord(live.role).value_or("");
    if (role_) {
        // The menu bar's collector records its titles as the menus they open.
        const bool menuBarTitle = *role_ == "axmenu" && liveRole == "axmenubaritem";
        if (liveRole != *role_ && !menuBarTitle)
            return Agreement::disagrees;
    } else if (!typeMatchesRole(type_, live.role)) {
        return Agreement::disagrees;
    }
    if (title_ && identityWord(live.title) != title_)
        return Agreement::disagrees;
    // A snapshot that read the element's role read its title too: a title it did not see is one
    // the application gave since, and one that says other words than the recorded label shows
    // another control.
    if (role_ && !title_) {
        if (const auto liveTitle = identityWord(live.title); liveTitle && liveTitle != label_)
            return Agreement::disagrees;
    }
    // A snapshot that read the element's role read its words too: an element it saw untitled is
    // one still untitled, never a control the application since gave words in its place.
    if (role_ && !holdsWords()) {
        for (const auto* text : {&live.title, &live.label, &live.description, &live.identifier}) {
            if (identityWord(*text))
                return Agreement::disagrees;
        }
    }
    if (identifier_) {
        const auto own = identityWord(live.identifier);
        // A group the detection read as a text field is recorded without its "group-" prefix.
        const bool regrouped = own && own->starts_with("group-") && own->substr(6) == *identifier_;
        if (own != identifier_ && !regrouped)
            return Agreement::disagrees;
    }
    if (!label_)
        return Agreement::agrees;
    for (const auto* text : {&live.title, &live.label, &live.value, &live.description, &live.help,
                             &live.roleDescription, &live.placeholder}) {
        if (identityWord(*text) == label_)
            return Agreement::agrees;
    }
    // An identifier proves the label only when the snapshot recorded it and the live element
    // holds that one: one the snapshot never saw is a name the application gave some control,
    // never a word the user was shown where the snapshot's element was.
    if (identifier_ && live.identifier &&
        (identityWord(*live.identifier) == label_ ||
         identityWord(AXTreeCollector::cleanedIdentifier(*live.identifier)) == label_))
        return Agreement::agrees;
    const ElementLabelInfo info{live.role,       live.label,           live.title,
                                live.value,      live.roleDescription, live.description,
                                live.identifier, live.placeholder};
    return ElementLabelResolver::needsChildTexts(info) ? Agreement::labelInside : Agreement::disagrees;
}

bool SnapshotElementIdentity::agreesWith(
    const Descriptor& live, const std::function<std::vector<std::string>()>& descendantTexts) const {
    switch (agreement(live)) {
    case Agreement::agrees:
        return true;
    case Agreement::disagrees:
        return false;
    case Agreement::labelInside:
        break;
    }
    if (!descendantTexts)
        return false;
    const auto texts = descendantTexts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return identityWord(text) == label_; });
}

bool SnapshotElementIdentity::agreesWith(const platform::ax::ElementRef& live) const {
    const auto read = AXDescriptorReader::describe(live);
    const auto* described = read.as<AXDescriptorReader::ReadResult::Descriptor>();
    if (!described)
        return false;
    return agreesWith(described->descriptor,
                      [&live] { return AXTreeCollector::textualDescendants(ulmark::Element(live)); });
}

std::string SnapshotElementIdentity::described(const Descriptor& live) {
    return identityText(live.role,
                        {&live.title, &live.label, &live.description, &live.value, &live.identifier});
}

bool SnapshotElementIdentity::typeMatchesRole(ElementType type, const std::string& role) {
    const auto r = platform::text::lowercased(role);
    switch (type) {
    case ElementType::button:
        return identityContains(r, "button");
    case ElementType::textField:
        return isTextInputRole(role);
    case ElementType::link:
        return identityContains(r, "link");
    case ElementType::image:
        return identityContains(r, "image");
    case ElementType::group:
        return identityContains(r, "group");
    case ElementType::slider:
        return identityContains(r, "slider");
    case ElementType::checkbox:
        return identityContains(r, "checkbox") || identityContains(r, "check");
    case ElementType::menu:
        return identityContains(r, "menu");
    case ElementType::other:
        return true;
    case ElementType::staticText:
        return identityContains(r, "static") || identityContains(r, "text");
    case ElementType::radioButton:
        return identityContains(r, "radio");
    case ElementType::menuItem:
        return identityContains(r, "menuitem") || identityContains(r, "menu item");
    case ElementType::window:
        return identityContains(r, "window");
    case ElementType::dialog:
        return identityContains(r, "dialog") || identityContains(r, "sheet");
    }
    return false;
}

bool SnapshotElementIdentity::isTextInputRole(const std::string& role) {
    const auto r = platform::text::lowercased(role);
    return identityContains(r, "textfield") || identityContains(r, "textarea") ||
           identityContains(r, "searchfield");
}

} // namespace tovik::automation
