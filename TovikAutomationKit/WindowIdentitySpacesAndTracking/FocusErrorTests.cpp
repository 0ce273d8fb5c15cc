/*
 * Pins the text, code and equality of the focus errors. One table drives the factories through the
 * public accessors, and a second test compares values directly.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::automation {
namespace {

TEST(FocusErrorTests, DescriptionsAndCodesFollowTheCases) {
    struct Case {
        FocusError error;
        std::string description;
        std::int64_t code;
    };
    // Rows follow the case order, so the last column is also the case's index. The IDs 4294967295
    // and 0 are the ends of the 32-bit range: the first must not print as -1, and 0 must print
    // like any other ID.
    const std::vector<Case> cases = {
        {FocusError::applicationNotRunning("Text Edit"), "Application 'Text Edit' is not running", 0},
        {FocusError::noWindowsFound("Finder"), "No windows found for application 'Finder'", 1},
        {FocusError::windowNotFound(4294967295U), "Window with ID 4294967295 not found", 2},
        {FocusError::axElementNotFound(7), "Could not find accessibility element for window ID 7", 3},
        {FocusError::focusVerificationFailed(42), "Failed to verify focus for window ID 42", 4},
        {FocusError::focusVerificationTimeout(0), "Timeout while verifying focus for window ID 0", 5},
        {FocusError::timeoutWaitingForCondition(), "Timeout while waiting for condition", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.localizedDescription(), c.description);
        EXPECT_EQ(c.error.code(), c.code) << c.description;
        // Focus errors offer a description only; these two must stay unset.
        EXPECT_FALSE(c.error.failureReason().has_value());
        EXPECT_FALSE(c.error.recoverySuggestion().has_value());
    }
}

TEST(FocusErrorTests, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(FocusError::windowNotFound(3), FocusError::windowNotFound(3));
    EXPECT_FALSE(FocusError::windowNotFound(3) == FocusError::windowNotFound(4));
    // The same ID 3 in a different case: an equal payload alone must not make two errors equal.
    EXPECT_FALSE(FocusError::windowNotFound(3) == FocusError::axElementNotFound(3));
}

} // namespace
} // namespace tovik::automation
