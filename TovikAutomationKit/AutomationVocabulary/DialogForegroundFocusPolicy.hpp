#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// How a foreground dialog operation brings the dialog's window to keyboard focus. Unchecked on
// its own; the requests that embed it validate it.
struct DialogForegroundFocusPolicy {
    bool autoFocus = false;
    // Seconds allowed for focusing, or for confirming existing focus without auto-focus.
    double timeout = 0;
    std::int64_t retryCount = 0;
    bool switchSpace = false;
    bool bringToCurrentSpace = false;

    // Throws `TovikError.invalidInput` naming `operation` ("Dialog input", "Dialog dismissal")
    // for a time-out that is not finite and positive, then for a retry count below 1.
    void validate(std::string_view operation) const;

    friend bool operator==(const DialogForegroundFocusPolicy&, const DialogForegroundFocusPolicy&) = default;

    static constexpr std::string_view typeName = "DialogForegroundFocusPolicy";
    void encode(platform::json::Encoder& encoder) const;
    static DialogForegroundFocusPolicy decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
