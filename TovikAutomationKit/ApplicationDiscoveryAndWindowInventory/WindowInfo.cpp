#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowInfo.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

WindowInfo::WindowInfo(std::string window_title, std::optional<std::uint32_t> window_id,
                       std::optional<std::int64_t> window_index, std::optional<WindowBounds> bounds,
                       std::optional<bool> is_on_screen, std::optional<std::int64_t> screen_index,
                       std::optional<std::string> screen_name, std::optional<bool> is_frontmost,
                       std::optional<bool> is_key, std::optional<std::int64_t> layer,
                       std::optional<std::string> subrole,
                       std::optional<WindowObservationCapability::Mode> observation_capability,
                       std::optional<WindowObservationCapability::Reason> observation_capability_reason)
    : window_title_(std::move(window_title)), window_id_(window_id), window_index_(window_index),
      bounds_(std::move(bounds)), is_on_screen_(is_on_screen), screen_index_(screen_index),
      screen_name_(std::move(screen_name)), is_frontmost_(is_frontmost), is_key_(is_key), layer_(layer),
      subrole_(std::move(subrole)), observation_capability_(observation_capability),
      observation_capability_reason_(observation_capability_reason) {}

void WindowInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("window_title", window_title_);
    object.encodeIfPresent("window_id", window_id_);
    object.encodeIfPresent("window_index", window_index_);
    object.encodeIfPresent("bounds", bounds_);
    object.encodeIfPresent("is_on_screen", is_on_screen_);
    object.encodeIfPresent("screen_index", screen_index_);
    object.encodeIfPresent("screen_name", screen_name_);
    object.encodeIfPresent("is_frontmost", is_frontmost_);
    object.encodeIfPresent("is_key", is_key_);
    object.encodeIfPresent("layer", layer_);
    object.encodeIfPresent("subrole", subrole_);
    object.encodeIfPresent("observation_capability", observation_capability_);
    object.encodeIfPresent("observation_capability_reason", observation_capability_reason_);
}

WindowInfo WindowInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Read in table order, so the first faulty key is the one reported.
    auto window_title = object.decode<std::string>("window_title");
    const auto window_id = object.decodeIfPresent<std::uint32_t>("window_id");
    const auto window_index = object.decodeIfPresent<std::int64_t>("window_index");
    auto bounds = object.decodeIfPresent<WindowBounds>("bounds");
    const auto is_on_screen = object.decodeIfPresent<bool>("is_on_screen");
    const auto screen_index = object.decodeIfPresent<std::int64_t>("screen_index");
    auto screen_name = object.decodeIfPresent<std::string>("screen_name");
    const auto is_frontmost = object.decodeIfPresent<bool>("is_frontmost");
    const auto is_key = object.decodeIfPresent<bool>("is_key");
    const auto layer = object.decodeIfPresent<std::int64_t>("layer");
    auto subrole = object.decodeIfPresent<std::string>("subrole");
    const auto observation_capability =
        object.decodeIfPresent<WindowObservationCapability::Mode>("observation_capability");
    const auto observation_capability_reason =
        object.decodeIfPresent<WindowObservationCapability::Reason>("observation_capability_reason");
    return WindowInfo(std::move(window_title), window_id, window_index, std::move(bounds), is_on_screen,
                      screen_index, std::move(screen_name), is_frontmost, is_key, layer, std::move(subrole),
                      observation_capability, observation_capability_reason);
}

} // namespace tovik::automation
