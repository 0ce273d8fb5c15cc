/*
 * Tests the acknowledgement reader at two levels: a single read of one path, and the wait that
 * polls a path until a file is there, then checks and decodes it. The single-read tests create
 * real files in a temporary directory and compare the bytes or the exact error. The wait tests
 * pass in a manual clock, so no real time passes; its sleep hook is where a test makes the file
 * appear, moves time forward or lets a cancellation land. The recorded sleeps then show how often
 * the wait polled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/AgentExecution/AgentExecutionDescriptorTesting.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionAcknowledgementReader.hpp"
#include "TovikBridge/BridgeWireModel/AgentExecutionTraceTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {
namespace {

namespace StableReader = TovikBridgeAgentExecutionAcknowledgementReader;
using StableReadError = TovikBridgeAgentExecutionPreReleaseError;

// Each call builds a new trace, and the tests compare the results of separate calls, so the
// builder has to give the same bytes every time.
platform::Bytes stableReadAcknowledgement() {
    return testing::AgentTraceBuilder().build().acknowledgement.bytes();
}

void stableReadWrite(const std::string& path, const platform::Bytes& bytes, mode_t mode = 0600) {
    platform::fs::writeFileAtomically(path, bytes, 0600);
    // The file is first written with 0600 and then changed, so the final mode is exactly the one
    // asked for. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// What a read of `path` threw, or nothing when it answered.
std::optional<StableReadError> stableReadFailure(const std::string& path) {
    // Only the reader's own error type is caught. Anything else escapes and fails the test instead
    // of passing for a refusal.
    try {
        (void)StableReader::stableRead(path);
    } catch (const StableReadError& error) {
        return error;
    }
    return std::nullopt;
}

// A clock that stands still unless a sleeper moves it.
struct StableReadManualClock {
    // Held by shared pointer, so copies of this struct and the clocks made from it all see the
    // same instant.
    std::shared_ptr<platform::ContinuousClock::time_point> instant =
        std::make_shared<platform::ContinuousClock::time_point>(std::chrono::seconds(1000));
    std::shared_ptr<std::vector<std::chrono::nanoseconds>> sleeps =
        std::make_shared<std::vector<std::chrono::nanoseconds>>();

    TovikBridgeAgentExecutionClock clock(std::function<void()> duringSleep = {}) const {
        TovikBridgeAgentExecutionClock result;
        result.now = [instant = instant] { return *instant; };
        // The duration is recorded before the hook runs, so a sleep counts even when its hook
        // blocks or throws. The hook runs on the thread that called sleep.
        result.sleep = [sleeps = sleeps, duringSleep](std::chrono::nanoseconds duration) {
            sleeps->push_back(duration);
            if (duringSleep)
                duringSleep();
        };
        return result;
    }
    // The deadline is fixed from the instant at the time of the call; moving the clock later
    // brings it closer but does not shift it.
    platform::Deadline after(std::chrono::milliseconds span) const {
        return platform::Deadline::at(*instant + span);
    }
};

TEST(TovikBridgeAgentExecutionStableRead, ReadsExactPrivateDataUpToTheLimit) {
    platform::testing::TempDir dir;
    const std::string path = dir.path("agent-execution-ack.json");
    stableReadWrite(path, stableReadAcknowledgement());
    EXPECT_EQ(StableReader::stableRead(path), stableReadAcknowledgement());

    // Larger than one read piece, and exactly at the limit.
    const platform::Bytes full(StableReader::maximumFileBytes, 'a');
    stableReadWrite(path, full);
    EXPECT_EQ(StableReader::stableRead(path), full);
}

TEST(TovikBridgeAgentExecutionStableRead, RefusesAnythingButExactPrivateData) {
    platform::testing::TempDir dir;
    const std::string target = dir.path("target.json");
    stableReadWrite(target, stableReadAcknowledgement());
    const auto notPrivate = StableReadError::invalidAcknowledgement("file is not exact private data");

    // The file is made by a callback, so it comes into being just before its own read. The
    // callbacks return a string, and ASSERT macros need a void function, hence the EXPECT checks
    // inside them.
    struct Row {
        std::string label;
        std::function<std::string()> make;
        StableReadError expected;
    };
    const std::vector<Row> rows = {
        {"mode 0644",
         [&] {
             const std::string path = dir.path("wide.json");
             stableReadWrite(path, stableReadAcknowledgement(), 0644);
             return path;
         },
         notPrivate},
        {"mode 0400",
         [&] {
             // A stricter mode is refused too. The rule is one exact mode, not merely that group
             // and others have no access.
             const std::string path = dir.path("readonly.json");
             stableReadWrite(path, stableReadAcknowledgement(), 0400);
             return path;
         },
         notPrivate},
        {"second hard link",
         [&] {
             // Mode and contents are valid here, so the second name is the only reason left for a
             // refusal.
             const std::string path = dir.path("linked.json");
             stableReadWrite(path, stableReadAcknowledgement());
             EXPECT_EQ(::link(path.c_str(), dir.path("other-name.json").c_str()), 0);
             return path;
         },
         notPrivate},
        {"empty",
         [&] {
             // An empty file gets the same refusal as a wrong mode, not a JSON error, so it is
             // turned away before any decoding.
             const std::string path = dir.path("empty.json");
             stableReadWrite(path, {});
             return path;
         },
         notPrivate},
        {"one byte over the limit",
         [&] {
             const std::string path = dir.path("large.json");
             stableReadWrite(path, platform::Bytes(StableReader::maximumFileBytes + 1, 'a'));
             return path;
         },
         notPrivate},
        {"a directory",
         [&] {
             const std::string path = dir.path("directory");
             EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
             return path;
         },
         notPrivate},
        {"a FIFO no one writes",
         [&] {
             // A plain blocking open of a FIFO for reading waits until a writer comes. This row
             // therefore also shows that the read returns at all.
             const std::string path = dir.path("fifo.json");
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         notPrivate},
        {"symbolic link to a valid file",
         [&] {
             // The target would be accepted under its own name, so the refusal comes from the link
             // itself. ELOOP is what open reports for a final symbolic link when told not to
             // follow it.
             const std::string path = dir.path("link.json");
             EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
             return path;
         },
         StableReadError::invalidAcknowledgement(std::strerror(ELOOP))},
        {"missing", [&] { return dir.path("missing.json"); },
         StableReadError::invalidAcknowledgement(std::strerror(ENOENT))},
    };
    // Counted before any row runs, so the comparison after the loop covers the reads of all rows
    // together.
    const auto before = testing::agentExecutionOpenDescriptors();
    for (const Row& row : rows) {
        const std::string path = row.make();
        EXPECT_EQ(stableReadFailure(path), std::optional(row.expected)) << row.label;
    }
    // No refusal leaves its descriptor behind.
    EXPECT_EQ(testing::agentExecutionOpenDescriptors(), before);
}

TEST(TovikBridgeAgentExecutionAcknowledgementWait, PollsUntilTheFileAppearsThenDecodesIt) {
    platform::testing::TempDir dir;
    const std::string path = dir.path("agent-execution-ack.json");
    StableReadManualClock manual;
    std::int32_t polls = 0;
    // The hook never moves the instant, so the five second deadline cannot be reached however
    // often the wait polls.
    const auto clock = manual.clock([&] {
        // The first three looks find nothing, and each is followed by a sleep. The third sleep
        // writes the file, so the fourth look succeeds.
        if (++polls == 3)
            stableReadWrite(path, stableReadAcknowledgement());
    });

    const StableReader::ReadResult result =
        StableReader::wait(path, manual.after(std::chrono::seconds(5)), clock);
    EXPECT_EQ(result.bytes, stableReadAcknowledgement());
    EXPECT_EQ(result.value, platform::json::decode<TovikBridgeAgentExecutionAcknowledgement>(
                                stableReadAcknowledgement(), platform::json::CoderOptions::bridge()));
    // Three misses give exactly three sleeps of 10 ms; the successful read adds none.
    EXPECT_EQ(*manual.sleeps, std::vector<std::chrono::nanoseconds>(3, std::chrono::milliseconds(10)));
}

TEST(TovikBridgeAgentExecutionAcknowledgementWait, TimesOutOnTheClockBeforeEveryPoll) {
    platform::testing::TempDir dir;
    StableReadManualClock manual;
    const platform::Deadline deadline = manual.after(std::chrono::milliseconds(25));
    // The clock moves only inside the wait's own sleeps: the third one passes the deadline.
    const auto clock = manual.clock([&] { *manual.instant += std::chrono::milliseconds(10); });
    try {
        (void)StableReader::wait(dir.path("agent-execution-ack.json"), deadline, clock);
        ADD_FAILURE() << "answered";
    } catch (const StableReadError& error) {
        EXPECT_EQ(error, StableReadError::acknowledgementTimedOut());
    }
    EXPECT_EQ(manual.sleeps->size(), 3u);

    // A deadline already reached does not look at the path at all.
    const std::string present = dir.path("present.json");
    // The file is valid, so a wait that looked at it would return and reach the failure below. A
    // deadline equal to the current instant already counts as reached.
    stableReadWrite(present, stableReadAcknowledgement());
    try {
        (void)StableReader::wait(present, manual.after(std::chrono::milliseconds(0)), manual.clock());
        ADD_FAILURE() << "read after the deadline";
    } catch (const StableReadError& error) {
        EXPECT_EQ(error, StableReadError::acknowledgementTimedOut());
    }
}

TEST(TovikBridgeAgentExecutionAcknowledgementWait, BadFilesFailAtOnceWithTheirOwnReason) {
    platform::testing::TempDir dir;
    StableReadManualClock manual;
    const std::string path = dir.path("agent-execution-ack.json");
    // Each call replaces the file at the same path, then waits with time to spare, so an error can
    // only be about the file. An empty result means the wait accepted it.
    const auto waitFailure = [&](const platform::Bytes& bytes,
                                 mode_t mode) -> std::optional<StableReadError> {
        stableReadWrite(path, bytes, mode);
        try {
            (void)StableReader::wait(path, manual.after(std::chrono::seconds(5)), manual.clock());
        } catch (const StableReadError& error) {
            return error;
        }
        return std::nullopt;
    };

    EXPECT_EQ(waitFailure(stableReadAcknowledgement(), 0644),
              StableReadError::invalidAcknowledgement("file is not exact private data"));
    std::string extra = platform::stringOf(stableReadAcknowledgement());
    // Position 1 is just after the opening brace, so the text stays valid JSON and only the set of
    // keys is wrong.
    extra.insert(1, R"("extra":1,)");
    EXPECT_EQ(waitFailure(platform::bytesOf(extra), 0600),
              StableReadError::invalidAcknowledgement(
                  "top-level fields are not the protocol-1.31 acknowledgement schema"));

    // Right keys, wrong value type: the decoder's own description.
    std::string numeric = platform::stringOf(stableReadAcknowledgement());
    const std::string quoted = R"("processStartIdentity":"1734489999000001")";
    // If the quoted text were absent, find would give npos and replace would throw, so the test
    // cannot quietly run on unchanged data.
    numeric.replace(numeric.find(quoted), quoted.size(), R"("processStartIdentity":1734489999000001)");
    const auto decoding = waitFailure(platform::bytesOf(numeric), 0600);
    ASSERT_TRUE(decoding.has_value());
    const auto* detail = decoding->as<StableReadError::InvalidAcknowledgement>();
    ASSERT_NE(detail, nullptr);
    // Only the field name is looked for, because the rest of the wording belongs to the decoder.
    EXPECT_NE(detail->detail.find("processStartIdentity"), std::string::npos) << detail->detail;
    // None of them slept: a bad file is read once and not again.
    EXPECT_TRUE(manual.sleeps->empty());
}

TEST(TovikBridgeAgentExecutionAcknowledgementWait, CancellationEndsTheWait) {
    platform::testing::TempDir dir;
    const std::string path = dir.path("agent-execution-ack.json");
    StableReadManualClock manual;

    // Cancelled between polls: the next poll answers the pre-release cancellation.
    platform::Latch sleeping(1);
    platform::Latch cancelled(1);
    const auto clock = manual.clock([&] {
        sleeping.countDown();
        cancelled.wait();
    });
    // Time stands still in this test, so a time-out cannot win over the cancellation.
    const auto deadline = manual.after(std::chrono::seconds(5));
    auto task = platform::Task<StableReader::ReadResult>::detached(
        [path, deadline, clock] { return StableReader::wait(path, deadline, clock); });
    sleeping.wait();
    task.cancel();
    cancelled.countDown();
    try {
        (void)task.value();
        ADD_FAILURE() << "answered";
    } catch (const StableReadError& error) {
        EXPECT_EQ(error, StableReadError::cancelledBeforeRelease());
    }

    // A sleep the cancellation interrupts ends the wait with its own error.
    TovikBridgeAgentExecutionClock interrupted = manual.clock();
    // This wait runs on the test's own thread, which nobody cancelled. The thrown error passes
    // through as it is and is not turned into the pre-release cancellation.
    interrupted.sleep = [](std::chrono::nanoseconds) { throw platform::CancellationError(); };
    EXPECT_THROW((void)StableReader::wait(path, deadline, interrupted), platform::CancellationError);
}

} // namespace
} // namespace tovik::bridge
