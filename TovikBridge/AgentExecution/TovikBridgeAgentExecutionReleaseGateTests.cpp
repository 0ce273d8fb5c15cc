/*
 * Exercises the release gate inside one process, with the test playing the child on the ends the
 * host would pass on. Closing those ends through closeInheritedEnds stands for the child closing
 * or exiting. A scripted clock replaces real waiting, so each sleep either performs the child's
 * next action or jumps past the deadline. Open descriptors are compared before and after most
 * scenarios to show that nothing leaks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/Core/Error.hpp"
#include "TovikBridge/AgentExecution/AgentExecutionDescriptorTesting.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionReleaseGate.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {
namespace {

using Gate = TovikBridgeAgentExecutionReleaseGate;
using GateError = TovikBridgeAgentExecutionPreReleaseError;

// Exactly the length release demands; any other size is refused with EINVAL.
const std::string releaseGateChallenge(64, 'c');

// F_GETFD fails on a closed number. It tells only that the number is in use, not by whom, so a
// reused number also counts as open.
bool releaseGateIsOpen(std::int32_t descriptor) {
    return ::fcntl(descriptor, F_GETFD) >= 0;
}

// Writes as the child would on its end of the readiness channel.
void releaseGateChildWrites(const Gate& gate, const std::string& bytes) {
    ASSERT_EQ(::send(gate.readinessWriteDescriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// A clock that stands still; each sleep runs the next scripted step, and a sleep past the
// script moves the clock past every deadline.
struct ReleaseGateScript {
    // Held by shared pointer because the gate keeps its own copy of the clock: steps added later
    // and sleeps recorded there must stay visible on both sides.
    std::shared_ptr<platform::ContinuousClock::time_point> instant =
        std::make_shared<platform::ContinuousClock::time_point>(std::chrono::seconds(500));
    std::shared_ptr<std::vector<std::function<void()>>> steps =
        std::make_shared<std::vector<std::function<void()>>>();
    std::shared_ptr<std::vector<std::chrono::nanoseconds>> sleeps =
        std::make_shared<std::vector<std::chrono::nanoseconds>>();

    TovikBridgeAgentExecutionClock clock() const {
        TovikBridgeAgentExecutionClock result;
        result.now = [instant = instant] { return *instant; };
        result.sleep = [instant = instant, steps = steps,
                        sleeps = sleeps](std::chrono::nanoseconds duration) {
            sleeps->push_back(duration);
            // The sleep is recorded first, so its count less one is the step's index. With one
            // step, the first sleep runs step 0 and the second adds an hour, far beyond the
            // ten-second deadline.
            if (sleeps->size() <= steps->size())
                (*steps)[sleeps->size() - 1]();
            else
                *instant += std::chrono::hours(1);
        };
        return result;
    }
    platform::Deadline deadline() const {
        return platform::Deadline::at(*instant + std::chrono::seconds(10));
    }
};

// Gives the gate's error, or nothing when the challenge was accepted; other exception types pass
// through to the test.
std::optional<GateError> releaseGateWaitFailure(Gate& gate, const ReleaseGateScript& script) {
    try {
        gate.waitForLockdown(releaseGateChallenge, script.deadline());
    } catch (const GateError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(TovikBridgeAgentExecutionReleaseGate, ChildNumbersAvoidExcludedAndHostDescriptors) {
    struct Row {
        std::vector<std::int32_t> excluded;
        std::vector<std::int32_t> ends;
        std::optional<Gate::ChildDescriptors> expected;
    };
    // Holds 198 to 252, which leaves 253 as the single free candidate, one short of a pair.
    std::vector<std::int32_t> allButLast;
    for (std::int32_t number = 198; number < 253; ++number)
        allButLast.push_back(number);
    const std::vector<Row> rows = {
        {{198, 199}, {3, 4, 5, 6}, Gate::ChildDescriptors{200, 201}},
        {{}, {198, 200, 7, 8}, Gate::ChildDescriptors{199, 201}},
        {{}, {3, 4, 5, 6}, Gate::ChildDescriptors{198, 199}},
        {allButLast, {3, 4, 5, 6}, std::nullopt},
        {{198, 199}, {250, 251, 252, 253}, Gate::ChildDescriptors{200, 201}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Gate::childDescriptors(row.excluded, row.ends), row.expected)
            << ::testing::PrintToString(row.ends);
    // Dropping 252 frees a second number, so the last two candidates are now just enough.
    allButLast.pop_back();
    EXPECT_EQ(Gate::childDescriptors(allButLast, {}), (Gate::ChildDescriptors{252, 253}));
}

TEST(TovikBridgeAgentExecutionReleaseGate, CreatesProtectedEndsAndClosesEachOnce) {
    // Taken before any gate exists, as the baseline for the leak checks below.
    const auto before = testing::agentExecutionOpenDescriptors();
    {
        Gate gate({198, 199, 200});
        // The three excluded numbers push the pair up to 201 and 202.
        EXPECT_EQ(gate.childDescriptor(), 201);
        EXPECT_EQ(gate.childReadinessDescriptor(), 202);
        for (const std::int32_t descriptor :
             {gate.readDescriptor(), gate.writeDescriptor(), gate.readinessReadDescriptor(),
              gate.readinessWriteDescriptor()})
            EXPECT_EQ(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << descriptor;
        EXPECT_NE(::fcntl(gate.readinessReadDescriptor(), F_GETFL) & O_NONBLOCK, 0);

        gate.closeInheritedEnds();
        // Only the two ends meant for the child are gone; the host's write end must survive, since
        // release still needs it.
        EXPECT_FALSE(releaseGateIsOpen(gate.readDescriptor()));
        EXPECT_FALSE(releaseGateIsOpen(gate.readinessWriteDescriptor()));
        EXPECT_TRUE(releaseGateIsOpen(gate.writeDescriptor()));
        // A descriptor opened meanwhile may reuse a closed number: closing again must not touch it.
        const int reused = ::dup(STDERR_FILENO);
        // Dup returns the lowest free number, which may be one just closed. Without the closed
        // flags, these repeated calls would close that unrelated descriptor.
        gate.closeInheritedEnds();
        gate.closeAll();
        gate.closeAll();
        EXPECT_TRUE(releaseGateIsOpen(reused));
        ::close(reused);
    }
    EXPECT_EQ(testing::agentExecutionOpenDescriptors(), before);

    // Going away closes whatever is still open.
    { Gate gate({}); }
    EXPECT_EQ(testing::agentExecutionOpenDescriptors(), before);
}

TEST(TovikBridgeAgentExecutionReleaseGate, AcceptsOnlyTheExactChallengeThenEndOfFile) {
    const std::string attest = "Agent child did not attest process creation lockdown";
    struct Row {
        std::string label;
        // Runs before the wait begins; anything the child should do later is queued as a script
        // step.
        std::function<void(Gate&, ReleaseGateScript&)> child;
        std::optional<GateError> expected;
    };
    const std::vector<Row> rows = {
        {"challenge then close",
         [](Gate& gate, ReleaseGateScript&) {
             // The socket buffers the bytes, so writing and closing before anyone reads loses
             // nothing.
             releaseGateChildWrites(gate, releaseGateChallenge);
             gate.closeInheritedEnds();
         },
         std::nullopt},
        {"challenge in two pieces",
         [](Gate& gate, ReleaseGateScript& script) {
             releaseGateChildWrites(gate, releaseGateChallenge.substr(0, 20));
             // The first read takes 20 bytes and the next finds nothing, so the wait sleeps. That
             // sleep runs this step, which supplies the other 44 bytes and the end of file.
             script.steps->push_back([&gate] {
                 releaseGateChildWrites(gate, releaseGateChallenge.substr(20));
                 gate.closeInheritedEnds();
             });
         },
         std::nullopt},
        {"64 bytes that are not the challenge",
         [](Gate& gate, ReleaseGateScript&) {
             // Drops one character and adds a newline, so the length stays 64 and only the
             // comparison at end of file can reject it.
             releaseGateChildWrites(gate, releaseGateChallenge.substr(1) + "\n");
             gate.closeInheritedEnds();
         },
         GateError::invalidAcknowledgement(attest)},
        {"close without writing", [](Gate& gate, ReleaseGateScript&) { gate.closeInheritedEnds(); },
         GateError::invalidAcknowledgement(attest)},
        {"65 bytes, still open",
         [](Gate& gate, ReleaseGateScript&) { releaseGateChildWrites(gate, releaseGateChallenge + "\n"); },
         GateError::invalidAcknowledgement("Agent child lockdown readiness contained trailing bytes")},
        {"challenge, never closed",
         [](Gate& gate, ReleaseGateScript&) { releaseGateChildWrites(gate, releaseGateChallenge); },
         GateError::acknowledgementTimedOut()},
    };
    const auto before = testing::agentExecutionOpenDescriptors();
    for (const Row& row : rows) {
        ReleaseGateScript script;
        {
            Gate gate({}, script.clock());
            row.child(gate, script);
            // In the row that never closes, no step is queued, so the first sleep moves the clock
            // past the deadline and the wait times out.
            EXPECT_EQ(releaseGateWaitFailure(gate, script), row.expected) << row.label;
            // Acceptance implies that end of file was seen, and the gate closes its read end at
            // that point.
            if (!row.expected) {
                EXPECT_FALSE(releaseGateIsOpen(gate.readinessReadDescriptor())) << row.label;
            }
        }
        // Holds trivially for rows whose outcome is settled without a sleep.
        EXPECT_TRUE(std::all_of(script.sleeps->begin(), script.sleeps->end(), [](auto duration) {
            return duration == std::chrono::milliseconds(1);
        })) << row.label;
        // The gate has gone out of scope here, so failed waits must have released their ends as
        // well.
        EXPECT_EQ(testing::agentExecutionOpenDescriptors(), before) << row.label;
    }

    // A deadline already reached fails before reading, even with the challenge waiting.
    ReleaseGateScript late;
    Gate gate({}, late.clock());
    releaseGateChildWrites(gate, releaseGateChallenge);
    gate.closeInheritedEnds();
    try {
        // The deadline equals the current instant, which already counts as reached.
        gate.waitForLockdown(releaseGateChallenge, platform::Deadline::at(*late.instant));
        ADD_FAILURE() << "attested after the deadline";
    } catch (const GateError& error) {
        EXPECT_EQ(error, GateError::acknowledgementTimedOut());
    }
    // Timing out leaves the read end to the gate's destructor.
    EXPECT_TRUE(releaseGateIsOpen(gate.readinessReadDescriptor()));
}

TEST(TovikBridgeAgentExecutionReleaseGate, CancelledSleepEndsTheWait) {
    TovikBridgeAgentExecutionClock clock;
    clock.now = [] { return platform::ContinuousClock::time_point(std::chrono::seconds(1)); };
    // Nothing is written and the write end stays open, so the first read finds no data and the
    // wait goes straight to this sleep. With a deadline that never comes, the exception is the
    // only way out.
    clock.sleep = [](std::chrono::nanoseconds) { throw platform::CancellationError(); };
    Gate gate({}, clock);
    EXPECT_THROW(gate.waitForLockdown(releaseGateChallenge, platform::Deadline::never()),
                 platform::CancellationError);
}

TEST(TovikBridgeAgentExecutionReleaseGate, ReleasesOnceWithTheChallenge) {
    const auto before = testing::agentExecutionOpenDescriptors();
    {
        Gate gate({});
        // The inherited ends stay open here, so the test can read below what the child would
        // receive.
        gate.release(releaseGateChallenge);
        EXPECT_FALSE(releaseGateIsOpen(gate.writeDescriptor()));
        // The child reads exactly the challenge, then end of file.
        std::string received(128, '\0');
        // Asks for 128 bytes and waits for all of them; only the end of file after the challenge
        // cuts the read short at 64.
        EXPECT_EQ(::recv(gate.readDescriptor(), received.data(), received.size(), MSG_WAITALL), 64);
        EXPECT_EQ(received.substr(0, 64), releaseGateChallenge);
        EXPECT_EQ(::recv(gate.readDescriptor(), received.data(), received.size(), 0), 0);
        EXPECT_EQ(
            [&] {
                try {
                    // The first release claimed the channel for good, so the second fails before
                    // writing anything.
                    gate.release(releaseGateChallenge);
                } catch (const GateError& error) {
                    return std::optional(error);
                }
                return std::optional<GateError>();
            }(),
            GateError::releaseFailed(EALREADY));
    }
    const auto releaseFailure = [](const std::function<void(Gate&)>& prepare,
                                   const std::string& challenge) -> std::optional<GateError> {
        // A fresh gate for each case, since a release attempt can use up the channel.
        Gate gate({});
        prepare(gate);
        try {
            gate.release(challenge);
        } catch (const GateError& error) {
            return error;
        }
        return std::nullopt;
    };
    // Closing everything sets the same flag as a release, hence the same error.
    EXPECT_EQ(releaseFailure([](Gate& gate) { gate.closeAll(); }, releaseGateChallenge),
              GateError::releaseFailed(EALREADY));
    // One byte too many and a single byte both fail the exact size test.
    EXPECT_EQ(releaseFailure([](Gate&) {}, releaseGateChallenge + "c"), GateError::releaseFailed(EINVAL));
    EXPECT_EQ(releaseFailure([](Gate&) {}, "c"), GateError::releaseFailed(EINVAL));
    // The child has gone: EPIPE, and this process is still here to see it.
    EXPECT_EQ(releaseFailure([](Gate& gate) { gate.closeInheritedEnds(); }, releaseGateChallenge),
              GateError::releaseFailed(EPIPE));
    EXPECT_EQ(testing::agentExecutionOpenDescriptors(), before);
}

} // namespace
} // namespace tovik::bridge
