/*
 * An abstract view of one accessibility element, through which input code can inspect it, walk to
 * its children and change its value or selection without depending on a concrete implementation.
 * Related elements come back as shared pointers to the same interface, so a walk never leaves it.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// The element reads and writes the input drivers need, in the form they need them. Main
// domain. Reads never fail (absent, empty or false instead); writes throw
// AccessibilitySystemError with the platform's code.
class AutomationElementRepresenting {
public:
    virtual ~AutomationElementRepresenting() = default;

    virtual const ulmark::Element& element() const = 0;
    virtual std::optional<std::string> role() const = 0;
    virtual std::optional<std::string> subrole() const = 0;
    virtual std::optional<platform::Rect> frame() const = 0;
    // There are three answers here: std::nullopt means that the element gave none, and should not
    // be folded into false without thought.
    virtual std::optional<bool> isEnabled() const = 0;
    virtual std::optional<bool> isFocused() const = 0;
    virtual std::optional<std::vector<std::string>> supportedActions() const = 0;
    // A plain bool, so an attribute that is missing and one that is read-only look the same to the
    // caller.
    virtual bool isAttributeSettable(std::string_view named) const = 0;

    virtual std::optional<platform::Value> value() const = 0;
    virtual std::vector<std::shared_ptr<AutomationElementRepresenting>> children() const = 0;
    virtual std::vector<std::shared_ptr<AutomationElementRepresenting>> automationOwnedScrollBars() const = 0;
    virtual std::optional<FocusedElementIdentity> focusedElementIdentity() const = 0;
    virtual bool supportsAction(std::string_view action) const = 0;
    virtual std::optional<std::string> stringAttribute(const std::string& name) const = 0;
    virtual std::optional<double> doubleAttribute(std::string_view name) const = 0;
    // Const because it changes the element on screen and not this object; a const reference is
    // therefore no promise that the element stays as it is.
    virtual void setAutomationValue(const UIElementValue& value) const = 0;
    virtual std::optional<bool> selectedValue() const = 0;
    virtual void setAutomationSelected(bool selected) const = 0;
};

} // namespace tovik::automation
