#pragma once

#include <set>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The key equivalent of a menu item. The modifiers are a set, written as a sorted array so
// equal sets always give the same text.
struct KeyboardShortcut {
    std::set<std::string> modifiers; // "cmd", "shift", "option", "ctrl"
    std::string key;                 // as the item reports it
    std::string displayString;       // modifier glyphs, then the key upper-cased

    static constexpr std::string_view typeName = "KeyboardShortcut";
    void encode(platform::json::Encoder& encoder) const;
    static KeyboardShortcut decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
