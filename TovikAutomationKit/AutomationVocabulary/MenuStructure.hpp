#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/Menu.hpp"

namespace tovik::automation {

// The menu bar of one application, as a listing read it.
struct MenuStructure {
    ServiceApplicationInfo application;
    std::vector<Menu> menus;
    // A read of the walk was not completed by the application (it timed out or failed): items
    // beneath it are missing, and an empty menu may not be empty. Coded only when set.
    bool incompleteRead = false;

    // Every item of every menu, at every depth.
    std::int64_t totalItems() const;

    static constexpr std::string_view typeName = "MenuStructure";
    void encode(platform::json::Encoder& encoder) const;
    static MenuStructure decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
