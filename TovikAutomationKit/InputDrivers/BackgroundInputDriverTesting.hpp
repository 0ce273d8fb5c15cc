#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationElementRepresenting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation::testing {

// An element whose reads are whatever the test sets; it records the selections written to it.
class BackgroundScriptedElement final : public AutomationElementRepresenting {
public:
    BackgroundScriptedElement(std::string label, std::optional<std::string> role,
                              std::optional<platform::Rect> frame)
        : name(std::move(label)), role_(std::move(role)), frame_(frame),
          element_(platform::ax::ElementRef::node(1, nextNode_++, 1)) {}

    const ulmark::Element& element() const override { return element_; }
    std::optional<std::string> role() const override { return role_; }
    std::optional<std::string> subrole() const override { return subrole_; }
    std::optional<platform::Rect> frame() const override { return frame_; }
    std::optional<bool> isEnabled() const override { return enabled_; }
    std::optional<bool> isFocused() const override { return false; }
    std::optional<std::vector<std::string>> supportedActions() const override {
        return std::vector<std::string>(actions_.begin(), actions_.end());
    }
    bool isAttributeSettable(std::string_view named) const override {
        return settable_.count(std::string(named)) != 0;
    }
    std::optional<platform::Value> value() const override { return std::nullopt; }
    std::vector<std::shared_ptr<AutomationElementRepresenting>> children() const override { return {}; }
    std::vector<std::shared_ptr<AutomationElementRepresenting>> automationOwnedScrollBars() const override {
        return {};
    }
    std::optional<FocusedElementIdentity> focusedElementIdentity() const override { return std::nullopt; }
    bool supportsAction(std::string_view action) const override {
        return actions_.count(std::string(action)) != 0;
    }
    std::optional<std::string> stringAttribute(const std::string&) const override { return std::nullopt; }
    std::optional<double> doubleAttribute(std::string_view) const override { return std::nullopt; }
    void setAutomationValue(const UIElementValue&) const override {}
    std::optional<bool> selectedValue() const override { return std::nullopt; }
    void setAutomationSelected(bool selected) const override { selectedWrites.push_back(selected); }

    BackgroundScriptedElement& actions(std::set<std::string> names) {
        actions_ = std::move(names);
        return *this;
    }
    BackgroundScriptedElement& settable(std::set<std::string> names) {
        settable_ = std::move(names);
        return *this;
    }
    BackgroundScriptedElement& enabled(std::optional<bool> value) {
        enabled_ = value;
        return *this;
    }
    BackgroundScriptedElement& subrole(std::string value) {
        subrole_ = std::move(value);
        return *this;
    }

    std::string name;
    mutable std::vector<bool> selectedWrites;

private:
    static inline std::uint64_t nextNode_ = 1;
    std::optional<std::string> role_;
    std::optional<std::string> subrole_;
    std::optional<platform::Rect> frame_;
    std::optional<bool> enabled_ = true;
    std::set<std::string> actions_;
    std::set<std::string> settable_;
    ulmark::Element element_;
};

// What `body`, run outside every domain as on a read lane, threw: "stale: ", "invalid: " or "unavailable: "
// and the text of those TovikError cases, "failure: " and a failure's message (with " / " and its hint when
// it has one), or the description of anything else; "no error" when it returned.
template <typename F> std::string backgroundInputErrorText(F&& body) {
    try {
        ulmark::testing::outsideEveryDomain(body);
    } catch (const TovikError& error) {
        if (const auto* stale = error.as<TovikError::SnapshotStale>())
            return "stale: " + stale->text;
        if (const auto* invalid = error.as<TovikError::InvalidInput>())
            return "invalid: " + invalid->message;
        if (const auto* unavailable = error.as<TovikError::ServiceUnavailable>())
            return "unavailable: " + unavailable->message;
        return "tovik: " + error.localizedDescription();
    } catch (const DesktopActionFailure& failure) {
        // A refusal with nothing sent, or any other failure.
        const bool refused = failure.outcome().state() == DesktopActionOutcome::State::refused &&
                             failure.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>();
        return (refused ? "refused: " : "failure: ") + failure.message() +
               (failure.hint() ? " / " + *failure.hint() : std::string());
    } catch (...) {
        return "other: " + platform::localizedDescriptionOf(std::current_exception());
    }
    return "no error";
}

} // namespace tovik::automation::testing
