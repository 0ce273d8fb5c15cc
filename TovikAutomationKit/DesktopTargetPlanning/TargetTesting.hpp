#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"

namespace tovik::automation {

// Readable failures: the case's raw name.
inline void PrintTo(const DesktopTargetIdentityError& error, std::ostream* stream) {
    *stream << platform::rawValue(error.kind());
}

namespace testing {

// The error of type E that `body` throws; records a test failure when it returns normally.
template <typename E, typename Body> std::optional<E> thrown(Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "nothing thrown";
    return std::nullopt;
}

// One exact window of process 812 (started at 777) and a text field focused in it.
inline const platform::Rect kWindowBounds(100, 200, 800, 600);
inline constexpr std::int32_t kPid = 812;
inline constexpr std::uint64_t kStart = 777;
inline constexpr std::int64_t kWindowID = 4711;

inline WindowMutationIdentity windowIdentity(std::optional<platform::Rect> captured = kWindowBounds) {
    return WindowMutationIdentity{kWindowID, kPid, kStart, captured, false};
}

inline FocusedElementIdentity focusedField() {
    return FocusedElementIdentity{kPid,   kWindowID,    "AXTextField",
                                  "Name", "name-field", platform::Rect(120, 240, 200, 24)};
}

inline UIAutomationTarget::ExactWindow
exactWindow(std::optional<FocusedElementIdentity> focused = std::nullopt) {
    return UIAutomationTarget::ExactWindow(windowIdentity(), kWindowBounds, std::move(focused));
}

inline DesktopTargetIdentity windowTarget(std::optional<FocusedElementIdentity> focused = std::nullopt) {
    return DesktopTargetIdentity(exactWindow(std::move(focused)));
}

inline DesktopTargetIdentity processTarget(std::int32_t pid = kPid, std::uint64_t start = kStart) {
    return DesktopTargetIdentity(ApplicationProcessIdentity{pid, start});
}

} // namespace testing
} // namespace tovik::automation
