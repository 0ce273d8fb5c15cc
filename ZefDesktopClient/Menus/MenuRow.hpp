#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuStructure.hpp"

namespace zef::client {

// One row of the flattened menu inventory: the literal titles from the top-level menu down to
// this entry, and what the entry is. Rows are for discovery only, never an input authority.
struct MenuRow {
#define ZEF_MENU_ROW_KIND_CASES(X) X(menu, "menu") X(separator, "separator") X(item, "item")
    PLATFORM_NESTED_ENUM(Kind, ZEF_MENU_ROW_KIND_CASES)
#undef ZEF_MENU_ROW_KIND_CASES

    std::vector<std::string> path;
    Kind kind = Kind::item;
    std::optional<std::string> shortcut;

    // Depth first in the host's order: each top-level menu's row, then its items, each item
    // followed by its submenu before its next sibling. Every item gets a row whatever its
    // enabled or checked state; titles are kept exactly as the host sent them.
    static std::vector<MenuRow> flatten(const tovik::automation::MenuStructure& structure);

    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

} // namespace zef::client

// Written only: the agent reads it.
template <> struct platform::json::Coding<zef::client::MenuRow> {
    static void encode(Encoder& encoder, const zef::client::MenuRow& value);
};
