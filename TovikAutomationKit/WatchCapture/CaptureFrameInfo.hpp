#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One frame a watch capture kept, as its metadata records it.
struct CaptureFrameInfo {
    // Why the capture loop kept the frame.
#define TOVIK_CAPTURE_FRAME_REASON_CASES(X)                                                                  \
    X(first, "first") X(motion, "motion") X(heartbeat, "heartbeat") X(cap, "cap")
    PLATFORM_NESTED_ENUM(Reason, TOVIK_CAPTURE_FRAME_REASON_CASES)
#undef TOVIK_CAPTURE_FRAME_REASON_CASES

    std::int64_t index = 0;
    std::string path;
    std::string file;
    std::int64_t timestampMs = 0;
    double changePercent = 0;
    Reason reason = Reason::first;
    std::optional<std::vector<platform::Rect>> motionBoxes;
    std::optional<std::string> sha256;
    std::optional<std::string> captureEngine;

    friend bool operator==(const CaptureFrameInfo&, const CaptureFrameInfo&) = default;

    static constexpr std::string_view typeName = "CaptureFrameInfo";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureFrameInfo decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
