#include "Ulmark/AccessibilityElementCore/ElementAttributeCollection.hpp"

#include <algorithm>
#include <cstdint>

#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilityElementCore/AXAttributeNames.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeValueFormatting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueUnwrapper.hpp"

namespace ulmark {

using platform::text::describe;

namespace {

void logAttributeCollectionDebug(std::string message, const char* function, std::int64_t line) {
    axLogEntry(AXLogEntry(AXLogLevel::debug, std::move(message), __FILE__, function, line));
}

std::optional<std::string> text(const Element& element, const std::string& name) {
    return element.attribute(Attribute<std::string>(name));
}

bool flag(const Element& element, const std::string& name) {
    return element.attribute(Attribute<bool>(name)).value_or(false);
}

void addIfAbsent(ElementAttributeMap& to, const std::string& key, AttributeValue value) {
    to.emplace(key, std::move(value));
}

bool contains(const std::optional<std::vector<std::string>>& names, const std::string& name) {
    return names && std::find(names->begin(), names->end(), name) != names->end();
}

// The element's own action names when it reports any, else its "AXActions" list.
std::optional<std::vector<std::string>> actionList(const Element& element, bool logFallback) {
    if (auto actions = element.supportedActions(); actions && !actions->empty())
        return actions;
    auto fallback = element.attribute(Attribute<std::vector<std::string>>("AXActions"));
    if (!fallback || fallback->empty())
        return std::nullopt;
    if (logFallback) {
        logAttributeCollectionDebug("Used fallback kAXActionsAttribute for " + element.briefDescription(ValueFormatOption::raw),
                 "addActionAttributes(to:element:)", __LINE__);
    }
    return fallback;
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += names[i];
    }
    return text;
}

AttributeValue parentValue(const Element& element, OutputFormat outputFormat, ValueFormatOption valueFormatOption) {
    const auto reference = element.attribute(Attribute<platform::ax::ElementRef>::parent());
    if (!reference)
        return AttributeValue::null();
    const Element parent(*reference);
    if (outputFormat == OutputFormat::textContent)
        return AttributeValue::string("Element: " + parent.role().value_or("?Role"));
    return AttributeValue::string(parent.briefDescription(valueFormatOption));
}

} // namespace

void addBasicAttributes(ElementAttributeMap& to, const Element& element) {
    for (const char* name : {"AXRole", "AXSubrole", "AXTitle", "AXDescription"}) {
        if (auto value = text(element, name))
            to.insert_or_assign(name, AttributeValue::string(std::move(*value)));
    }
    if (auto value = element.attribute(Attribute<PlainValue>("AXValue")))
        to.insert_or_assign("AXValue", AttributeValue::from(*value));
    for (const char* name : {"AXHelp", "AXPlaceholderValue"}) {
        if (auto value = text(element, name))
            to.insert_or_assign(name, AttributeValue::string(std::move(*value)));
    }
}

void addStateAttributes(ElementAttributeMap& to, const Element& element) {
    for (const char* name : {"AXEnabled", "AXFocused", "AXHidden"})
        to.insert_or_assign(name, AttributeValue::bool_(flag(element, name)));
    to.insert_or_assign("IsIgnored", AttributeValue::bool_(flag(element, "AXHidden")));
    to.insert_or_assign("AXElementBusy", AttributeValue::bool_(flag(element, "AXElementBusy")));
}

void addGeometryAttributes(ElementAttributeMap& to, const Element& element) {
    if (auto position = element.attribute(Attribute<platform::Point>::position())) {
        to.insert_or_assign("AXPosition", AttributeValue::dictionary({{"x", AttributeValue::double_(position->x)},
                                                                      {"y", AttributeValue::double_(position->y)}}));
    }
    if (auto size = element.attribute(Attribute<platform::Size>::size())) {
        to.insert_or_assign("AXSize", AttributeValue::dictionary({{"width", AttributeValue::double_(size->width)},
                                                                  {"height", AttributeValue::double_(size->height)}}));
    }
}

void addHierarchyAttributes(ElementAttributeMap& to, const Element& element, ValueFormatOption /*valueFormatOption*/) {
    if (auto parent = element.attribute(Attribute<platform::ax::ElementRef>::parent()))
        to.insert_or_assign("AXParent", AttributeValue::string(Element(*parent).briefDescription(ValueFormatOption::raw)));
    if (auto children = element.children(false)) {
        std::vector<AttributeValue> descriptions;
        descriptions.reserve(children->size());
        for (const Element& child : *children)
            descriptions.push_back(AttributeValue::string(child.briefDescription(ValueFormatOption::raw)));
        to.insert_or_assign("AXChildren", AttributeValue::array(std::move(descriptions)));
    }
}

void addActionAttributes(ElementAttributeMap& to, const Element& element) {
    if (auto actions = actionList(element, true)) {
        std::vector<AttributeValue> names;
        names.reserve(actions->size());
        for (auto& action : *actions)
            names.push_back(AttributeValue::string(std::move(action)));
        to.insert_or_assign("AXActions", AttributeValue::array(std::move(names)));
    } else {
        to.insert_or_assign("AXActions", AttributeValue::null());
    }
    // Only the element's own action names vouch for pressing.
    if (contains(element.supportedActions(), "AXPress"))
        to.insert_or_assign("AXPress_Supported", AttributeValue::bool_(true));
}

void addStandardStringAttributes(ElementAttributeMap& to, const Element& element) {
    for (const char* name : {"AXRoleDescription", "AXValueDescription", "AXIdentifier"}) {
        if (to.count(name) != 0)
            continue;
        if (auto value = text(element, name))
            to.emplace(name, AttributeValue::string(std::move(*value)));
    }
}

void addComputedProperties(ElementAttributeMap& to, const Element& element) {
    if (to.count("ComputedName") == 0) {
        if (auto name = element.computedName())
            to.emplace("ComputedName", AttributeValue::string(std::move(*name)));
    }
    if (to.count("ComputedPath") == 0)
        to.emplace("ComputedPath", AttributeValue::string(element.generatePathString(std::nullopt)));
    if (to.count("IsClickable") == 0) {
        const bool button = text(element, "AXRole") == std::optional<std::string>("AXButton");
        if (button || contains(element.supportedActions(), "AXPress"))
            to.emplace("IsClickable", AttributeValue::bool_(true));
    }
}

void addStoredAttributes(ElementAttributeMap& to, const Element& element) {
    if (!element.attributes)
        return;
    for (const auto& [name, value] : *element.attributes)
        addIfAbsent(to, name, value);
}

ElementAttributes getElementFullDescription(const Element& element, ValueFormatOption valueFormatOption,
                                            bool includeActions, bool includeStoredAttributes,
                                            const std::optional<std::map<std::string, AttributeData>>& /*knownAttributes*/) {
    constexpr const char* function =
        "getElementFullDescription(element:valueFormatOption:includeActions:includeStoredAttributes:knownAttributes:)";
    ElementAttributeMap attributes;
    logAttributeCollectionDebug("getElementFullDescription called for element: " + element.briefDescription(ValueFormatOption::raw),
             function, __LINE__);
    addBasicAttributes(attributes, element);
    addStateAttributes(attributes, element);
    addGeometryAttributes(attributes, element);
    addHierarchyAttributes(attributes, element, valueFormatOption);
    if (includeActions)
        addActionAttributes(attributes, element);
    addStandardStringAttributes(attributes, element);
    if (includeStoredAttributes)
        addStoredAttributes(attributes, element);
    addComputedProperties(attributes, element);
    logAttributeCollectionDebug("getElementFullDescription finished for element: " + element.briefDescription(ValueFormatOption::raw) +
                 ". Returning " + describe(static_cast<std::uint64_t>(attributes.size())) + " attributes.",
             function, __LINE__);
    return {std::move(attributes), {}};
}

ElementAttributes getElementAttributes(const Element& element, const std::vector<std::string>& attributes,
                                       OutputFormat outputFormat, ValueFormatOption valueFormatOption) {
    constexpr const char* function = "getElementAttributes(element:attributes:outputFormat:valueFormatOption:)";
    ElementAttributeMap result;
    logAttributeCollectionDebug("getElementAttributes called for element: " + element.briefDescription(ValueFormatOption::raw) + ", " +
                 "requesting: " + (attributes.empty() ? std::string("all") : joinedNames(attributes)),
             function, __LINE__);

    const std::vector<std::string> names =
        attributes.empty() ? element.attributeNames().value_or(std::vector<std::string>{}) : attributes;
    for (const std::string& name : names) {
        if (name == "AXParent") {
            result.insert_or_assign(name, parentValue(element, outputFormat, valueFormatOption));
        } else if (name == "AXChildren") {
            result.insert_or_assign(name,
                                    formatChildrenAttribute(element.children(false), outputFormat, valueFormatOption));
        } else if (name == "AXFocusedUIElement") {
            std::optional<Element> focused;
            if (auto reference = element.attribute(Attribute<platform::ax::ElementRef>::focusedUIElement()))
                focused.emplace(*reference);
            result.insert_or_assign(name, formatFocusedUIElementAttribute(focused, outputFormat, valueFormatOption));
        } else if (auto value = extractAndFormatAttribute(element, name, outputFormat, valueFormatOption)) {
            result.insert_or_assign(name, std::move(*value));
        } else {
            result.erase(name);
        }
    }
    if (outputFormat == OutputFormat::verbose)
        result.insert_or_assign("ComputedPath", AttributeValue::string(element.generatePathString(std::nullopt)));

    logAttributeCollectionDebug("getElementAttributes finished for element: " + element.briefDescription(ValueFormatOption::raw) + ". " +
                 "Returning " + describe(static_cast<std::uint64_t>(result.size())) + " attributes.",
             function, __LINE__);
    return {std::move(result), {}};
}

ElementInspectorData getAllElementDataForQuillon(const Element& element, OutputFormat /*outputFormat*/,
                                                 ValueFormatOption /*valueFormatOption*/) {
    constexpr const char* function = "getAllElementDataForQuillon(for:outputFormat:valueFormatOption:)";
    ElementAttributeMap attributes;
    ElementDetails details;

    const std::vector<std::string> names = element.attributeNames().value_or(std::vector<std::string>{});
    logAttributeCollectionDebug("getAllElementDataForQuillon: Fetching " + describe(static_cast<std::uint64_t>(names.size())) +
                 " attributes for " + element.briefDescription(ValueFormatOption::raw) + ".",
             function, __LINE__);
    const auto& parameterized = AXAttributeNames::parameterizedAttributes();
    for (const std::string& name : names) {
        if (name == "AXChildren" || name == "AXParent" || parameterized.count(name) != 0)
            continue;
        AttributeValue value = AttributeValue::null();
        if (auto raw = element.rawAttributeValue(name))
            value = AttributeValue::from(ValueUnwrapper::unwrapByTypeID(*raw, raw->typeID()));
        attributes.insert_or_assign(name, std::move(value));
    }

    details.title = text(element, "AXTitle");
    details.role = text(element, "AXRole");
    details.roleDescription = text(element, "AXRoleDescription");
    const auto plainEntry = [&](const char* key) -> std::optional<PlainValue> {
        const auto entry = attributes.find(key);
        if (entry == attributes.end() || entry->second.isNull())
            return std::nullopt;
        return entry->second.anyValue();
    };
    details.value = plainEntry("AXValue");
    details.help = plainEntry("AXHelp");
    details.isIgnored = flag(element, "AXHidden");
    details.actions = actionList(element, false);
    details.isClickable = contains(element.supportedActions(), "AXPress") || contains(details.actions, "AXPress");
    details.computedName = element.computedName();
    if (details.computedName)
        attributes.insert_or_assign("ComputedName", AttributeValue::string(*details.computedName));

    logAttributeCollectionDebug("getAllElementDataForQuillon: Finished processing for " + element.briefDescription(ValueFormatOption::raw) +
                 ".",
             function, __LINE__);
    return {std::move(attributes), std::move(details)};
}

} // namespace ulmark
