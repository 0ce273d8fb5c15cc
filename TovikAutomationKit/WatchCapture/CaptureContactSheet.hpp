#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The grid of thumbnails a watch capture draws from its kept frames.
struct CaptureContactSheet {
    std::string path;
    std::string file;
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    platform::Size thumbSize;
    // The `index` of each frame drawn, in drawing order.
    std::vector<std::int64_t> sampledFrameIndexes;
    std::optional<std::string> sha256;

    friend bool operator==(const CaptureContactSheet&, const CaptureContactSheet&) = default;

    static constexpr std::string_view typeName = "CaptureContactSheet";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureContactSheet decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
