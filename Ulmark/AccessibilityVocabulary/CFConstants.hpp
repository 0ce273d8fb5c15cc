#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/ValueBox.hpp"

namespace ulmark {

// Platform constants under stable names, so callers need not reach into the platform layer for
// each of them.
struct CFConstants {
    // The option key of the trusted-process check that asks the platform to prompt.
    static constexpr std::string_view axTrustedCheckOptionPrompt = "AXTrustedCheckOptionPrompt";

    static constexpr std::uint32_t cgWindowListOptionOnScreenOnly =
        platform::cg::kCGWindowListOptionOnScreenOnly;
    static constexpr std::uint32_t cgWindowListExcludeDesktopElements =
        platform::cg::kCGWindowListExcludeDesktopElements;
    static constexpr std::uint32_t cgNullWindowID = platform::cg::kCGNullWindowID;

    static constexpr std::string_view cgWindowOwnerPID = platform::cg::kCGWindowOwnerPID;
    static constexpr std::string_view cgWindowName = platform::cg::kCGWindowName;
    static constexpr std::string_view cgWindowNumber = platform::cg::kCGWindowNumber;
    static constexpr std::string_view cgWindowBounds = platform::cg::kCGWindowBounds;

    // The platform's boolean and null objects, each made once and kept for the process's life.
    static const std::optional<platform::Value>& cfBooleanTrue();
    static const std::optional<platform::Value>& cfBooleanFalse();
    static const std::optional<platform::Value>& cfNull();

    static constexpr std::uint32_t axValueCGPointType =
        static_cast<std::uint32_t>(platform::BoxType::cgPoint);
    static constexpr std::uint32_t axValueCGSizeType = static_cast<std::uint32_t>(platform::BoxType::cgSize);
    static constexpr std::uint32_t axValueCGRectType = static_cast<std::uint32_t>(platform::BoxType::cgRect);
    static constexpr std::uint32_t axValueCFRangeType =
        static_cast<std::uint32_t>(platform::BoxType::cfRange);
    static constexpr std::uint32_t axValueAXErrorType =
        static_cast<std::uint32_t>(platform::BoxType::axError);
    static constexpr std::uint32_t axValueIllegalType =
        static_cast<std::uint32_t>(platform::BoxType::illegal);

    static constexpr std::string_view axFocusedUIElementChangedNotification = "AXFocusedUIElementChanged";
    static constexpr std::string_view axWindowCreatedNotification = "AXWindowCreated";
    static constexpr std::string_view axWindowMovedNotification = "AXWindowMoved";
    static constexpr std::string_view axWindowResizedNotification = "AXWindowResized";

    static constexpr std::string_view axPositionAttribute = "AXPosition";
    static constexpr std::string_view axValueAttribute = "AXValue";
    static constexpr std::string_view axRoleAttribute = "AXRole";
    static constexpr std::string_view axRoleDescriptionAttribute = "AXRoleDescription";
    static constexpr std::string_view axWindowsAttribute = "AXWindows";
    static constexpr std::string_view axFocusedUIElementAttribute = "AXFocusedUIElement";

    static constexpr std::string_view axTextAreaRole = "AXTextArea";
    static constexpr std::string_view axWindowRole = "AXWindow";
    static constexpr std::string_view axApplicationRole = "AXApplication";

    // True exactly when the platform reads the boolean as true.
    static bool boolValue(const platform::Value& boolean);
    // The platform's true or false object.
    static platform::Value cfBoolean(bool value);
};

} // namespace ulmark
