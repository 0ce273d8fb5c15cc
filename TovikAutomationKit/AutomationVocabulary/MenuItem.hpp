#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/KeyboardShortcut.hpp"

namespace tovik::automation {

// One item of a menu with its submenu. A separator is titled "---"; `path` joins the titles
// from the top-level menu down to this item with " > ".
struct MenuItem {
    std::string title;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> ownerName;
    std::optional<KeyboardShortcut> keyboardShortcut;
    bool isEnabled = false;
    bool isChecked = false;
    bool isSeparator = false;
    std::vector<MenuItem> submenu; // empty when the item opens none
    std::string path;

    // Every item below this one, at every depth.
    std::int64_t totalSubitems() const;

    static constexpr std::string_view typeName = "MenuItem";
    void encode(platform::json::Encoder& encoder) const;
    static MenuItem decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
