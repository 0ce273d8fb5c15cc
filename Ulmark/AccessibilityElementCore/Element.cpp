#include "Ulmark/AccessibilityElementCore/Element.hpp"

#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark {

namespace detail {

platform::ax::AttributeRead copyAttribute(const platform::ax::ElementRef& element, const std::string& name) {
    return platform::ax::backend()->copyAttributeValue(element, name);
}

std::string codeText(std::int32_t code) {
    return platform::text::describe(code);
}

} // namespace detail

Element::Element(platform::ax::ElementRef element) : underlyingElement(std::move(element)) {}

Element::Element(platform::ax::ElementRef element,
                 std::optional<std::map<std::string, AttributeValue>> cachedAttributes,
                 std::optional<std::vector<Element>> children,
                 std::optional<std::vector<std::string>> capturedActions)
    : underlyingElement(std::move(element)), attributes(std::move(cachedAttributes)),
      prefetchedChildren(std::move(children)), actions(std::move(capturedActions)) {}

// A read may keep its caller waiting for as long as the application hangs, so it is made on a
// thread outside every domain (a detached read lane) or, for the library's own command layer, in
// the main domain; never inside another actor's domain, which it would hold up with it.
void Element::requireElementDomain() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent() || platform::Actor::current() == nullptr,
                          "Element operations run in the main domain or outside every domain");
}

void Element::logDebug(std::string message, const char* function) {
    axLogEntry(
        AXLogEntry(AXLogLevel::debug, std::move(message), __FILE__, function, __LINE__));
}

const AttributeValue* Element::storedEntry(const std::string& name) const {
    if (!attributes)
        return nullptr;
    const auto entry = attributes->find(name);
    if (entry == attributes->end())
        return nullptr;
    logDebug("Found '" + name + "' in stored attributes.", "getStoredAttribute(_:)");
    return &entry->second;
}

std::optional<std::vector<platform::ax::ElementRef>>
Element::fetchAXUIElementArray(const std::string& name) const {
    constexpr const char* function = "fetchAXUIElementArray(_:)";
    logDebug("Special handling for T == [AXUIElement]. Attribute: " + name, function);
    const auto read = detail::copyAttribute(underlyingElement, name);
    if (read.error == platform::ax::error::noValue) {
        logDebug("Attribute '" + name + "' has no value.", function);
        return std::nullopt;
    }
    if (read.error != platform::ax::error::success) {
        logDebug("Error fetching '" + name + "': " + detail::codeText(read.error), function);
        return std::nullopt;
    }
    if (!read.value) {
        logDebug("Value for '" + name + "' was nil despite .success.", function);
        return std::nullopt;
    }
    const auto* items = read.value->arrayValue();
    if (items == nullptr) {
        logDebug("Value for '" + name +
                     "' was not a CFArray. TypeID: " + platform::text::describe(read.value->typeID()),
                 function);
        return std::nullopt;
    }
    // Every item must be an element: an array that mixes in anything else is no element list,
    // rather than a list with items that are not what they claim to be.
    std::vector<platform::ax::ElementRef> elements;
    elements.reserve(items->size());
    for (const auto& item : *items) {
        const auto* element = item.elementValue();
        if (element == nullptr) {
            logDebug("Value for '" + name + "' held an item that is not an AXUIElement. TypeID: " +
                         platform::text::describe(item.typeID()),
                     function);
            return std::nullopt;
        }
        elements.push_back(*element);
    }
    logDebug("Successfully fetched and cast " +
                 platform::text::describe(static_cast<std::uint64_t>(elements.size())) +
                 " AXUIElements for '" + name + "'.",
             function);
    return elements;
}

std::optional<platform::Value> Element::rawAttributeValue(std::string_view name) const {
    requireElementDomain();
    constexpr const char* function = "rawAttributeValue(named:)";
    const std::string attribute(name);
    const auto read = detail::copyAttribute(underlyingElement, attribute);
    if (read.error == platform::ax::error::success)
        return read.value;
    if (read.error == platform::ax::error::noValue) {
        logDebug("Attribute " + attribute + " has no value for element.", function);
    } else if (read.error == platform::ax::error::attributeUnsupported) {
        logDebug("Attribute " + attribute + " unsupported for element.", function);
    } else {
        logDebug("Error getting attribute " + attribute + " for element: " + detail::codeText(read.error),
                 function);
    }
    return std::nullopt;
}

bool Element::isAttributeSettable(std::string_view name) const {
    requireElementDomain();
    const auto result = platform::ax::backend()->isAttributeSettable(underlyingElement, name);
    if (result.error == platform::ax::error::success)
        return result.value.value_or(false);
    axWarningLog("Error checking if attribute " + std::string(name) +
                     " is settable: " + ulmark::stringValue(static_cast<AXError>(result.error)),
                 std::nullopt, __FILE__, "isAttributeSettable(named:)", __LINE__);
    return false;
}

// The shorthands answer whether the action was performed; the failure itself is neither passed
// on nor logged here.
bool Element::performActionNamed(std::string_view action) const {
    try {
        performAction(action);
        return true;
    } catch (const AccessibilitySystemError&) {
        return false;
    }
}

bool Element::press() const {
    return performActionNamed("AXPress");
}
bool Element::pick() const {
    return performActionNamed("AXPick");
}
bool Element::showMenu() const {
    return performActionNamed("AXShowMenu");
}

} // namespace ulmark
