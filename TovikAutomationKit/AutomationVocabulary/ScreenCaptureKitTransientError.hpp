#pragma once

#include <cstdint>
#include <exception>
#include <optional>

namespace tovik::automation {

// Recognises the ScreenCaptureKit privacy denials that go away on their own.
class ScreenCaptureKitTransientError {
public:
    ScreenCaptureKitTransientError() = delete;

    // 350 ms for a declined stream request (-3801 in ScreenCaptureKit's stream error domain)
    // whose texts speak of a declined, transient or temporary TCC decision; nothing otherwise.
    static std::optional<std::uint64_t> retryDelayNanoseconds(const std::exception_ptr& error);
};

} // namespace tovik::automation
