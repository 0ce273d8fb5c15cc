#pragma once

#include <string_view>

// The accessibility action names, for code that performs actions by name.
namespace ulmark::AXActionNames {

inline constexpr std::string_view kAXPressAction = "AXPress";
inline constexpr std::string_view kAXIncrementAction = "AXIncrement";
inline constexpr std::string_view kAXDecrementAction = "AXDecrement";
inline constexpr std::string_view kAXConfirmAction = "AXConfirm";
inline constexpr std::string_view kAXCancelAction = "AXCancel";
inline constexpr std::string_view kAXShowMenuAction = "AXShowMenu";
inline constexpr std::string_view kAXPickAction = "AXPick";
inline constexpr std::string_view kAXRaiseAction = "AXRaise";
inline constexpr std::string_view kAXSetValueAction = "AXSetValue";

} // namespace ulmark::AXActionNames
