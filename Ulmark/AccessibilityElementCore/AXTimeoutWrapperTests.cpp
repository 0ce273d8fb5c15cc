#include "Ulmark/AccessibilityElementCore/AXTimeoutWrapper.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Ulmark/AccessibilityCommandLayer/AccessibilitySystemError.hpp"

namespace ulmark {
namespace {

TEST(AXTimeoutWrapperTest, AttemptsAndResults) {
    int calls = 0;
    EXPECT_EQ(AXTimeoutWrapper(0, 0).execute([&]() -> std::optional<int> { return ++calls; }), std::nullopt);
    EXPECT_EQ(calls, 0);

    calls = 0;
    EXPECT_EQ(AXTimeoutWrapper(3, 0).execute([&]() -> std::optional<int> {
        ++calls;
        return calls == 2 ? std::optional<int>(7) : std::nullopt;
    }),
              7);
    EXPECT_EQ(calls, 2);

    // Thrown first, then nothing found: the first attempt's error is the answer.
    calls = 0;
    try {
        AXTimeoutWrapper(3, 0.001).execute([&]() -> std::optional<int> {
            if (++calls == 1)
                throw AccessibilitySystemError(AXError::cannotComplete);
            return std::nullopt;
        });
        FAIL();
    } catch (const AccessibilitySystemError& error) {
        EXPECT_EQ(error.axError(), AXError::cannotComplete);
    }
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace ulmark
