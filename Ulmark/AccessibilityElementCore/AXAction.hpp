#pragma once

#include <string_view>

namespace ulmark {

// The actions the element API performs by case. Deliberately not constructible from a name:
// arbitrary action names go through the by-name form instead.
enum class AXAction { press, increment, decrement, confirm, cancel, showMenu, pick, raise, setValue };

// The platform action name of a case.
constexpr std::string_view rawValue(AXAction action) {
    switch (action) {
    case AXAction::press:
        return "AXPress";
    case AXAction::increment:
        return "AXIncrement";
    case AXAction::decrement:
        return "AXDecrement";
    case AXAction::confirm:
        return "AXConfirm";
    case AXAction::cancel:
        return "AXCancel";
    case AXAction::showMenu:
        return "AXShowMenu";
    case AXAction::pick:
        return "AXPick";
    case AXAction::raise:
        return "AXRaise";
    case AXAction::setValue:
        return "AXSetValue";
    }
    return {};
}

} // namespace ulmark
