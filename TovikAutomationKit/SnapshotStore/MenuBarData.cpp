#include "TovikAutomationKit/SnapshotStore/MenuBarData.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void MenuBarData::MenuItem::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("title", title);
    object.encode("enabled", enabled);
    object.encode("hasSubmenu", hasSubmenu);
    object.encodeIfPresent("keyboardShortcut", keyboardShortcut);
    object.encodeIfPresent("items", items);
}

MenuBarData::MenuItem MenuBarData::MenuItem::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    MenuItem item;
    item.title = object.decode<std::string>("title");
    item.enabled = object.decode<bool>("enabled");
    item.hasSubmenu = object.decode<bool>("hasSubmenu");
    item.keyboardShortcut = object.decodeIfPresent<std::string>("keyboardShortcut");
    item.items = object.decodeIfPresent<std::vector<MenuItem>>("items");
    return item;
}

void MenuBarData::Menu::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("title", title);
    object.encode("items", items);
    object.encode("enabled", enabled);
}

MenuBarData::Menu MenuBarData::Menu::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    Menu menu;
    menu.title = object.decode<std::string>("title");
    menu.items = object.decode<std::vector<MenuItem>>("items");
    menu.enabled = object.decode<bool>("enabled");
    return menu;
}

void MenuBarData::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("menus", menus);
}

MenuBarData MenuBarData::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return MenuBarData{object.decode<std::vector<Menu>>("menus")};
}

} // namespace tovik::automation
