#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuItem.hpp"

namespace tovik::automation {

// One top-level menu of an application's menu bar, its items in the order read.
struct Menu {
    std::string title;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> ownerName;
    std::vector<MenuItem> items;
    bool isEnabled = false;

    // Every item of the tree, separators and disabled items included.
    std::int64_t totalItems() const;

    static constexpr std::string_view typeName = "Menu";
    void encode(platform::json::Encoder& encoder) const;
    static Menu decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
