#include "Ulmark/AccessibilityElementCore/AXTimeoutWrapper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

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

// A delay that is not a number, negative or beyond an unsigned 64-bit count of nanoseconds is
// no delay at all; a count beyond the clock's range waits as long as the clock can.
TEST(AXTimeoutWrapperTest, RetryDelayConvertsThroughCheckedNanoseconds) {
    using std::chrono::nanoseconds;
    struct Case {
        double seconds;
        std::optional<nanoseconds> expected;
    };
    const Case cases[] = {
        {0.25, nanoseconds(250'000'000)},
        {1.5e-9, nanoseconds(1)},
        {0, nanoseconds(0)},
        {-0.5, std::nullopt},
        {std::nan(""), std::nullopt},
        {INFINITY, std::nullopt},
        {1e300, std::nullopt},
        {1.8e10, nanoseconds::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AXTimeoutWrapper(2, c.seconds).retryDelayNanoseconds(), c.expected) << c.seconds;

    // Retries with such delays run without waiting.
    int calls = 0;
    EXPECT_THROW(AXTimeoutWrapper(3, std::nan("")).execute([&]() -> std::optional<int> {
        ++calls;
        throw AccessibilitySystemError(AXError::cannotComplete);
    }),
                 AccessibilitySystemError);
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace ulmark
