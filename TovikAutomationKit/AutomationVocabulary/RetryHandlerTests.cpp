#include "TovikAutomationKit/AutomationVocabulary/RetryHandler.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Code = StandardErrorCode;

// Records the waits instead of sleeping.
struct RecordingSleeper {
    std::vector<std::chrono::nanoseconds> waits;
    RetrySleeper sleeper() {
        return [this](std::chrono::nanoseconds wait) { waits.push_back(wait); };
    }
};

// Fails with a numbered copy of its error every time, so the caller can tell which attempt's
// error reached it.
struct FailingOperation {
    TovikError (*make)(int attempt);
    int calls = 0;
    int operator()() {
        ++calls;
        throw make(calls);
    }
};

TEST(RetryPolicy, Presets) {
    const std::set<Code> defaults{Code::timeout, Code::captureFailed, Code::interactionFailed, Code::fileIOError,
                                  Code::aiProviderUnavailable};
    EXPECT_EQ(RetryPolicy::defaultRetryableErrors(), defaults);
    EXPECT_EQ(RetryPolicy::standard(), (RetryPolicy{3, 0.1, 2.0, 5.0, defaults}));
    EXPECT_EQ(RetryPolicy::aggressive(), (RetryPolicy{5, 0.05, 2.0, 5.0, defaults}));
    EXPECT_EQ(RetryPolicy::conservative(), (RetryPolicy{2, 0.5, 2.0, 5.0, defaults}));
    EXPECT_EQ(RetryPolicy::noRetry(), (RetryPolicy{1, 0.1, 2.0, 5.0, defaults}));
}

TEST(RetryHandler, PresetsRetryRetryableFailuresWithGrowingWaits) {
    struct Row {
        const char* name;
        const RetryPolicy* policy;
        int attempts;
        std::vector<std::chrono::nanoseconds> waits;
    };
    const Row rows[] = {
        {"standard", &RetryPolicy::standard(), 3, {100ms, 200ms}},
        {"aggressive", &RetryPolicy::aggressive(), 5, {50ms, 100ms, 200ms, 400ms}},
        {"conservative", &RetryPolicy::conservative(), 2, {500ms}},
        {"noRetry", &RetryPolicy::noRetry(), 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingSleeper sleeper;
        FailingOperation operation{[](int attempt) { return TovikError::captureFailed(std::to_string(attempt)); }};
        try {
            (void)RetryHandler::withRetry(*row.policy, operation, sleeper.sleeper());
            FAIL() << "succeeded";
        } catch (const TovikError& error) {
            // The last attempt's own error, not a standardized or wrapped one.
            EXPECT_EQ(error, TovikError::captureFailed(std::to_string(row.attempts)));
        }
        EXPECT_EQ(operation.calls, row.attempts);
        EXPECT_EQ(sleeper.waits, row.waits);
    }
}

TEST(RetryHandler, WaitsAreCappedByMaxDelay) {
    RecordingSleeper sleeper;
    FailingOperation operation{[](int) { return TovikError::timeout("slow"); }};
    const RetryPolicy policy{6, 1.0, 3.0, 5.0, {Code::timeout}};
    EXPECT_THROW((void)RetryHandler::withRetry(policy, operation, sleeper.sleeper()), TovikError);
    EXPECT_EQ(operation.calls, 6);
    const std::vector<std::chrono::nanoseconds> expected{1s, 3s, 5s, 5s, 5s};
    EXPECT_EQ(sleeper.waits, expected);
}

TEST(RetryHandler, OnlyRetryableCodesAreRetried) {
    struct Row {
        const char* name;
        std::exception_ptr error;
        int attempts;
    };
    const Row rows[] = {
        {"invalid input", std::make_exception_ptr(TovikError::invalidInput("x")), 1},
        {"unknown (operation error)", std::make_exception_ptr(TovikError::operationError("x")), 1},
        {"foreign error", std::make_exception_ptr(std::runtime_error("x")), 1},
        {"not-found error is not standardized", std::make_exception_ptr(NotFoundError(Code::timeout, "x")), 1},
        {"click failed (interaction)", std::make_exception_ptr(TovikError::clickFailed("x")), 3},
        {"capture time-out", std::make_exception_ptr(TovikError::captureTimeout()), 3},
        {"file error object", std::make_exception_ptr(platform::FileError(platform::FileError::Kind::noSuchFile, "/x")),
         3},
        {"no AI provider", std::make_exception_ptr(TovikError::noAIProviderAvailable()), 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingSleeper sleeper;
        int calls = 0;
        try {
            RetryHandler::withRetry(
                RetryPolicy::standard(),
                [&] {
                    ++calls;
                    std::rethrow_exception(row.error);
                },
                sleeper.sleeper());
            FAIL() << "succeeded";
        } catch (...) {
            EXPECT_EQ(std::current_exception(), row.error);
        }
        EXPECT_EQ(calls, row.attempts);
    }
}

TEST(RetryHandler, ReturnsTheFirstSuccess) {
    RecordingSleeper sleeper;
    int calls = 0;
    const std::string result = RetryHandler::withRetry(
        RetryPolicy::aggressive(),
        [&]() -> std::string {
            if (++calls < 3) throw TovikError::typeFailed("busy");
            return "done";
        },
        sleeper.sleeper());
    EXPECT_EQ(result, "done");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(sleeper.waits.size(), 2u);
}

TEST(RetryHandler, AttemptsBelowOneMeanOneAttempt) {
    for (const std::int64_t maxAttempts : {0, -5}) {
        RecordingSleeper sleeper;
        FailingOperation operation{[](int) { return TovikError::timeout("t"); }};
        const RetryPolicy policy{maxAttempts, 0.1, 2.0, 5.0, {Code::timeout}};
        EXPECT_THROW((void)RetryHandler::withRetry(policy, operation, sleeper.sleeper()), TovikError);
        EXPECT_EQ(operation.calls, 1);

        FailingOperation custom{[](int) { return TovikError::timeout("t"); }};
        EXPECT_THROW((void)RetryHandler::withCustomRetry(
                         maxAttempts, [](const std::exception_ptr&, std::int64_t) { return true; },
                         [](std::int64_t) { return 0.0; }, custom, sleeper.sleeper()),
                     TovikError);
        EXPECT_EQ(custom.calls, 1);
    }
}

TEST(RetryHandler, WaitDurationsAreCheckedConversions) {
    struct Row {
        double seconds;
        std::chrono::nanoseconds expected;
    };
    const Row rows[] = {
        {0.1, 100ms},
        {1.5, 1500ms},
        {1e-10, 0ns},
        {0, 0ns},
        {-1, 0ns},
        {-std::numeric_limits<double>::infinity(), 0ns},
        {std::nan(""), 0ns},
        {1e12, std::chrono::nanoseconds::max()},
        {std::numeric_limits<double>::infinity(), std::chrono::nanoseconds::max()},
    };
    for (const Row& row : rows) EXPECT_EQ(RetryHandler::waitDuration(row.seconds), row.expected) << row.seconds;
}

TEST(RetryHandler, CustomRetryAsksAndWaitsPerAttempt) {
    RecordingSleeper sleeper;
    std::vector<std::int64_t> asked;
    FailingOperation operation{[](int attempt) { return TovikError::invalidInput(std::to_string(attempt)); }};
    try {
        (void)RetryHandler::withCustomRetry(
            4,
            [&](const std::exception_ptr& error, std::int64_t attempt) {
                EXPECT_NE(platform::errorAs<TovikError>(error), nullptr);
                asked.push_back(attempt);
                return true;
            },
            [](std::int64_t attempt) { return 0.25 * static_cast<double>(attempt); }, operation, sleeper.sleeper());
        FAIL() << "succeeded";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::invalidInput("4"));
    }
    EXPECT_EQ(operation.calls, 4);
    EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(sleeper.waits, (std::vector<std::chrono::nanoseconds>{250ms, 500ms, 750ms}));

    // A refusal ends at once with that attempt's error; maxAttempts 1 never asks.
    FailingOperation refused{[](int attempt) { return TovikError::timeout(std::to_string(attempt)); }};
    EXPECT_THROW((void)RetryHandler::withCustomRetry(
                     5, [](const std::exception_ptr&, std::int64_t attempt) { return attempt < 2; },
                     [](std::int64_t) { return 0.0; }, refused, sleeper.sleeper()),
                 TovikError);
    EXPECT_EQ(refused.calls, 2);
    bool askedOnce = false;
    FailingOperation single{[](int) { return TovikError::timeout("t"); }};
    EXPECT_THROW((void)RetryHandler::withCustomRetry(
                     1,
                     [&](const std::exception_ptr&, std::int64_t) {
                         askedOnce = true;
                         return true;
                     },
                     [](std::int64_t) { return 0.0; }, single, sleeper.sleeper()),
                 TovikError);
    EXPECT_FALSE(askedOnce);
}

TEST(RetryHandler, CancellationDuringTheWaitEndsWithTheCancellationError) {
    // The real task sleep, with a wait long enough that only cancellation can end it.
    const RetryPolicy patient{3, 3600.0, 2.0, 3600.0, {Code::captureFailed}};
    platform::Latch firstAttempt(1);
    std::atomic<int> calls{0};
    auto task = platform::Task<int>::detached([&] {
        return RetryHandler::withRetry(patient, [&]() -> int {
            ++calls;
            firstAttempt.countDown();
            throw TovikError::captureFailed("busy");
        });
    });
    firstAttempt.wait();
    task.cancel();
    EXPECT_THROW((void)task.value(), platform::CancellationError);
    EXPECT_EQ(calls.load(), 1);

    // An injected sleeper that reports cancellation has the same effect.
    int customCalls = 0;
    EXPECT_THROW((void)RetryHandler::withCustomRetry(
                     3, [](const std::exception_ptr&, std::int64_t) { return true; }, [](std::int64_t) { return 1.0; },
                     [&]() -> int {
                         ++customCalls;
                         throw TovikError::timeout("t");
                     },
                     [](std::chrono::nanoseconds) { throw platform::CancellationError(); }),
                 platform::CancellationError);
    EXPECT_EQ(customCalls, 1);
}

} // namespace
} // namespace tovik::automation
