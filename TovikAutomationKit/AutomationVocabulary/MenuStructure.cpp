#include "TovikAutomationKit/AutomationVocabulary/MenuStructure.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

std::int64_t MenuStructure::totalItems() const {
    std::int64_t total = 0;
    for (const Menu& menu : menus)
        total += menu.totalItems();
    return total;
}

void MenuStructure::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("application", application);
    object.encode("menus", menus);
    if (incompleteRead)
        object.encode("incompleteAccessibilityRead", true);
}

MenuStructure MenuStructure::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return MenuStructure{object.decode<ServiceApplicationInfo>("application"),
                         object.decode<std::vector<Menu>>("menus"),
                         object.decodeIfPresent<bool>("incompleteAccessibilityRead").value_or(false)};
}

} // namespace tovik::automation
