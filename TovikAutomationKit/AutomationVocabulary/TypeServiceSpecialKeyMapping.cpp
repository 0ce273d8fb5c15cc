#include "TovikAutomationKit/AutomationVocabulary/TypeServiceSpecialKeyMapping.hpp"

#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"

namespace tovik::automation {

const std::map<std::string, std::uint16_t>& TypeServiceSpecialKeyMapping::keyCodes() {
    namespace keycode = platform::keyboard::keycode;
    static const std::map<std::string, std::uint16_t> table{
        {"return", keycode::return_},
        {"enter", keycode::keypadEnter},
        {"tab", keycode::tab},
        {"escape", keycode::escape},
        {"delete", keycode::delete_},
        {"forwarddelete", keycode::forwardDelete},
        {"space", keycode::space},
        {"left", keycode::leftArrow},
        {"right", keycode::rightArrow},
        {"up", keycode::upArrow},
        {"down", keycode::downArrow},
        {"pageup", keycode::pageUp},
        {"pagedown", keycode::pageDown},
        {"home", keycode::home},
        {"end", keycode::end},
        {"f1", keycode::f1},
        {"f2", keycode::f2},
        {"f3", keycode::f3},
        {"f4", keycode::f4},
        {"f5", keycode::f5},
        {"f6", keycode::f6},
        {"f7", keycode::f7},
        {"f8", keycode::f8},
        {"f9", keycode::f9},
        {"f10", keycode::f10},
        {"f11", keycode::f11},
        {"f12", keycode::f12},
        {"capslock", keycode::capsLock},
        {"clear", keycode::keypadClear},
        {"help", keycode::help},
    };
    return table;
}

const std::map<std::string, std::string>& TypeServiceSpecialKeyMapping::aliases() {
    static const std::map<std::string, std::string> table{
        {"esc", "escape"},         {"backspace", "delete"},
        {"del", "delete"},         {"forward_delete", "forwarddelete"},
        {"spacebar", "space"},     {"arrow_left", "left"},
        {"arrow_right", "right"},  {"arrow_up", "up"},
        {"arrow_down", "down"},    {"page_up", "pageup"},
        {"page_down", "pagedown"}, {"caps_lock", "capslock"},
    };
    return table;
}

std::string TypeServiceSpecialKeyMapping::normalizedName(const std::string& for_) {
    std::string name = platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(for_));
    const auto alias = aliases().find(name);
    if (alias != aliases().end())
        name = alias->second;
    return name;
}

std::uint16_t TypeServiceSpecialKeyMapping::keyCode(SpecialKey key) {
    const auto code = keyCodes().find(normalizedName(std::string(platform::rawValue(key))));
    PLATFORM_PRECONDITION(code != keyCodes().end(), "every special key has a virtual key code");
    return code->second;
}

} // namespace tovik::automation
