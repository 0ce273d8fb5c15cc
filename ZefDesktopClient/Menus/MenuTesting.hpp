#pragma once

// Test support: menu structures as a host returns them. Nothing here is used outside tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/MenuStructure.hpp"

namespace zef::client::testing {

inline tovik::automation::MenuItem menuItem(std::string title,
                                            std::optional<std::string> shortcut = std::nullopt,
                                            std::vector<tovik::automation::MenuItem> submenu = {}) {
    tovik::automation::MenuItem item;
    item.title = std::move(title);
    if (shortcut) {
        item.keyboardShortcut = tovik::automation::KeyboardShortcut{{"cmd"}, "x", *shortcut};
    }
    item.submenu = std::move(submenu);
    return item;
}

inline tovik::automation::MenuItem menuSeparator() {
    tovik::automation::MenuItem item = menuItem("---");
    item.isSeparator = true;
    return item;
}

inline tovik::automation::Menu topLevelMenu(std::string title,
                                            std::vector<tovik::automation::MenuItem> items) {
    tovik::automation::Menu menu;
    menu.title = std::move(title);
    menu.items = std::move(items);
    return menu;
}

// A small editor's menu bar of one process generation: a separator, shortcuts, a nested
// submenu and a disabled, checked item.
inline tovik::automation::MenuStructure editorMenus(std::int32_t pid, std::optional<std::uint64_t> start) {
    tovik::automation::MenuStructure structure;
    structure.application.name = "Notes";
    structure.application.bundleIdentifier = "com.example.Notes";
    structure.application.processIdentifier = pid;
    structure.application.processStartIdentity = start;
    tovik::automation::MenuItem bold = menuItem("Bold", "⌘B");
    bold.isEnabled = false;
    bold.isChecked = true;
    structure.menus = {
        topLevelMenu("Notes", {menuItem("Quit Notes", "⌘Q")}),
        topLevelMenu("File", {menuItem("New", "⌘N"), menuSeparator(), menuItem("Save", "⌘S")}),
        topLevelMenu("Format",
                     {menuItem("Font", std::nullopt, {bold, menuItem("Italic")}), menuItem("Plain")}),
    };
    return structure;
}

} // namespace zef::client::testing
