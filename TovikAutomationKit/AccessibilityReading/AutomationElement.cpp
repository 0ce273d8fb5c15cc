#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"

#include <algorithm>

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace tovik::automation {

namespace {

namespace code = platform::ax::error;
using platform::Value;

std::shared_ptr<AutomationElementRepresenting> wrap(ulmark::Element element) {
    return std::make_shared<AutomationElement>(std::move(element));
}

void write(const platform::ax::ElementRef& element, std::string_view attribute, const Value& value) {
    ulmark::throwIfError(
        static_cast<ulmark::AXError>(platform::ax::backend()->setAttributeValue(element, attribute, value)));
}

std::optional<Value> copy(const platform::ax::ElementRef& element, std::string_view attribute) {
    auto read = platform::ax::backend()->copyAttributeValue(element, attribute);
    if (read.error != code::success)
        return std::nullopt;
    return std::move(read.value);
}

std::optional<std::int64_t> nonzeroWindowNumber(const platform::ax::ElementRef& element) {
    const auto read = platform::ax::backend()->getWindow(element);
    if (read.error != code::success || !read.value || *read.value == 0)
        return std::nullopt;
    return std::int64_t{*read.value};
}

} // namespace

std::optional<Value> AutomationElement::value() const {
    return copy(element_.underlyingElement, "AXValue");
}

std::vector<std::shared_ptr<AutomationElementRepresenting>> AutomationElement::children() const {
    std::vector<std::shared_ptr<AutomationElementRepresenting>> wrapped;
    for (ulmark::Element& child : element_.children(false).value_or(std::vector<ulmark::Element>{}))
        wrapped.push_back(wrap(std::move(child)));
    return wrapped;
}

std::vector<std::shared_ptr<AutomationElementRepresenting>> AutomationElement::automationOwnedScrollBars() const {
    std::vector<std::shared_ptr<AutomationElementRepresenting>> bars;
    for (auto bar : {element_.horizontalScrollBar(), element_.verticalScrollBar()}) {
        if (bar)
            bars.push_back(wrap(std::move(*bar)));
    }
    return bars;
}

std::optional<FocusedElementIdentity> AutomationElement::focusedElementIdentity() const {
    const auto ax = platform::ax::backend();
    const platform::ax::ElementRef& element = element_.underlyingElement;
    const auto pid = ax->getPid(element);
    if (pid.error != code::success || !pid.value || *pid.value <= 0)
        return std::nullopt;
    std::optional<std::int64_t> windowID = nonzeroWindowNumber(element);
    if (!windowID) {
        const auto window = copy(element, "AXWindow");
        if (!window || window->elementValue() == nullptr)
            return std::nullopt;
        const platform::ax::ElementRef windowElement = *window->elementValue();
        ax->setMessagingTimeout(windowElement, 0.05f);
        const platform::ScopeExit reset([&]() noexcept { ax->setMessagingTimeout(windowElement, 0); });
        windowID = nonzeroWindowNumber(windowElement);
        if (!windowID)
            return std::nullopt;
    }
    const auto role = element_.role();
    if (!role)
        return std::nullopt;
    const auto frame = element_.frame();
    if (!frame || frame->isEmpty())
        return std::nullopt;
    return FocusedElementIdentity{*pid.value, *windowID, *role, stringAttribute("AXTitle"), element_.identifier(),
                                  *frame};
}

bool AutomationElement::supportsAction(std::string_view action) const {
    const auto names = platform::ax::backend()->copyActionNames(element_.underlyingElement);
    const std::vector<std::string> actions = names.error == code::success && names.value
                                                 ? *names.value
                                                 : element_.supportedActions().value_or(std::vector<std::string>{});
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

std::optional<std::string> AutomationElement::stringAttribute(const std::string& name) const {
    return element_.attribute(ulmark::Attribute<std::string>(name));
}

std::optional<double> AutomationElement::doubleAttribute(std::string_view name) const {
    const auto value = copy(element_.underlyingElement, name);
    if (!value || value->kind() != Value::Kind::number)
        return std::nullopt;
    return value->doubleValue();
}

void AutomationElement::setAutomationValue(const UIElementValue& value) const {
    const Value native = value.visit(platform::Overloaded{
        [](const UIElementValue::Bool& v) { return Value::boolean(v.value); },
        [](const UIElementValue::Int& v) { return Value::integer(v.value); },
        [](const UIElementValue::Double& v) { return Value::real(v.value); },
        [](const UIElementValue::String& v) { return Value::string(v.value); },
    });
    write(element_.underlyingElement, "AXValue", native);
}

std::optional<bool> AutomationElement::selectedValue() const {
    const auto value = copy(element_.underlyingElement, "AXSelected");
    return value ? value->boolValue() : std::nullopt;
}

void AutomationElement::setAutomationSelected(bool selected) const {
    write(element_.underlyingElement, "AXSelected", Value::boolean(selected));
}

} // namespace tovik::automation
