#include "Platform/Desktop/MenuItemModifiers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace platform::ax {
namespace {

using cg::EventFlags;

// Values of the attribute, the modifiers they name and the same modifiers as the four-bit menu
// mask. The four-bit values themselves (1, 2, 4, 8, 15) name no modifier here: only bits 17 to 20
// count.
TEST(MenuItemModifiers, OnlyTheFourModifierBitsCount) {
    const EventFlags command = EventFlags::command();
    const EventFlags shift = EventFlags::shift();
    const EventFlags option = EventFlags::alternate();
    const EventFlags control = EventFlags::control();
    const struct {
        std::int64_t value;
        EventFlags flags;
        std::int64_t mask;
    } cases[] = {
        {0, {}, 8},
        {0x100000, command, 0},
        {0x120000, shift | command, 1},
        {0x180000, option | command, 2},
        {0x140000, control | command, 4},
        {0x1C0000, control | option | command, 6},
        {0x1E0000, shift | control | option | command, 7},
        {0x20000, shift, 9},
        {0xE0000, shift | control | option, 15},
        {1, {}, 8},
        {2, {}, 8},
        {4, {}, 8},
        {8, {}, 8},
        {15, {}, 8},
        // Caps lock, the keypad, help and fn, and bits far above them, mean nothing.
        {0x10000 | 0x200000 | 0x400000 | 0x800000 | 0xFFFF, {}, 8},
        {(std::int64_t{1} << 40) | 0x120000, shift | command, 1},
        {std::numeric_limits<std::int64_t>::max(), shift | control | option | command, 7},
        {-1, {}, 8},
        {-0x100000, {}, 8},
        {std::numeric_limits<std::int64_t>::min(), {}, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menuItemModifierFlags(c.value).rawValue(), c.flags.rawValue()) << c.value;
        EXPECT_EQ(menuModifierMask(c.value), c.mask) << c.value;
    }
}

} // namespace
} // namespace platform::ax
