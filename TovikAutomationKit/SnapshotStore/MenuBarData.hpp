#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The menus of an observed application; a record read with them writes them back unchanged.
struct MenuBarData {
    struct MenuItem {
        std::string title;
        bool enabled = false;
        bool hasSubmenu = false;
        std::optional<std::string> keyboardShortcut;
        // The submenu's items, nested to any depth.
        std::optional<std::vector<MenuItem>> items;

        friend bool operator==(const MenuItem&, const MenuItem&) = default;
        static constexpr std::string_view typeName = "MenuItem";
        void encode(platform::json::Encoder& encoder) const;
        static MenuItem decode(const platform::json::Decoder& decoder);
    };

    struct Menu {
        std::string title;
        std::vector<MenuItem> items;
        bool enabled = false;

        friend bool operator==(const Menu&, const Menu&) = default;
        static constexpr std::string_view typeName = "Menu";
        void encode(platform::json::Encoder& encoder) const;
        static Menu decode(const platform::json::Decoder& decoder);
    };

    std::vector<Menu> menus;

    friend bool operator==(const MenuBarData&, const MenuBarData&) = default;
    static constexpr std::string_view typeName = "MenuBarData";
    void encode(platform::json::Encoder& encoder) const;
    static MenuBarData decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
