#include "Platform/Desktop/MenuItemModifiers.hpp"

namespace platform::ax {

cg::EventFlags menuItemModifierFlags(std::int64_t attributeValue) {
    if (attributeValue < 0)
        return {};
    constexpr cg::EventFlags keyEquivalentModifiers = cg::EventFlags::shift() | cg::EventFlags::control() |
                                                      cg::EventFlags::alternate() | cg::EventFlags::command();
    return cg::EventFlags(static_cast<std::uint64_t>(attributeValue)) & keyEquivalentModifiers;
}

std::int64_t menuModifierMask(std::int64_t attributeValue) {
    const cg::EventFlags flags = menuItemModifierFlags(attributeValue);
    std::int64_t mask = 0;
    if (flags.contains(cg::EventFlags::shift()))
        mask |= 1;
    if (flags.contains(cg::EventFlags::alternate()))
        mask |= 2;
    if (flags.contains(cg::EventFlags::control()))
        mask |= 4;
    if (!flags.contains(cg::EventFlags::command()))
        mask |= 8;
    return mask;
}

} // namespace platform::ax
