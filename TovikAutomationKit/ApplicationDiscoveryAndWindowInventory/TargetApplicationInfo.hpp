#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The application whose windows an agent-facing window list names.
class TargetApplicationInfo {
public:
    TargetApplicationInfo(std::string app_name, std::optional<std::string> bundle_id, std::int32_t pid);

    const std::string& app_name() const { return app_name_; }
    const std::optional<std::string>& bundle_id() const { return bundle_id_; }
    std::int32_t pid() const { return pid_; }

    static constexpr std::string_view typeName = "TargetApplicationInfo";
    void encode(platform::json::Encoder& encoder) const;
    static TargetApplicationInfo decode(const platform::json::Decoder& decoder);

private:
    std::string app_name_;
    std::optional<std::string> bundle_id_;
    std::int32_t pid_;
};

} // namespace tovik::automation
