#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// Where one saved capture went and what it shows.
struct SavedFile {
    std::string path;
    std::optional<std::string> item_label;
    std::optional<std::string> window_title;
    std::optional<std::uint32_t> window_id;
    std::optional<std::int64_t> window_index;
    std::string mime_type;

    static constexpr std::string_view typeName = "SavedFile";
    void encode(platform::json::Encoder& encoder) const;
    static SavedFile decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
