#include "TovikFoundation/SharedVocabulary/KeyboardChord.hpp"
#include "TovikFoundation/SharedVocabulary/KeyboardPrimaryKeyAliases.hpp"

#include <map>
#include <set>

#include "Platform/Core/Text/Text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kSyntaxHelp =
    "Use case-insensitive macOS key names joined with '+' (cmd+shift+t). delete (also Delete, backspace or "
    "del) "
    "erases backward; forwarddelete/forward_delete erase forward. Use cmd/command for Command, not super.";

const std::map<std::string, std::string, std::less<>>& modifierAliases() {
    static const std::map<std::string, std::string, std::less<>> aliases = {
        {"cmd", "cmd"}, {"command", "cmd"}, {"shift", "shift"},  {"option", "alt"},
        {"alt", "alt"}, {"ctrl", "ctrl"},   {"control", "ctrl"}, {"fn", "fn"},
    };
    return aliases;
}

const std::set<std::string, std::less<>>& primaryKeys() {
    static const std::set<std::string, std::less<>> keys = [] {
        std::set<std::string, std::less<>> result = {
            "return", "tab",       "space",     "delete",        "escape", "capslock",     "clear",
            "help",   "home",      "pageup",    "forwarddelete", "end",    "pagedown",     "left",
            "right",  "down",      "up",        "equal",         "minus",  "rightbracket", "leftbracket",
            "quote",  "semicolon", "backslash", "comma",         "slash",  "period",       "grave",
        };
        for (int number = 1; number <= 12; ++number)
            result.insert("f" + std::to_string(number));
        for (char letter = 'a'; letter <= 'z'; ++letter)
            result.insert(std::string(1, letter));
        for (char digit = '0'; digit <= '9'; ++digit)
            result.insert(std::string(1, digit));
        return result;
    }();
    return keys;
}

std::string normalizedPrimaryKey(const std::string& token) {
    const auto& aliases = keyboardPrimaryKeyAliases();
    if (auto alias = aliases.find(token); alias != aliases.end())
        return alias->second;
    return token;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += separator;
        result += parts[i];
    }
    return result;
}

} // namespace

const std::map<std::string, std::string, std::less<>>& keyboardPrimaryKeyAliases() {
    static const std::map<std::string, std::string, std::less<>> aliases = {
        {"enter", "return"},
        {"esc", "escape"},
        {"backspace", "delete"},
        {"del", "delete"},
        {"spacebar", "space"},
        {"page_up", "pageup"},
        {"page_down", "pagedown"},
        {"forward_delete", "forwarddelete"},
        {"arrow_left", "left"},
        {"arrow_right", "right"},
        {"arrow_down", "down"},
        {"arrow_up", "up"},
        {"left_bracket", "leftbracket"},
        {"[", "leftbracket"},
        {"right_bracket", "rightbracket"},
        {"]", "rightbracket"},
        {"=", "equal"},
        {"-", "minus"},
        {"'", "quote"},
        {";", "semicolon"},
        {"\\", "backslash"},
        {",", "comma"},
        {"/", "slash"},
        {".", "period"},
        {"`", "grave"},
        {"caps_lock", "capslock"},
    };
    return aliases;
}

std::optional<std::string> KeyboardChordError::errorDescription() const {
    const Invalid& invalid = *as<Invalid>();
    return "Invalid chord '" + invalid.text + "'. " + std::string(kSyntaxHelp);
}

KeyboardChord::KeyboardChord(std::string_view parsing) {
    const auto fail = [&] { return KeyboardChordError::invalid(std::string(parsing)); };

    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = parsing.find('+', start);
        const std::string_view piece =
            parsing.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        tokens.push_back(platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(piece)));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    for (const std::string& token : tokens) {
        if (token.empty())
            throw fail();
    }

    std::string primary = normalizedPrimaryKey(tokens.back());
    if (!primaryKeys().contains(primary))
        throw fail();

    std::vector<std::string> keys;
    std::set<std::string, std::less<>> taken;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const auto& aliases = modifierAliases();
        const auto modifier = aliases.find(tokens[i]);
        if (modifier == aliases.end())
            throw fail();
        if (!taken.insert(modifier->second).second)
            throw fail();
        keys.push_back(modifier->second);
    }
    keys.push_back(std::move(primary));
    keys_ = std::move(keys);
}

std::string KeyboardChord::serviceKeys() const {
    return joined(keys_, ",");
}

std::string KeyboardChord::displayValue() const {
    return joined(keys_, "+");
}

std::string_view KeyboardChord::syntaxHelp() {
    return kSyntaxHelp;
}

} // namespace tovik
