#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tovik::automation {

// A key chord as menu items carry it: one command character (lower case) and the modifier names
// "cmd", "shift", "alt" and "ctrl". The action input driver's own model of a chord.
struct MenuHotkeyChord {
    std::string key;
    std::set<std::string> modifierSet;

    // Throws ActionInputError::unsupported(menuShortcutUnavailable) for a chord without a key,
    // with two keys, or with a key name that is neither one character nor a named key.
    explicit MenuHotkeyChord(const std::vector<std::string>& keys);

    // Trimmed, lower-cased, then replaced by its alias ("command" is "cmd", "[" is "leftbracket").
    static std::string normalizedKey(const std::string& name);
    // A menu item's command character in the form a chord's key has.
    static std::string normalizedCommandCharacter(const std::string& character);
    // Bit 8 clear adds "cmd"; 1 "shift", 2 "alt", 4 "ctrl".
    static std::set<std::string> modifiers(std::int64_t fromMenuItemModifiers);

    friend bool operator==(const MenuHotkeyChord&, const MenuHotkeyChord&) = default;
};

} // namespace tovik::automation
