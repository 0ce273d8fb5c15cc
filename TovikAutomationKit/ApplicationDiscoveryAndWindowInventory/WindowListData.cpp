#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowListData.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

WindowListData::WindowListData(std::vector<WindowInfo> windows, TargetApplicationInfo target_application_info,
                               std::optional<std::string> inventory_completeness,
                               std::optional<std::vector<std::string>> inventory_warnings)
    : windows_(std::move(windows)), target_application_info_(std::move(target_application_info)),
      inventory_completeness_(std::move(inventory_completeness)),
      inventory_warnings_(std::move(inventory_warnings)) {}

void WindowListData::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("windows", windows_);
    object.encode("target_application_info", target_application_info_);
    object.encodeIfPresent("inventory_completeness", inventory_completeness_);
    object.encodeIfPresent("inventory_warnings", inventory_warnings_);
}

WindowListData WindowListData::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto windows = object.decode<std::vector<WindowInfo>>("windows");
    auto target_application_info = object.decode<TargetApplicationInfo>("target_application_info");
    auto inventory_completeness = object.decodeIfPresent<std::string>("inventory_completeness");
    auto inventory_warnings = object.decodeIfPresent<std::vector<std::string>>("inventory_warnings");
    return WindowListData(std::move(windows), std::move(target_application_info),
                          std::move(inventory_completeness), std::move(inventory_warnings));
}

} // namespace tovik::automation
