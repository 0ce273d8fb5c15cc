/*
 * Drives the recovery manager with a scripted error whose repair can fail, succeed or block, and
 * reads the counts back after each step. One test overlaps two attempts by means of latches. The
 * last test leaves the manager aside and checks the defaults that network and validation errors
 * take from their base classes.
 */
#include "TovikFoundation/SharedVocabulary/ErrorRecoveryManager.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikFoundation/SharedVocabulary/ErrorRecoveryFailure.hpp"
#include "TovikFoundation/SharedVocabulary/NetworkError.hpp"
#include "TovikFoundation/SharedVocabulary/ValidationError.hpp"

namespace tovik {
namespace {

// Carries a round number so a test can tell which run of the repair threw the error it caught.
class RepairFailed final : public platform::Error {
public:
    explicit RepairFailed(int round) : round_(round) {}
    int round() const { return round_; }
    std::optional<std::string> errorDescription() const override { return "repair failed"; }

private:
    int round_;
};

// A disk that fills up; its recovery is scripted by the test.
class DiskFull final : public RecoverableError {
public:
    // The default of three is the limit that the give-up test and its expected message rely on.
    explicit DiskFull(std::function<void()> repair, std::int64_t maxAttempts = 3)
        : repair_(std::move(repair)), maxAttempts_(maxAttempts) {}
    ErrorCategory category() const override { return ErrorCategory::io; }
    std::string errorCode() const override { return "FILE_IO_ERROR"; }
    std::optional<std::string> errorDescription() const override { return "The disk is full"; }
    std::map<std::string, std::string> context() const override {
        // The "recovery_attempts" entry deliberately collides with the key that
        // ErrorRecoveryFailure writes, so the test can see which value survives.
        return {{"volume", "/"}, {"recovery_attempts", "stale"}};
    }
    std::optional<std::string> suggestedAction() const override { return "Free some space"; }
    void recover() const override { repair_(); }
    std::int64_t maxRecoveryAttempts() const override { return maxAttempts_; }

private:
    std::function<void()> repair_;
    std::int64_t maxAttempts_;
};

TEST(ErrorRecoveryManager, RecoveryKeyIsTheUnqualifiedTypeNameAndCode) {
    const DiskFull error([] {});
    EXPECT_EQ(ErrorRecoveryManager::recoveryKey(error), "DiskFull_FILE_IO_ERROR");
}

TEST(ErrorRecoveryManager, GivesUpAfterTheMaximumAndKeepsTheRecoverysOwnErrors) {
    ErrorRecoveryManager manager;
    int calls = 0;
    // The counter is raised before the throw, so the rounds carried are 1, 2 and 3. Matching them
    // below shows that the repair's own exception arrives unconverted and that each call ran the
    // repair once.
    const auto error = std::make_shared<const DiskFull>([&calls] { throw RepairFailed(++calls); });
    for (int round = 1; round <= 3; ++round) {
        try {
            manager.attemptRecovery(error);
            FAIL() << "recovery succeeded";
        } catch (const RepairFailed& failure) {
            EXPECT_EQ(failure.round(), round);
        }
        // The count survives each failure and equals the number of failed runs so far.
        EXPECT_EQ(manager.recoveryAttempts().at("DiskFull_FILE_IO_ERROR"), round);
    }
    try {
        // The count is now 3, equal to the maximum, so this call must be refused before the repair
        // is reached.
        manager.attemptRecovery(error);
        FAIL() << "a fourth attempt ran";
    } catch (const ErrorRecoveryFailure& failure) {
        EXPECT_EQ(failure.attempts(), 3);
        EXPECT_EQ(failure.reason(), "Maximum recovery attempts exceeded");
        // Compares pointers: the failure holds the very object that was passed in, not a copy.
        EXPECT_EQ(failure.originalError(), error);
        EXPECT_EQ(failure.localizedDescription(),
                  "Failed to recover from The disk is full after 3 attempts: Maximum recovery attempts exceeded");
        EXPECT_EQ(failure.errorCode(), "recovery_failed_FILE_IO_ERROR");
        EXPECT_EQ(failure.category(), ErrorCategory::io);
        EXPECT_FALSE(failure.isRecoverable());
        EXPECT_EQ(failure.suggestedAction(), "Free some space");
        const std::map<std::string, std::string> expected{
            {"volume", "/"}, {"recovery_attempts", "3"}, {"recovery_failure_reason", "Maximum recovery attempts exceeded"}};
        // "volume" is carried over from the original error, while "stale" has been replaced by
        // "3".
        EXPECT_EQ(failure.context(), expected);
    }
    // Still three, which proves the refused call never ran the repair.
    EXPECT_EQ(calls, 3);
}

TEST(ErrorRecoveryManager, SuccessResetsTheCountAndResetsForget) {
    ErrorRecoveryManager manager;
    bool fail = true;
    // The repair reads the flag by reference, so the test can switch one error object between
    // failing and succeeding. The maximum is 2.
    const auto error = std::make_shared<const DiskFull>(
        [&fail] {
            if (fail) throw RepairFailed(0);
        },
        2);
    EXPECT_THROW(manager.attemptRecovery(error), RepairFailed);
    fail = false;
    // This attempt raises the count from 1 to 2, and its success then sets it to 0.
    manager.attemptRecovery(error);
    // Success leaves the entry in place with the value 0, so at() finds it; the resets below
    // remove entries altogether.
    EXPECT_EQ(manager.recoveryAttempts().at("DiskFull_FILE_IO_ERROR"), 0);
    fail = true;
    // Counting starts again from zero: two more failing attempts are allowed.
    EXPECT_THROW(manager.attemptRecovery(error), RepairFailed);
    EXPECT_THROW(manager.attemptRecovery(error), RepairFailed);
    // Two failures have brought the count back to 2, so the third call is refused.
    EXPECT_THROW(manager.attemptRecovery(error), ErrorRecoveryFailure);

    manager.resetAttempts(*error);
    EXPECT_TRUE(manager.recoveryAttempts().empty());
    // After the erase the missing key counts as 0, so the repair runs and throws its own error
    // again instead of being refused.
    EXPECT_THROW(manager.attemptRecovery(error), RepairFailed);
    manager.resetAllAttempts();
    EXPECT_TRUE(manager.recoveryAttempts().empty());
}

TEST(ErrorRecoveryManager, CountIsRaisedBeforeTheRecoveryRuns) {
    // While one recovery is running, a second attempt for the same key already sees its count:
    // with a maximum of one, the second is refused without running.
    ErrorRecoveryManager manager;
    // One latch tells the test that the repair has begun, the other keeps the repair from ending
    // until the test allows it. Together they fix the overlap without relying on timing.
    platform::Latch started(1);
    platform::Latch release(1);
    std::atomic<int> runs{0};
    const auto error = std::make_shared<const DiskFull>(
        [&] {
            ++runs;
            started.countDown();
            release.wait();
        },
        1);
    auto first = platform::Task<void>::detached([&] { manager.attemptRecovery(error); });
    // Once this returns, the first attempt has raised the count to 1 and is inside its repair.
    started.wait();
    // The refusal must come while the first repair is still blocked; after it finished, the count
    // would be back at 0 and a new attempt would be allowed.
    EXPECT_THROW(manager.attemptRecovery(error), ErrorRecoveryFailure);
    release.countDown();
    // Waits for the first attempt to end before the counts are read and before the locals it
    // captured by reference go out of scope.
    first.value();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(manager.recoveryAttempts().at("DiskFull_FILE_IO_ERROR"), 0);
}

// Supplies just a status and a code, so category, suggestion and recoverability come from
// NetworkError and its bases.
class Http final : public NetworkError {
public:
    explicit Http(std::optional<std::int64_t> status) : status_(status) {}
    std::optional<std::int64_t> statusCode() const override { return status_; }
    std::string errorCode() const override { return "HTTP"; }

private:
    std::optional<std::int64_t> status_;
};

// Overrides nothing but the code, leaving the rest of its answers to the defaults under test.
class BadField final : public ValidationError {
public:
    std::string errorCode() const override { return "BAD_FIELD"; }
};

TEST(ErrorProtocols, NetworkErrorsAreRecoverableWhenTemporary) {
    struct Row {
        std::optional<std::int64_t> status;
        bool temporary;
    };
    // Covers a missing status, the two temporary client codes 408 and 429, and the edge between
    // 499 and 500, where server errors start to count as temporary.
    const Row rows[] = {{std::nullopt, true}, {408, true}, {429, true}, {499, false}, {500, true},
                        {503, true},          {404, false}, {400, false}, {200, false}};
    for (const Row& row : rows) {
        const Http error(row.status);
        // A missing status is shown as -1 in a failure message, which none of the real rows use.
        EXPECT_EQ(error.isTemporary(), row.temporary) << row.status.value_or(-1);
        EXPECT_EQ(error.isRecoverable(), row.temporary);
        EXPECT_EQ(error.category(), ErrorCategory::network);
        EXPECT_EQ(error.suggestedAction(), "Please check your internet connection and try again");
    }
    const BadField invalid;
    EXPECT_EQ(invalid.category(), ErrorCategory::validation);
    EXPECT_FALSE(invalid.isRecoverable());
    EXPECT_TRUE(invalid.context().empty());
    EXPECT_EQ(invalid.suggestedAction(), std::nullopt);
    EXPECT_EQ(DiskFull([] {}).maxRecoveryAttempts(), 3);
}

} // namespace
} // namespace tovik
