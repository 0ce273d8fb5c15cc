#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver+Support.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/MenuHotkeyChord.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"

namespace tovik::automation {

namespace {

using Element = std::shared_ptr<AutomationElementRepresenting>;

constexpr std::int64_t kMenuSearchBudget = 600;
constexpr float kMenuBarReadTimeout = 1.0F;

ActionInputError malformedMenuAttribute(const std::string& name) {
    return ActionInputError::failed("Menu shortcut attribute " + name + " is malformed");
}

std::string menuRole(const MenuShortcutReader& reader, const AutomationElementRepresenting& element) {
    const auto role = reader.attribute("AXRole", element);
    if (!role)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::attributeUnsupported());
    if (role->stringValue() == nullptr)
        throw malformedMenuAttribute("AXRole");
    return *role->stringValue();
}

class MenuItemSearch {
public:
    MenuItemSearch(const MenuShortcutReader& reader, const MenuHotkeyChord& chord) : reader_(reader), chord_(chord) {}

    Element inMenuBar(const AutomationElementRepresenting& menuBar) {
        for (const auto& child : reader_.children(menuBar)) {
            if (budget_ <= 0)
                return nullptr;
            --budget_;
            if (const auto menu = submenu(*child))
                if (auto match = inMenuChildren(*menu))
                    return match;
        }
        return nullptr;
    }

private:
    Element submenu(const AutomationElementRepresenting& element) const {
        for (const auto& child : reader_.children(element))
            if (menuRole(reader_, *child) == "AXMenu")
                return child;
        return nullptr;
    }

    Element inMenuChildren(const AutomationElementRepresenting& menu) {
        for (const auto& child : reader_.children(menu)) {
            if (budget_ < 1)
                return nullptr;
            --budget_;
            if (menuRole(reader_, *child) == "AXMenuItem" && matches(*child))
                return child;
            if (const auto nested = submenu(*child))
                if (auto match = inMenuChildren(*nested))
                    return match;
        }
        return nullptr;
    }

    bool matches(const AutomationElementRepresenting& item) const {
        const auto character = reader_.attribute("AXMenuItemCmdChar", item);
        if (!character)
            return false;
        if (character->stringValue() == nullptr)
            throw malformedMenuAttribute("AXMenuItemCmdChar");
        const auto& text = *character->stringValue();
        if (text.empty() || MenuHotkeyChord::normalizedCommandCharacter(text) != chord_.key)
            return false;
        return reader_.isEnabled(item) && MenuHotkeyChord::modifiers(reader_.modifiers(item)) == chord_.modifierSet;
    }

    const MenuShortcutReader& reader_;
    const MenuHotkeyChord& chord_;
    std::int64_t budget_ = kMenuSearchBudget;
};

} // namespace

ActionInputDriving::Action ActionInputDriver::tryHotkey(const platform::workspace::RunningApplication& application,
                                                        const std::vector<std::string>& keys) const {
    const MenuHotkeyChord chord(keys);
    const ulmark::Element root(platform::ax::backend()->createApplication(application.processIdentifier()));
    const auto menuBar = root.menuBarWithTimeout(kMenuBarReadTimeout);
    if (!menuBar)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
    const auto item = MenuItemSearch(menuReader_, chord).inMenuBar(AutomationElement(*menuBar));
    if (!item)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::menuShortcutUnavailable());
    try {
        return performAction("AXPress", *item);
    } catch (const ActionInputError& error) {
        // The item may be Close or Quit: a press that may have run is never a plain refusal.
        if (!mayHaveLanded(error))
            throw;
        throw InputDeliveryIndeterminateError(InputDeliveryIndeterminateError::Operation::hotkey, 1,
                                              error.localizedDescription(), actionInputActionDelivery());
    }
}

} // namespace tovik::automation
