#include "TovikAutomationKit/AccessibilityReading/MenuHotkeyChord.hpp"

#include <map>
#include <optional>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"

namespace tovik::automation {

namespace {

const std::map<std::string, std::string>& hotkeyAliases() {
    static const std::map<std::string, std::string> aliases{
        {"command", "cmd"},        {"control", "ctrl"},        {"option", "alt"},     {"opt", "alt"},
        {"spacebar", "space"},     {"left_bracket", "leftbracket"}, {"[", "leftbracket"},
        {"right_bracket", "rightbracket"}, {"]", "rightbracket"}, {"=", "equal"},     {"-", "minus"},
        {"'", "quote"},            {";", "semicolon"},         {"\\", "backslash"},   {",", "comma"},
        {"/", "slash"},            {".", "period"},            {"`", "grave"},
    };
    return aliases;
}

const std::map<std::string, std::string>& namedCommandCharacters() {
    static const std::map<std::string, std::string> characters{
        {"space", " "}, {"leftbracket", "["}, {"rightbracket", "]"}, {"equal", "="},  {"minus", "-"},
        {"quote", "'"}, {"semicolon", ";"},   {"backslash", "\\"},   {"comma", ","},  {"slash", "/"},
        {"period", "."}, {"grave", "`"},
    };
    return characters;
}

bool isOneCharacter(const std::string& text) { return platform::text::graphemeCount(text) == 1; }

std::optional<std::string> commandCharacterOfName(const std::string& name) {
    if (isOneCharacter(name))
        return name;
    const auto named = namedCommandCharacters().find(name);
    if (named == namedCommandCharacters().end())
        return std::nullopt;
    return named->second;
}

} // namespace

std::string MenuHotkeyChord::normalizedKey(const std::string& name) {
    auto normalized = platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(name));
    const auto alias = hotkeyAliases().find(normalized);
    return alias == hotkeyAliases().end() ? normalized : alias->second;
}

MenuHotkeyChord::MenuHotkeyChord(const std::vector<std::string>& keys) {
    const auto unavailable = [] {
        return ActionInputError::unsupported(ActionInputUnsupportedReason::menuShortcutUnavailable());
    };
    std::optional<std::string> found;
    for (const auto& given : keys) {
        const auto name = normalizedKey(given);
        if (name.empty())
            continue;
        if (name == "cmd" || name == "shift" || name == "alt" || name == "ctrl") {
            modifierSet.insert(name);
            continue;
        }
        const auto character = commandCharacterOfName(normalizedKey(name));
        if (!character || found)
            throw unavailable();
        found = character;
    }
    if (!found)
        throw unavailable();
    key = *found;
}

std::string MenuHotkeyChord::normalizedCommandCharacter(const std::string& character) {
    if (character == " ")
        return character;
    const auto normalized = normalizedKey(character);
    if (const auto known = commandCharacterOfName(normalized))
        return *known;
    return platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(character));
}

std::set<std::string> MenuHotkeyChord::modifiers(std::int64_t fromMenuItemModifiers) {
    std::set<std::string> names;
    if ((fromMenuItemModifiers & 8) == 0)
        names.insert("cmd");
    if ((fromMenuItemModifiers & 1) != 0)
        names.insert("shift");
    if ((fromMenuItemModifiers & 2) != 0)
        names.insert("alt");
    if ((fromMenuItemModifiers & 4) != 0)
        names.insert("ctrl");
    return names;
}

} // namespace tovik::automation
