#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The video sampling settings a session ran with, as recorded in its result.
struct CaptureVideoOptionsSnapshot {
    std::optional<double> sampleFps;
    std::optional<std::int64_t> everyMs;
    double effectiveFps = 0;
    std::optional<std::int64_t> startMs;
    std::optional<std::int64_t> endMs;
    bool keepAllFrames = false;

    friend bool operator==(const CaptureVideoOptionsSnapshot&, const CaptureVideoOptionsSnapshot&) = default;

    static constexpr std::string_view typeName = "CaptureVideoOptionsSnapshot";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureVideoOptionsSnapshot decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
