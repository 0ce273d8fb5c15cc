#include "TovikAutomationKit/AgentExecution/AgentDisplayTokens.hpp"

#include <algorithm>
#include <map>

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation::AgentDisplayTokens {

namespace {

const std::map<std::string, std::string, std::less<>>& agentDisplayIcons() {
    static const auto* const icons = new std::map<std::string, std::string, std::less<>>{
        {"see", "[see]"},
        {"screenshot", "[see]"},
        {"window_capture", "[see]"},
        {"click", "[tap]"},
        {"dialog_click", "[tap]"},
        {"type", "[type]"},
        {"dialog_input", "[type]"},
        {"press", "[type]"},
        {"list_apps", "[apps]"},
        {"launch_app", "[apps]"},
        {"list_windows", "[win]"},
        {"focus_window", "[focus]"},
        {"resize_window", "[win]"},
        {"list_screens", "[scrn]"},
        {"list_spaces", "[space]"},
        {"switch_space", "[space]"},
        {"move_window_to_space", "[space]"},
        {"hotkey", "[key]"},
        {"wait", "[time]"},
        {"scroll", "[scrl]"},
        {"find_element", "[find]"},
        {"list_elements", "[find]"},
        {"focused", "[focus]"},
        {"shell", "[sh]"},
        {"menu_click", "[menu]"},
        {"list_menus", "[menu]"},
        {"list_dock", "[dock]"},
        {"dock_click", "[dock]"},
        {"dock_launch", "[dock]"},
        {"clipboard", "[clip]"},
        {"copy_to_clipboard", "[clip]"},
        {"paste_from_clipboard", "[clip]"},
        {"move", "[move]"},
        {"drag", "[move]"},
        {"swipe", "[move]"},
        {"task_completed", "[done]"},
        {"done", "[done]"},
        {"need_more_information", "[info]"},
        {"need_info", "[info]"},
        {"dialog", "[dialog]"},
    };
    return *icons;
}

} // namespace

std::string icon(std::string_view toolName) {
    std::string name = platform::text::lowercased(toolName);
    std::replace(name.begin(), name.end(), '-', '_');
    name = platform::text::trimmingWhitespacesAndNewlines(name);

    const auto& icons = agentDisplayIcons();
    if (const auto exact = icons.find(name); exact != icons.end())
        return exact->second;
    // Of several entries the name begins with ("dialog" and "dialog_click"), the longest is the
    // most specific, so the answer never depends on the table's order.
    const std::string* found = nullptr;
    std::size_t foundLength = 0;
    for (const auto& [key, value] : icons) {
        if (name.starts_with(key) && key.size() > foundLength) {
            found = &value;
            foundLength = key.size();
        }
    }
    return found != nullptr ? *found : "[tool]";
}

} // namespace tovik::automation::AgentDisplayTokens
