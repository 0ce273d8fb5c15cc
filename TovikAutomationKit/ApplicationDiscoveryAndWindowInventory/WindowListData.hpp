#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/TargetApplicationInfo.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowInfo.hpp"

namespace tovik::automation {

// One application's windows in the snake_case vocabulary of agent-facing output, with how
// complete the inventory behind them was. The library offers it to its clients as is.
class WindowListData {
public:
    WindowListData(std::vector<WindowInfo> windows, TargetApplicationInfo target_application_info,
                   std::optional<std::string> inventory_completeness,
                   std::optional<std::vector<std::string>> inventory_warnings);

    const std::vector<WindowInfo>& windows() const { return windows_; }
    const TargetApplicationInfo& target_application_info() const { return target_application_info_; }
    const std::optional<std::string>& inventory_completeness() const { return inventory_completeness_; }
    const std::optional<std::vector<std::string>>& inventory_warnings() const { return inventory_warnings_; }

    static constexpr std::string_view typeName = "WindowListData";
    void encode(platform::json::Encoder& encoder) const;
    static WindowListData decode(const platform::json::Decoder& decoder);

private:
    std::vector<WindowInfo> windows_;
    TargetApplicationInfo target_application_info_;
    std::optional<std::string> inventory_completeness_;
    // Present but empty is written as an empty array, unlike absent.
    std::optional<std::vector<std::string>> inventory_warnings_;
};

} // namespace tovik::automation
