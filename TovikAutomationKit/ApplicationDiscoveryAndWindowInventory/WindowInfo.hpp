#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowBounds.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowObservationCapability.hpp"

namespace tovik::automation {

// One window of an agent-facing window list. Every field but the title may be unknown; an
// unknown field is left out of the JSON, never written as null.
class WindowInfo {
public:
    WindowInfo(std::string window_title, std::optional<std::uint32_t> window_id,
               std::optional<std::int64_t> window_index, std::optional<WindowBounds> bounds,
               std::optional<bool> is_on_screen, std::optional<std::int64_t> screen_index,
               std::optional<std::string> screen_name, std::optional<bool> is_frontmost,
               std::optional<bool> is_key, std::optional<std::int64_t> layer,
               std::optional<std::string> subrole,
               std::optional<WindowObservationCapability::Mode> observation_capability,
               std::optional<WindowObservationCapability::Reason> observation_capability_reason);

    const std::string& window_title() const { return window_title_; }
    std::optional<std::uint32_t> window_id() const { return window_id_; }
    std::optional<std::int64_t> window_index() const { return window_index_; }
    const std::optional<WindowBounds>& bounds() const { return bounds_; }
    std::optional<bool> is_on_screen() const { return is_on_screen_; }
    std::optional<std::int64_t> screen_index() const { return screen_index_; }
    const std::optional<std::string>& screen_name() const { return screen_name_; }
    std::optional<bool> is_frontmost() const { return is_frontmost_; }
    std::optional<bool> is_key() const { return is_key_; }
    std::optional<std::int64_t> layer() const { return layer_; }
    const std::optional<std::string>& subrole() const { return subrole_; }
    std::optional<WindowObservationCapability::Mode> observation_capability() const {
        return observation_capability_;
    }
    std::optional<WindowObservationCapability::Reason> observation_capability_reason() const {
        return observation_capability_reason_;
    }

    static constexpr std::string_view typeName = "WindowInfo";
    void encode(platform::json::Encoder& encoder) const;
    static WindowInfo decode(const platform::json::Decoder& decoder);

private:
    std::string window_title_;
    std::optional<std::uint32_t> window_id_;
    std::optional<std::int64_t> window_index_;
    std::optional<WindowBounds> bounds_;
    std::optional<bool> is_on_screen_;
    std::optional<std::int64_t> screen_index_;
    std::optional<std::string> screen_name_;
    std::optional<bool> is_frontmost_;
    std::optional<bool> is_key_;
    std::optional<std::int64_t> layer_;
    std::optional<std::string> subrole_;
    std::optional<WindowObservationCapability::Mode> observation_capability_;
    std::optional<WindowObservationCapability::Reason> observation_capability_reason_;
};

} // namespace tovik::automation
