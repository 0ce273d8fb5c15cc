#include "ZefDesktopClient/Menus/MenuRow.hpp"

namespace zef::client {

namespace {

void appendMenuItemRows(const std::vector<tovik::automation::MenuItem>& items,
                        const std::vector<std::string>& parent, std::vector<MenuRow>& rows) {
    for (const tovik::automation::MenuItem& item : items) {
        MenuRow row;
        row.path = parent;
        row.path.push_back(item.title);
        row.kind = item.isSeparator ? MenuRow::Kind::separator : MenuRow::Kind::item;
        if (item.keyboardShortcut)
            row.shortcut = item.keyboardShortcut->displayString;
        const std::vector<std::string> itemPath = row.path;
        rows.push_back(std::move(row));
        appendMenuItemRows(item.submenu, itemPath, rows);
    }
}

} // namespace

std::vector<MenuRow> MenuRow::flatten(const tovik::automation::MenuStructure& structure) {
    std::vector<MenuRow> rows;
    for (const tovik::automation::Menu& menu : structure.menus) {
        const std::vector<std::string> menuPath{menu.title};
        rows.push_back(MenuRow{menuPath, Kind::menu, std::nullopt});
        appendMenuItemRows(menu.items, menuPath, rows);
    }
    return rows;
}

} // namespace zef::client

void platform::json::Coding<zef::client::MenuRow>::encode(Encoder& encoder,
                                                          const zef::client::MenuRow& value) {
    auto object = encoder.object();
    object.encode("path", value.path);
    object.encode("kind", value.kind);
    object.encodeIfPresent("shortcut", value.shortcut);
}
