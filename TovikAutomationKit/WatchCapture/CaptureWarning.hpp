#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One thing a watch capture wants its reader to know.
struct CaptureWarning {
#define TOVIK_CAPTURE_WARNING_CODE_CASES(X)                                                                  \
    X(noMotion, "noMotion")                                                                                  \
    X(sizeCap, "sizeCap")                                                                                    \
    X(frameCap, "frameCap") X(windowClosed, "windowClosed") X(displayChanged, "displayChanged")              \
        X(lowFps, "lowFps") X(diffDowngraded, "diffDowngraded") X(autoclean, "autoclean")                    \
            X(transientCaptureFailure, "transientCaptureFailure")                                            \
                X(videoDecodeFailure, "videoDecodeFailure")
    PLATFORM_NESTED_ENUM(Code, TOVIK_CAPTURE_WARNING_CODE_CASES)
#undef TOVIK_CAPTURE_WARNING_CODE_CASES

    Code code = Code::noMotion;
    std::string message;
    std::optional<std::map<std::string, std::string>> details;

    friend bool operator==(const CaptureWarning&, const CaptureWarning&) = default;

    static constexpr std::string_view typeName = "CaptureWarning";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureWarning decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
