#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/TargetApplicationInfo.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

TargetApplicationInfo::TargetApplicationInfo(std::string app_name, std::optional<std::string> bundle_id,
                                             std::int32_t pid)
    : app_name_(std::move(app_name)), bundle_id_(std::move(bundle_id)), pid_(pid) {}

void TargetApplicationInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("app_name", app_name_);
    object.encodeIfPresent("bundle_id", bundle_id_);
    object.encode("pid", pid_);
}

TargetApplicationInfo TargetApplicationInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto app_name = object.decode<std::string>("app_name");
    auto bundle_id = object.decodeIfPresent<std::string>("bundle_id");
    const auto pid = object.decode<std::int32_t>("pid");
    return TargetApplicationInfo(std::move(app_name), std::move(bundle_id), pid);
}

} // namespace tovik::automation
