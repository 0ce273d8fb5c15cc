#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// How a menu-bar popover that is not open yet is opened before it is observed.
struct MenuBarPopoverOpenOptions {
    // The item to click; it is tried before the hints.
    std::optional<std::string> clickHint;
    // Wait after the click before looking again; 0 means no wait.
    std::uint64_t settleDelayNanoseconds = 0;
    // Observe an area around the click location when no popover window turns up.
    bool useClickLocationAreaFallback = false;

    friend bool operator==(const MenuBarPopoverOpenOptions&, const MenuBarPopoverOpenOptions&) = default;

    static constexpr std::string_view typeName = "MenuBarPopoverOpenOptions";
    void encode(platform::json::Encoder& encoder) const;
    static MenuBarPopoverOpenOptions decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
