#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Desktop/EventFlags.hpp"

namespace tovik::automation {

// Key chords as every hotkey request spells them ("cmd+shift+t", "cmd, v"): parsing into
// canonical key names and building one chord of a primary key and modifier flags. Pure: no
// platform call and no state beyond two constant tables. This vocabulary is deliberately not
// the client's chord syntax (`tovik::KeyboardChord`): the modifiers' names and the errors
// differ, while the primary keys' other names are that syntax's own table.
class HotkeyService {
public:
    // Alternative key names (lower case) to their canonical names.
    struct HotkeyKey {
        static const std::map<std::string, std::string, std::less<>>& aliases();
    };

    // Canonical primary-key names to the ANSI keyboard's virtual key codes. Modifiers are never
    // primary keys.
    struct HotkeyPrimaryKey {
        static const std::map<std::string, std::uint16_t, std::less<>>& keyCodes();
    };

    // One primary key with its code and the modifier flags around it.
    struct HotkeyChord {
        std::string primaryKey;
        std::uint16_t keyCode = 0;
        platform::cg::EventFlags modifierFlags;

        // Normalises each element again, so an unparsed list is accepted too. Throws
        // `TovikError.invalidInput` ("Invalid hotkey: …") for an unknown key, a second primary
        // key or none.
        explicit HotkeyChord(const std::vector<std::string>& keys);

        friend bool operator==(const HotkeyChord&, const HotkeyChord&) = default;
    };

    // What the key-posting routines take, field for field from a chord.
    struct HotkeyPlan {
        std::string primaryKey;
        std::uint16_t keyCode = 0;
        platform::cg::EventFlags modifierFlags;

        friend bool operator==(const HotkeyPlan&, const HotkeyPlan&) = default;
    };

    // The canonical key names of a chord text in input order, duplicates kept. Throws
    // `TovikError.invalidInput` "Hotkey string is empty" when no name is left.
    static std::vector<std::string> parsedKeys(std::string_view text);

    // Command-V exactly (no other modifier); never throws.
    static bool isPasteShortcut(std::string_view text);
    // Command-A exactly; never throws.
    static bool isSelectAllShortcut(std::string_view text);
};

} // namespace tovik::automation
