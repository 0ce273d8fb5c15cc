#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik::automation {

// One window of the window server's list. Entries without an owner are never built.
struct CGWindowDescriptor {
    std::uint32_t windowID = 0;
    std::int32_t ownerPID = 0;
    std::optional<std::string> title;
    friend bool operator==(const CGWindowDescriptor&, const CGWindowDescriptor&) = default;
};

// One window of ScreenCaptureKit's shareable list; `ownerPID` is absent when ScreenCaptureKit
// gives the window no owning application.
struct SCWindowDescriptor {
    std::uint32_t windowID = 0;
    std::optional<std::int32_t> ownerPID;
    std::optional<std::string> title;
    friend bool operator==(const SCWindowDescriptor&, const SCWindowDescriptor&) = default;
};

// Both lists, each in its source's order.
struct WindowListSnapshot {
    std::vector<CGWindowDescriptor> cgWindows;
    std::vector<SCWindowDescriptor> scWindows;
    friend bool operator==(const WindowListSnapshot&, const WindowListSnapshot&) = default;
};

} // namespace tovik::automation
