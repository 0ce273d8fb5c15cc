#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The grants this process holds for desktop automation, as the bridge carries them.
struct PermissionsStatus {
    bool screenRecording = false;
    bool accessibility = false;
    // Never granted by this system's permissions service.
    bool appleScript = false;
    // Event posting ("Event Synthesizing" to the user).
    bool postEvent = false;

    // Screen recording and accessibility; event posting and AppleScript do not count.
    bool allGranted() const { return screenRecording && accessibility; }
    // "Screen Recording", then "Accessibility", each when missing.
    std::vector<std::string> missingPermissions() const;
    // ["Event Synthesizing"] without event posting.
    std::vector<std::string> missingOptionalPermissions() const;
    PermissionsStatus withPostEvent(bool granted) const;

    friend bool operator==(const PermissionsStatus&, const PermissionsStatus&) = default;

    // All four keys are written; "appleScript" and "postEvent" read as false when missing or null.
    static constexpr std::string_view typeName = "PermissionsStatus";
    void encode(platform::json::Encoder& encoder) const;
    static PermissionsStatus decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
