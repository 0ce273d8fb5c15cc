#pragma once

#include <string_view>

namespace tovik::automation {

// The advice that keyboard-focus refusals give: appended to their message or given as the hint.
struct BackgroundKeyboardFocusRemediation {
    BackgroundKeyboardFocusRemediation() = delete;

    static constexpr std::string_view message = "Background keystrokes follow the application's own keyboard "
                                                "focus and cannot be aimed at a window that "
                                                "does not hold it; such a window also refuses accessibility "
                                                "focus requests, so no amount of retrying moves "
                                                "focus there in the background. To write into this window "
                                                "without focusing it, inspect it and set its editable "
                                                "element's value (`action` with op `type`). Focus the "
                                                "window first (`management` with op `focus`) only when "
                                                "it may take focus.";
};

} // namespace tovik::automation
