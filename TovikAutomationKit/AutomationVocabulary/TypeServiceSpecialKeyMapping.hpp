#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "TovikFoundation/SharedVocabulary/SpecialKey.hpp"

namespace tovik::automation {

// The typing paths' one table from a special key's name to its virtual key code. It keeps its
// own spellings ("enter" is the keypad's Enter, not an alias of "return") apart from the chord
// vocabulary's aliases.
class TypeServiceSpecialKeyMapping {
public:
    TypeServiceSpecialKeyMapping() = delete;

    // Name (lower case, no separators) to virtual key code.
    static const std::map<std::string, std::uint16_t>& keyCodes();
    // Alias to name; no alias names another alias.
    static const std::map<std::string, std::string>& aliases();
    // Trimmed, lower-cased and resolved through one alias lookup.
    static std::string normalizedName(const std::string& for_);

    // The code of a special key, reached through its wire name; every key has one.
    static std::uint16_t keyCode(SpecialKey key);
};

} // namespace tovik::automation
