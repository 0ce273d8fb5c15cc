#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "TovikAutomationKit/WatchCapture/CaptureCadence.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureCadenceValidationError.hpp"

namespace tovik::automation {
namespace {

using Error = CaptureCadenceValidationError;

std::optional<Error> cadenceRefusal(std::optional<double> idle, std::optional<double> active) {
    try {
        CaptureCadence::validated(idle, active);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

TEST(CaptureCadenceTest, AcceptsDefaultsAndInclusiveBounds) {
    EXPECT_EQ(CaptureCadence::validated(std::nullopt, std::nullopt), (CaptureCadence{2.0, 8.0}));
    EXPECT_EQ(CaptureCadence::validated(5.0, 5.0), (CaptureCadence{5.0, 5.0}));
    EXPECT_EQ(CaptureCadence::validated(0.1, 0.5), (CaptureCadence{0.1, 0.5}));
    EXPECT_EQ(CaptureCadence::validated(std::nullopt, 15.0), (CaptureCadence{2.0, 15.0}));
}

TEST(CaptureCadenceTest, RefusesTheFirstBrokenRuleWithItsMessage) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::optional<double> idle;
        std::optional<double> active;
        Error expected;
        std::string message;
    };
    const Row rows[] = {
        {0.05, std::nullopt, Error::outOfRange("Idle", 0.05, 0.1, 5.0),
         "Idle FPS 0.05 is outside the supported range 0.1...5.0."},
        {std::nullopt, 16, Error::outOfRange("Active", 16, 0.5, 15),
         "Active FPS 16.0 is outside the supported range 0.5...15.0."},
        {0, 8, Error::nonPositive("Idle"), "Idle FPS must be greater than zero."},
        {-1, nan, Error::nonPositive("Idle"), "Idle FPS must be greater than zero."},
        {nan, 8, Error::nonFinite("Idle"), "Idle FPS must be a finite number."},
        {inf, 8, Error::nonFinite("Idle"), "Idle FPS must be a finite number."},
        {2, -inf, Error::nonFinite("Active"), "Active FPS must be a finite number."},
        {3, 2, Error::activeBelowIdle(2, 3),
         "Active FPS (2.0) must be greater than or equal to idle FPS (3.0)."},
        {6, std::nullopt, Error::outOfRange("Idle", 6, 0.1, 5),
         "Idle FPS 6.0 is outside the supported range 0.1...5.0."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const auto error = cadenceRefusal(row.idle, row.active);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, row.expected);
        EXPECT_EQ(error->localizedDescription(), row.message);
        EXPECT_FALSE(error->failureReason());
        EXPECT_FALSE(error->recoverySuggestion());
    }
}

} // namespace
} // namespace tovik::automation
