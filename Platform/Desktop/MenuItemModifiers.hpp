#pragma once

#include <cstdint>

#include "Platform/Desktop/EventFlags.hpp"

// What a menu item's "AXMenuItemCmdModifiers" holds on this platform: the modifier keys its key
// equivalent needs, as the event-flag bits of those keys (shift 0x20000, control 0x40000, option
// 0x80000, command 0x100000). 0 is the key alone. Every other bit means nothing, and a negative
// value is no mask at all, so it names no modifier either. The simulated desktop routes key
// equivalents by these bits; readers that compare the four-bit menu mask convert here.
namespace platform::ax {

// The modifiers a value of the attribute names: only shift, control, option and command.
cg::EventFlags menuItemModifierFlags(std::int64_t attributeValue);

// The same modifiers as the four-bit menu mask that the menu listing and the key-equivalent
// search compare: shift 1, option 2, control 4, and 8 when the command key is not needed.
// Always 0 to 15; the key alone is 8.
std::int64_t menuModifierMask(std::int64_t attributeValue);

} // namespace platform::ax
