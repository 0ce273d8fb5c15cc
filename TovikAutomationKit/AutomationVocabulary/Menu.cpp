#include "TovikAutomationKit/AutomationVocabulary/Menu.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

std::int64_t Menu::totalItems() const {
    std::int64_t total = 0;
    for (const MenuItem& item : items)
        total += 1 + item.totalSubitems();
    return total;
}

void Menu::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("title", title);
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier);
    object.encodeIfPresent("ownerName", ownerName);
    object.encode("items", items);
    object.encode("isEnabled", isEnabled);
}

Menu Menu::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return Menu{object.decode<std::string>("title"), object.decodeIfPresent<std::string>("bundleIdentifier"),
                object.decodeIfPresent<std::string>("ownerName"),
                object.decode<std::vector<MenuItem>>("items"), object.decode<bool>("isEnabled")};
}

} // namespace tovik::automation
