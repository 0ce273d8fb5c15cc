#pragma once

#include "TovikAutomationKit/AutomationVocabulary/AutomationElementRepresenting.hpp"

namespace tovik::automation {

// The automation library's handle on one live accessibility element.
class AutomationElement final : public AutomationElementRepresenting {
public:
    explicit AutomationElement(ulmark::Element element) : element_(std::move(element)) {}

    const ulmark::Element& element() const override { return element_; }
    std::optional<std::string> role() const override { return element_.role(); }
    std::optional<std::string> subrole() const override { return element_.subrole(); }
    std::optional<platform::Rect> frame() const override { return element_.frame(); }
    std::optional<bool> isEnabled() const override { return element_.isEnabled(); }
    std::optional<bool> isFocused() const override { return element_.isFocused(); }
    std::optional<std::vector<std::string>> supportedActions() const override { return element_.supportedActions(); }
    bool isAttributeSettable(std::string_view named) const override { return element_.isAttributeSettable(named); }

    std::optional<platform::Value> value() const override;
    std::vector<std::shared_ptr<AutomationElementRepresenting>> children() const override;
    std::vector<std::shared_ptr<AutomationElementRepresenting>> automationOwnedScrollBars() const override;
    // Process, window, role, title, identifier and frame; none without a process, a window
    // number, a role or a frame that is not empty. The element's window is asked with a 50 ms
    // messaging time-out, reset afterwards.
    std::optional<FocusedElementIdentity> focusedElementIdentity() const override;
    bool supportsAction(std::string_view action) const override;
    std::optional<std::string> stringAttribute(const std::string& name) const override;
    std::optional<double> doubleAttribute(std::string_view name) const override;
    void setAutomationValue(const UIElementValue& value) const override;
    std::optional<bool> selectedValue() const override;
    void setAutomationSelected(bool selected) const override;

private:
    ulmark::Element element_;
};

} // namespace tovik::automation
