#include <algorithm>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"
#include "Ulmark/AccessibilityVocabulary/CFConstants.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {

const Element& Element::performAction(std::string_view action) const {
    requireElementDomain();
    const std::string name(action);
    // The description costs several reads of the target; with logging off it is not made.
    std::optional<std::string> description;
    if (GlobalAXLogger::shared().isLoggingEnabled()) {
        description = briefDescription(ValueFormatOption::smart);
        axDebugLog("Attempting to perform action '" + name + "' on element: " + *description);
    }
    const std::int32_t code = platform::ax::backend()->performAction(underlyingElement, name);
    if (code != platform::ax::error::success)
        throw AccessibilitySystemError(static_cast<AXError>(code));
    if (description)
        axInfoLog("Successfully performed action '" + name + "' on element: " + *description);
    return *this;
}

const Element& Element::performAction(AXAction action) const { return performAction(rawValue(action)); }

const Element& Element::performAction(const Attribute<std::string>& action) const {
    return performAction(std::string_view(action.rawValue));
}

bool Element::isActionSupported(std::string_view action) const {
    const auto names = supportedActions();
    return names && std::find(names->begin(), names->end(), action) != names->end();
}

bool Element::setBooleanAttribute(std::string_view attribute, bool value) const {
    requireElementDomain();
    const std::string name(attribute);
    const std::string shown = platform::text::describe(value);
    const auto boolean = value ? CFConstants::cfBooleanTrue() : CFConstants::cfBooleanFalse();
    const std::int32_t code = boolean ? platform::ax::backend()->setAttributeValue(underlyingElement, name, *boolean)
                                      : platform::ax::error::failure;
    if (code == platform::ax::error::success) {
        axDebugLog("Successfully set attribute " + name + " to " + shown + ".");
        return true;
    }
    axErrorLog("Failed to set attribute " + name + " to " + shown + ". Error: " + platform::text::describe(code) +
               " - " + localizedDescription(static_cast<AXError>(code)));
    return false;
}

bool Element::activate() const {
    const std::string description = briefDescription(ValueFormatOption::smart);
    axDebugLog("Attempting to activate application (element: " + description + ")");
    const auto raise = [&](const std::string& failureText) {
        try {
            performAction("AXRaise");
            return true;
        } catch (...) {
            axErrorLog(failureText + platform::localizedDescriptionOf(std::current_exception()));
            return false;
        }
    };
    if (isAttributeSettable("AXFrontmost")) {
        if (setBooleanAttribute("AXFrontmost", true))
            return true;
        axWarningLog("Setting kAXFrontmostAttribute failed for " + description + ". Falling back to .raise action.");
        return raise("Fallback action .raise failed after setBooleanAttribute failed for " + description + ": ");
    }
    axWarningLog("kAXFrontmostAttribute is not settable for element " + description + ". Falling back to .raise action.");
    return raise("Fallback action .raise failed for element " + description + ": ");
}

bool Element::hideApplication() const {
    const std::string description = briefDescription(ValueFormatOption::smart);
    axDebugLog("Attempting to hide application (element: " + description + ")");
    if (isAttributeSettable("AXHidden"))
        return setBooleanAttribute("AXHidden", true);
    axWarningLog("Attribute AXHidden is not settable for element " + description + ".");
    return false;
}

bool Element::unhideApplication() const {
    const std::string description = briefDescription(ValueFormatOption::smart);
    axDebugLog("Attempting to unhide application (element: " + description + ")");
    if (isAttributeSettable("AXHidden"))
        return setBooleanAttribute("AXHidden", false);
    axWarningLog("Attribute AXHidden is not settable for element " + description + ".");
    return false;
}

} // namespace ulmark
