#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TovikFoundation/SharedVocabulary/KeyboardChordError.hpp"

namespace tovik {

// A key chord in canonical form: zero or more modifiers ("cmd", "shift", "alt", "ctrl", "fn"),
// each at most once and in the order written, followed by exactly one primary key name.
class KeyboardChord {
public:
    // Parses a chord such as "cmd+shift+t" (case-insensitive, blanks around each part ignored,
    // common aliases such as "command", "option", "esc" or "backspace" accepted). Throws
    // KeyboardChordError::invalid with the input unchanged for anything else.
    explicit KeyboardChord(std::string_view parsing);

    const std::vector<std::string>& keys() const { return keys_; }
    // "cmd,shift,t": the form the input services take.
    std::string serviceKeys() const;
    // "cmd+shift+t".
    std::string displayValue() const;

    static std::string_view syntaxHelp();

    friend bool operator==(const KeyboardChord&, const KeyboardChord&) = default;

private:
    std::vector<std::string> keys_;
};

} // namespace tovik
