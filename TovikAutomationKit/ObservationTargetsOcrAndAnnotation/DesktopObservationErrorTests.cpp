#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"

#include <gtest/gtest.h>

namespace tovik::automation {
namespace {

TEST(DesktopObservationError, DescribesEachCaseWithItsPayload) {
    struct Case {
        DesktopObservationError error;
        const char* text;
    };
    const Case cases[] = {
        {DesktopObservationError::unsupportedTarget("all screens require multi-artifact output"),
         "Desktop observation target is not supported yet: all screens require multi-artifact output"},
        {DesktopObservationError::targetNotFound("menu bar popover"),
         "Desktop observation target was not found: menu bar popover"},
        {DesktopObservationError::targetChanged("x"), "Desktop observation target changed during capture: x"},
        {DesktopObservationError::ambiguousWindowTitle("Mail", "A, B"),
         "Desktop observation window title 'Mail' is ambiguous. Matches: A, B. Use an exact window ID or index."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.localizedDescription(), c.text);
        EXPECT_FALSE(c.error.failureReason().has_value());
        EXPECT_FALSE(c.error.recoverySuggestion().has_value());
    }
    EXPECT_EQ(DesktopObservationError::targetNotFound("a"), DesktopObservationError::targetNotFound("a"));
    EXPECT_NE(DesktopObservationError::targetNotFound("a"), DesktopObservationError::targetChanged("a"));
    EXPECT_NE(DesktopObservationError::ambiguousWindowTitle("a", "b"), DesktopObservationError::ambiguousWindowTitle("a", "c"));
}

} // namespace
} // namespace tovik::automation
