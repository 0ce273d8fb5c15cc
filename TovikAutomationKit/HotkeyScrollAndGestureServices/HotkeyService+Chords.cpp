/*
 * Turns hotkey text such as "cmd+shift+t" into modifier flags plus one key code. The text is first
 * split into normalized names, and the chord constructor then sorts each name into modifier or
 * primary key, throwing unless exactly one primary key is found. The alias and key-code tables
 * behind this are built on first use and shared by later calls. The two shortcut predicates run
 * the same path but answer false where it would throw.
 */
#include <exception>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Utf8Scalars.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikFoundation/SharedVocabulary/KeyboardPrimaryKeyAliases.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::cg::EventFlags;

// Trimmed, lower-cased and mapped through the alias table: one element as both the parser and
// the chord see it.
std::string normalizedKey(std::string_view element) {
    std::string key = platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(element));
    const auto& aliases = HotkeyService::HotkeyKey::aliases();
    // The lookup is done once and its result is not looked up again, so an alias has to map
    // straight to a final name, not to another alias.
    if (const auto alias = aliases.find(key); alias != aliases.end())
        return alias->second;
    return key;
}

// Expects a name that already went through normalizedKey: "command" is not recognized here, only
// "cmd". An empty result tells the chord to try the key-code table instead.
std::optional<EventFlags> modifierFlag(std::string_view key) {
    if (key == "cmd")
        return EventFlags::command();
    if (key == "shift")
        return EventFlags::shift();
    if (key == "alt")
        return EventFlags::alternate();
    if (key == "ctrl")
        return EventFlags::control();
    if (key == "fn")
        return EventFlags::secondaryFn();
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& keys) {
    std::string result;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            result += "+";
        result += keys[i];
    }
    return result;
}

bool isSeparator(char32_t scalar) {
    return scalar == U',' || scalar == U'+' || platform::text::isWhitespaceOrNewline(scalar);
}

bool isCommandChord(std::string_view text, std::string_view primaryKey) {
    try {
        const HotkeyService::HotkeyChord chord(HotkeyService::parsedKeys(text));
        // The flags must be equal, not merely contain command, so "cmd+shift+v" is not the plain
        // paste chord. Text that does not parse, empty text included, ends in the catch and counts
        // as no match.
        return chord.primaryKey == primaryKey && chord.modifierFlags == EventFlags::command();
    } catch (...) {
        return false;
    }
}

} // namespace

// The modifiers' other names, then the primary keys' other names the chord vocabulary reads too.
const std::map<std::string, std::string, std::less<>>& HotkeyService::HotkeyKey::aliases() {
    static const std::map<std::string, std::string, std::less<>> table = [] {
        // A name containing "+" can match only when an element is handed directly to the chord,
        // because parsedKeys splits at that character.
        std::map<std::string, std::string, std::less<>> result{
            {"command", "cmd"},   {"meta", "cmd"},     {"win", "cmd"},      {"windows", "cmd"},
            {"cmdorctrl", "cmd"}, {"cmd+ctrl", "cmd"}, {"control", "ctrl"}, {"option", "alt"},
            {"opt", "alt"},       {"function", "fn"},
        };
        const auto& primary = keyboardPrimaryKeyAliases();
        // Inserting into a map keeps entries that are already there, so a name present in both
        // tables keeps its modifier meaning.
        result.insert(primary.begin(), primary.end());
        return result;
    }();
    return table;
}

// Keyed by normalized names. The codes do not follow the order of letters or digits ("5" is 23
// while "6" is 22), and 0 is a real key, "a", so a zero code cannot stand for "no key".
const std::map<std::string, std::uint16_t, std::less<>>& HotkeyService::HotkeyPrimaryKey::keyCodes() {
    static const std::map<std::string, std::uint16_t, std::less<>> table{
        {"a", 0},
        {"s", 1},
        {"d", 2},
        {"f", 3},
        {"h", 4},
        {"g", 5},
        {"z", 6},
        {"x", 7},
        {"c", 8},
        {"v", 9},
        {"b", 11},
        {"q", 12},
        {"w", 13},
        {"e", 14},
        {"r", 15},
        {"y", 16},
        {"t", 17},
        {"o", 31},
        {"u", 32},
        {"i", 34},
        {"p", 35},
        {"l", 37},
        {"j", 38},
        {"k", 40},
        {"n", 45},
        {"m", 46},
        {"1", 18},
        {"2", 19},
        {"3", 20},
        {"4", 21},
        {"6", 22},
        {"5", 23},
        {"9", 25},
        {"7", 26},
        {"8", 28},
        {"0", 29},
        {"equal", 24},
        {"minus", 27},
        {"rightbracket", 30},
        {"leftbracket", 33},
        {"quote", 39},
        {"semicolon", 41},
        {"backslash", 42},
        {"comma", 43},
        {"slash", 44},
        {"period", 47},
        {"grave", 50},
        {"return", 36},
        {"tab", 48},
        {"space", 49},
        {"delete", 51},
        {"escape", 53},
        {"capslock", 57},
        {"clear", 71},
        {"help", 114},
        {"home", 115},
        {"pageup", 116},
        {"forwarddelete", 117},
        {"end", 119},
        {"pagedown", 121},
        {"left", 123},
        {"right", 124},
        {"down", 125},
        {"up", 126},
        {"f1", 122},
        {"f2", 120},
        {"f3", 99},
        {"f4", 118},
        {"f5", 96},
        {"f6", 97},
        {"f7", 98},
        {"f8", 100},
        {"f9", 101},
        {"f10", 109},
        {"f11", 103},
        {"f12", 111},
    };
    return table;
}

// Order and duplicates are kept, and empty pieces are dropped: "cmd + shift,t" is cut into "cmd",
// two empty pieces, "shift" and "t", and gives three names. Comma is a separator, so that key has
// to be written as "comma".
std::vector<std::string> HotkeyService::parsedKeys(std::string_view text) {
    std::vector<std::string> keys;
    const auto take = [&](std::string_view piece) {
        std::string key = normalizedKey(piece);
        if (!key.empty())
            keys.push_back(std::move(key));
    };
    std::size_t start = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        const auto decoded = platform::text::detail::decodeScalar(text, index);
        // Bytes that do not decode are not separators; they stay in the piece and make it an
        // unknown key later.
        if (decoded.valid && isSeparator(decoded.scalar)) {
            take(text.substr(start, index - start));
            start = index + decoded.length;
        }
        index += decoded.length;
    }
    // The last piece has no separator after it. If the text ended with one, the piece is empty and
    // take drops it.
    take(text.substr(start));
    if (keys.empty())
        throw TovikError::invalidInput(std::string("Hotkey string is empty"));
    return keys;
}

// Modifiers may come before or after the primary key, and a repeated modifier changes nothing
// because flags are combined with OR. Elements are normalized again here, so callers may pass
// names that did not come from parsedKeys.
HotkeyService::HotkeyChord::HotkeyChord(const std::vector<std::string>& keys) {
    bool hasPrimary = false;
    for (const std::string& element : keys) {
        const std::string key = normalizedKey(element);
        if (const auto flag = modifierFlag(key)) {
            modifierFlags = modifierFlags | *flag;
            continue;
        }
        const auto& codes = HotkeyPrimaryKey::keyCodes();
        const auto code = codes.find(key);
        if (code == codes.end())
            throw TovikError::invalidInput("Invalid hotkey: " + joined(keys));
        // A second primary key is refused even when it equals the first: "a", "a" fails with
        // "Invalid hotkey: a+a".
        if (hasPrimary)
            throw TovikError::invalidInput("Invalid hotkey: " + primaryKey + "+" + key);
        hasPrimary = true;
        primaryKey = key;
        keyCode = code->second;
    }
    // Reached with modifiers alone or with an empty list.
    if (!hasPrimary)
        throw TovikError::invalidInput("Invalid hotkey: " + joined(keys));
}

bool HotkeyService::isPasteShortcut(std::string_view text) {
    return isCommandChord(text, "v");
}

bool HotkeyService::isSelectAllShortcut(std::string_view text) {
    return isCommandChord(text, "a");
}

} // namespace tovik::automation
