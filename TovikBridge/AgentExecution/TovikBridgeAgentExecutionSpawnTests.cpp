/*
 * Drives real spawns of the test program and checks what the child is given, what the host keeps
 * and which text each failure carries. A fixture owns the pipes and the release gate for one
 * spawn; the child comes back stopped, so it can be inspected through /proc before SIGCONT lets it
 * run. Readers started on the pipes' read ends then collect its output, and the child is reaped at
 * the end. Failure cases compare the whole error text and confirm that the host's copies of the
 * child's ends are closed. Several tests also compare the process's open descriptors before and
 * after, so a leak from an earlier step shows up there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/DescriptorLimitTesting.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Linux/TracingRefusalTesting.hpp"
#include "Platform/Testing/ForwardingProcessBackend.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/AgentExecution/AgentExecutionDescriptorTesting.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeReader.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionSpawn.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {
namespace {

using SpawnTestSpawn = TovikBridgeAgentExecutionSpawn;
using SpawnTestError = TovikBridgeAgentExecutionPreReleaseError;
using SpawnTestCapture = TovikBridgeAgentExecutionPipeCapture;

// F_GETFD changes nothing and fails on a number that is not open. It tells only that the number is
// in use, so a number taken again by a later open counts as open.
bool agentSpawnIsOpen(std::int32_t descriptor) {
    return ::fcntl(descriptor, F_GETFD) >= 0;
}

// Binary mode and the iterator pair keep the NUL bytes that separate entries in environ and
// cmdline. A file that cannot be opened gives an empty string, not an error.
std::string agentSpawnProcFile(std::int32_t pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The state letter and the session of /proc/<pid>/stat.
std::pair<char, long> agentSpawnStateAndSession(std::int32_t pid) {
    // The command name stands in parentheses and may itself hold spaces or ')', so the cut is made
    // after the last ')'. For "42 (a b) T 1 42 42" the rest is "T 1 42 42". The process must still
    // exist: an empty line makes substr throw.
    const std::string line = agentSpawnProcFile(pid, "stat");
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = '?';
    long parent = 0;
    long group = 0;
    long session = 0;
    // After the name, stat lists state, parent, process group and session in that order, so the
    // two middle values are read only to reach the session.
    rest >> state >> parent >> group >> session;
    return {state, session};
}

// Signals through the pidfd, which stays bound to this one process even if its id is reused.
// Returns 0, or -1 with errno set; the null info and zero flags make it act like kill().
int agentSpawnSignal(const SpawnTestSpawn::SpawnedChild& child, int signal) {
    return static_cast<int>(
        ::syscall(SYS_pidfd_send_signal, child.processDescriptor.get(), signal, nullptr, 0U));
}

// Blocks until the child has ended. With no WUNTRACED a stopped child does not satisfy the wait,
// so the caller must have resumed or killed it first.
int agentSpawnReap(const SpawnTestSpawn::SpawnedChild& child) {
    int status = 0;
    while (::waitpid(child.processIdentifier, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The host side of one spawn: the pipes and the gate it needs, and the readers of the output.
struct AgentSpawnFixture {
    // The child's start identity is read through the real process seam.
    platform::ScopedBackends backends{
        platform::Backends{.process = std::make_shared<platform::linux_::ProcessBackend>()}};
    // Members are built in this order and the gate's initializer reads the pipes' descriptors, so
    // the pipes must stay declared before the gate.
    TovikBridgeAgentExecutionPipes pipes;
    TovikBridgeAgentExecutionReleaseGate gate{
        {pipes.stdoutRead(), pipes.stdoutWrite(), pipes.stderrRead(), pipes.stderrWrite()}};

    // Good for one spawn per fixture: spawnSuspended closes the child's ends on every path, so a
    // second call would fail with "redirect stdout".
    SpawnTestSpawn::SpawnedChild spawn(const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& environment = {
                                           {"AGENT_SPAWN", "1"}}) {
        return SpawnTestSpawn::spawnSuspended(platform::testing::testProgramPath(), arguments, environment,
                                              pipes, gate);
    }

    // Gives the error text, or "started" when no error came, which matches none of the expected
    // texts and so fails the comparison. Exceptions of other types pass through to the test.
    std::string spawnFailure(const std::string& path, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment = {}) {
        try {
            (void)SpawnTestSpawn::spawnSuspended(path, arguments, environment, pipes, gate);
        } catch (const SpawnTestError& error) {
            return error.localizedDescription();
        }
        return "started";
    }

    // The host's copies of the child's four ends are gone.
    bool childEndsClosed() const {
        // Asks the pipes' own record and the kernel too, so a flag set without a real close would
        // be noticed. Call it soon after the spawn, before new descriptors can take the freed
        // numbers.
        return pipes.parentWritesClosed() && !agentSpawnIsOpen(pipes.stdoutWrite()) &&
               !agentSpawnIsOpen(pipes.stderrWrite()) && !agentSpawnIsOpen(gate.readDescriptor()) &&
               !agentSpawnIsOpen(gate.readinessWriteDescriptor());
    }
};

// Both readers share one control, so what they keep counts against one combined limit and a stop
// reaches both. The control is declared first because the constructor's initializers pass it to
// each reader. They run at the same time, so a child filling one pipe is not held up while the
// other is being read.
struct AgentSpawnReaders {
    std::shared_ptr<TovikBridgeAgentExecutionPipeControl> control =
        std::make_shared<TovikBridgeAgentExecutionPipeControl>();
    platform::Task<SpawnTestCapture> standardOutput;
    platform::Task<SpawnTestCapture> standardError;

    static platform::Task<SpawnTestCapture>
    start(platform::fs::UniqueFd end, std::shared_ptr<TovikBridgeAgentExecutionPipeControl> control) {
        // The shared holder lets the closure be copied without copying the descriptor. The body
        // moves the descriptor out, so it can do its work only once.
        auto owned = std::make_shared<platform::fs::UniqueFd>(std::move(end));
        return platform::Task<SpawnTestCapture>::detached([owned, control] {
            return TovikBridgeAgentExecutionPipeReader::read(std::move(*owned), *control);
        });
    }

    // Takes the read ends out of the pipes, so one set of readers can be made for each fixture.
    explicit AgentSpawnReaders(TovikBridgeAgentExecutionPipes& pipes)
        : standardOutput(start(pipes.takeStdoutRead(), control)),
          standardError(start(pipes.takeStderrRead(), control)) {}
};

// Everything visible from outside is checked while the child is stopped; only then is it resumed
// to report its own descriptors and signal state.
TEST(AgentExecutionSpawn, ChildSitsStoppedWithExactlyItsDescriptorsEnvironmentAndSession) {
    // Taken before the fixture exists and compared after the inner scope has closed, so pipes,
    // gate, readers and process descriptor must all be gone by then.
    const auto before = testing::agentExecutionOpenDescriptors();
    {
        AgentSpawnFixture fixture;
        const std::map<std::string, std::string> environment = {{"PATH", "/usr/bin:/bin"},
                                                                {"AGENT_SPAWN", "a=b"}};
        const SpawnTestSpawn::SpawnedChild child =
            fixture.spawn({"wait", "say", "stdin ended", "fds", "signals"}, environment);
        EXPECT_TRUE(fixture.childEndsClosed());
        ASSERT_GT(child.processIdentifier, 0);
        // The child is stopped and unreaped, so its id cannot have passed to another process and a
        // second read must give the same start.
        EXPECT_EQ(child.processStartIdentity,
                  automation::SystemIdentityResolver::processStartIdentity(child.processIdentifier));
        const auto [state, session] = agentSpawnStateAndSession(child.processIdentifier);
        // 'T' is a stop by signal. A child still held by a tracer would show 't', so this also
        // proves that the tracing used to stop it at exec has ended.
        EXPECT_EQ(state, 'T');
        // A process that opened its own session leads it, so the session number equals its process
        // id.
        EXPECT_EQ(session, child.processIdentifier);
        // In ascending order of the names, and nothing of this process's own environment.
        EXPECT_EQ(agentSpawnProcFile(child.processIdentifier, "environ"),
                  std::string("AGENT_SPAWN=a=b\0PATH=/usr/bin:/bin\0", 35));
        // The program path comes first, then the arguments, each ended by a NUL. The length is
        // given because a plain literal would end at its first NUL: 5 + 4 + 12 + 4 + 8 = 33 bytes.
        EXPECT_EQ(agentSpawnProcFile(child.processIdentifier, "cmdline"),
                  platform::testing::testProgramPath() + std::string(1, '\0') +
                      std::string("wait\0say\0stdin ended\0fds\0signals\0", 33));

        AgentSpawnReaders readers(fixture.pipes);
        ASSERT_EQ(agentSpawnSignal(child, SIGCONT), 0);
        // The gate chooses the numbers of its two child ends, so they are asked for and not
        // written out. Any further descriptor inherited from this process would appear in the list
        // and break the match.
        const std::string expected = "stdin ended\n0 1 2 " + std::to_string(fixture.gate.childDescriptor()) +
                                     " " + std::to_string(fixture.gate.childReadinessDescriptor()) +
                                     "\nblocked=0 PIPE=default TERM=default INT=default\n";
        // The readers finish at end of file, which can come only because the host's write ends are
        // already closed and the child's close when it exits.
        EXPECT_EQ(readers.standardOutput.value(), (SpawnTestCapture{platform::bytesOf(expected), false, {}}));
        EXPECT_EQ(readers.standardError.value(), (SpawnTestCapture{}));
        const int status = agentSpawnReap(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(testing::agentExecutionOpenDescriptors(), before);
}

// The path names no program, so a payload that passes the check still fails, but later and with
// the launch label. That tells "accepted" from "refused" without running anything.
TEST(AgentExecutionSpawn, LaunchPayloadIsCheckedBeforeAnythingStarts) {
    const std::string missing = "/nonexistent/agent";
    // 8 × (2 arguments + 0 variables + 2) pointer slots and the path with its terminator.
    const std::size_t fixedBytes = 8 * 4 + missing.size() + 1;
    // With the 18-byte path, fixedBytes is 32 + 18 + 1 = 51. An argument of 524288 - 51 = 524237
    // bytes plus its terminator makes 524289, one too many; one byte less lands on 524288, which
    // is still allowed.
    const std::size_t budget = static_cast<std::size_t>(SpawnTestSpawn::maximumLaunchPayloadBytes);
    struct SpawnTestPayloadRow {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const std::vector<SpawnTestPayloadRow> rows = {
        {"NUL in an argument",
         {std::string("a\0b", 3)},
         {},
         "Invalid Bridge Agent request: Agent launch arguments and environment must be NUL-free"},
        {"NUL in a value",
         {"x"},
         {{"KEY", std::string("v\0w", 3)}},
         "Invalid Bridge Agent request: Agent launch arguments and environment must be NUL-free"},
        {"one byte over",
         {std::string(budget - fixedBytes, 'a')},
         {},
         "Invalid Bridge Agent request: Agent launch arguments and environment exceed the 512 KiB preflight "
         "budget"},
        {"exactly the budget",
         {std::string(budget - fixedBytes - 1, 'a')},
         {},
         "Suspended Bridge Agent spawn failed: launch authenticated CLI: " +
             std::string(std::strerror(ENOENT))},
    };
    const auto before = testing::agentExecutionOpenDescriptors();
    // Each row gets its own fixture because even a refused payload closes the child's ends. The
    // inner scope ends before the listing, so the fixture's remaining descriptors are closed by
    // then.
    for (const SpawnTestPayloadRow& row : rows) {
        {
            AgentSpawnFixture fixture;
            EXPECT_EQ(fixture.spawnFailure(missing, row.arguments, row.environment), row.expected)
                << row.name;
            EXPECT_TRUE(fixture.childEndsClosed()) << row.name;
        }
        EXPECT_EQ(testing::agentExecutionOpenDescriptors(), before) << row.name;
    }
}

TEST(AgentExecutionSpawn, FailuresCarryTheirLabelAndTheSystemText) {
    {
        AgentSpawnFixture fixture;
        EXPECT_EQ(fixture.spawnFailure("/nonexistent/agent", {}),
                  "Suspended Bridge Agent spawn failed: launch authenticated CLI: No such file or directory");
    }
    {
        // The error is EINVAL and not the ENOENT of a failed lookup: a relative path is refused as
        // such and never searched for.
        AgentSpawnFixture fixture;
        EXPECT_EQ(fixture.spawnFailure("relative/agent", {}),
                  "Suspended Bridge Agent spawn failed: launch authenticated CLI: Invalid argument");
    }
    {
        AgentSpawnFixture fixture;
        // With the write ends already closed there is nothing to place as standard output. The
        // spawn reports EBADF itself, before any child is started.
        fixture.pipes.closeParentWrites();
        EXPECT_EQ(fixture.spawnFailure(platform::testing::testProgramPath(), {}),
                  "Suspended Bridge Agent spawn failed: redirect stdout: Bad file descriptor");
    }
    // A kernel that will not trace the child, or not hold it to starting no process and running
    // no other program, gives no child: the program never ran.
    const auto refusedUnder = [](const auto& refusing) {
        // The fixture is built outside the restricted run, so only the spawn meets the refusal,
        // and the pipes can still be read afterwards.
        AgentSpawnFixture fixture;
        std::string refused;
        refusing([&] {
            refused = fixture.spawnFailure(platform::testing::testProgramPath(), {"say", "ran"});
        });
        EXPECT_TRUE(fixture.childEndsClosed());
        // Empty output on both streams shows that "say ran" was never carried out. The reads end
        // only if no process still holds a write end, so a surviving child would make this wait.
        AgentSpawnReaders readers(fixture.pipes);
        EXPECT_EQ(readers.standardOutput.value(), (SpawnTestCapture{}));
        return refused;
    };
    struct Row {
        std::function<void(const std::function<void()>&)> refusing;
        std::string failure;
    };
    // The labels come from the step that failed: tracing falls under the spawn flags, the filter
    // under the lockdown, and namespaces and mounts share the isolation label.
    const std::vector<Row> rows = {
        {[](const auto& work) { platform::linux_::testing::runWhereTracingIsRefused(work); },
         "Suspended Bridge Agent spawn failed: set suspended spawn flags: Operation not permitted"},
        {[](const auto& work) { platform::linux_::testing::runWhereFiltersAreRefused(work); },
         "Suspended Bridge Agent spawn failed: lock down process creation: Invalid argument"},
        // Nor one that will not give it namespaces of its own, or a /proc of its own within them.
        {[](const auto& work) { platform::linux_::testing::runWhereNamespacesAreRefused(work); },
         "Suspended Bridge Agent spawn failed: isolate from other processes: Operation not permitted"},
        {[](const auto& work) { platform::linux_::testing::runWhereMountsAreRefused(work); },
         "Suspended Bridge Agent spawn failed: isolate from other processes: Operation not permitted"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(refusedUnder(row.refusing), row.failure);
}

// The real process seam, except that the start identity is answered by the test, which also
// keeps the id it was asked about.
class AgentSpawnStartIdentityBackend final : public platform::testing::ForwardingProcessBackend {
public:
    explicit AgentSpawnStartIdentityBackend(std::function<platform::process::StartIdentityObservation()> answer)
        : ForwardingProcessBackend(std::make_shared<platform::linux_::ProcessBackend>()), answer_(std::move(answer)) {}

    // The id is stored before the answer is asked for, because the answer may throw and the test
    // needs the id in that case too.
    platform::process::StartIdentityObservation startIdentityObservation(std::int32_t pid) override {
        askedAbout = pid;
        return answer_();
    }

    // Stays 0 until the spawn asks for a start identity.
    std::int32_t askedAbout = 0;

private:
    std::function<platform::process::StartIdentityObservation()> answer_;
};

// A child whose start identity cannot be had, because the read answers nothing or fails (for
// want of memory, or of a descriptor), is killed and reaped before the spawn fails with the
// read's own error: nothing is left stopped at exec, and nothing opened for it stays open.
TEST(AgentExecutionSpawn, AChildWhoseStartIdentityCannotBeReadIsDiscardedOnEveryWayOut) {
    struct Row {
        const char* name;
        std::function<platform::process::StartIdentityObservation()> answer;
        std::string expected;
    };
    // A missing identity becomes a spawn error with its own text. The two thrown errors pass
    // through spawnSuspended unchanged, so their expected texts are built from the same
    // exceptions.
    const std::vector<Row> rows = {
        {"no identity", [] { return platform::process::StartIdentityObservation::absent(); },
         "Suspended Bridge Agent spawn failed: spawn returned no child PID"},
        {"no memory", []() -> platform::process::StartIdentityObservation { throw std::bad_alloc(); },
         platform::localizedDescriptionOf(std::make_exception_ptr(std::bad_alloc()))},
        {"read failed",
         []() -> platform::process::StartIdentityObservation { throw platform::PosixError(EMFILE, "open"); },
         platform::localizedDescriptionOf(std::make_exception_ptr(platform::PosixError(EMFILE, "open")))},
    };
    const auto before = testing::agentExecutionOpenDescriptors();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            const auto backend = std::make_shared<AgentSpawnStartIdentityBackend>(row.answer);
            // AgentSpawnFixture installs the real process backend itself, so this test builds the
            // pipes and the gate by hand under its own backend.
            const platform::ScopedBackends installed(platform::Backends{.process = backend});
            TovikBridgeAgentExecutionPipes pipes;
            TovikBridgeAgentExecutionReleaseGate gate{
                {pipes.stdoutRead(), pipes.stdoutWrite(), pipes.stderrRead(), pipes.stderrWrite()}};
            std::string failure = "started";
            try {
                (void)SpawnTestSpawn::spawnSuspended(platform::testing::testProgramPath(), {"say", "ran"}, {}, pipes,
                                                     gate);
            } catch (...) {
                // The rows end in three different exception types, so everything is caught and
                // turned into text in one way.
                failure = platform::localizedDescriptionOf(std::current_exception());
            }
            EXPECT_EQ(failure, row.expected);
            // Must stop the row here: waitpid with 0 would ask about any child in the process
            // group instead of this one.
            ASSERT_GT(backend->askedAbout, 0);
            // Reaped already: nothing of this process's is left by that id.
            int status = 0;
            // WNOHANG keeps the call from blocking on a live child, and WUNTRACED makes one left
            // stopped at exec report its id. Only -1 with ECHILD means that it was reaped.
            const pid_t waited = ::waitpid(backend->askedAbout, &status, WNOHANG | WUNTRACED);
            // Saved at once, since the expectation that follows may change errno.
            const int waitError = errno;
            EXPECT_EQ(waited, -1) << "the child was left behind";
            EXPECT_EQ(waitError, ECHILD);
            // If a child was left after all, it is ended here so that it does not outlive the
            // failed test.
            if (waited == 0 || waited == backend->askedAbout) {
                (void)::kill(backend->askedAbout, SIGKILL);
                (void)::waitpid(backend->askedAbout, &status, 0);
            }
        }
        // Nothing it opened stays open (a descriptor an earlier test's reader still held may have
        // closed meanwhile).
        const auto after = testing::agentExecutionOpenDescriptors();
        // Passes when nothing is open now that was not open before, and needs both listings in
        // ascending order. From {0, 1, 2, 7}, a later {0, 1, 2} passes and {0, 1, 2, 9} fails.
        EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()))
            << after.size() << " open, " << before.size() << " before";
    }
}

TEST(AgentExecutionSpawn, AnOpenFileLimitBelowTheGatesNumbersIsNamedBeforeAnythingIsOpened) {
    // The body returns its outcome as text, chosen gate numbers included, and the comparison is
    // made outside the limited run.
    const auto underLimit = [](std::uint64_t softLimit) {
        return platform::linux_::testing::describeUnderDescriptorLimit(softLimit, [] {
            AgentSpawnFixture fixture;
            // The gate's two numbers are the lowest candidates, so the child keeps 0, 1, 2, 198
            // and 199, and its report channel and five private copies take 200 to 205.
            std::string text = std::to_string(fixture.gate.childDescriptor()) + " " +
                               std::to_string(fixture.gate.childReadinessDescriptor()) + ": ";
            // Taken once the fixture exists, so the four child ends are still counted and a failed
            // spawn must leave exactly four fewer.
            const auto before = testing::agentExecutionOpenDescriptors();
            try {
                // The child is never resumed, so "ran" is not printed. SIGKILL ends a stopped
                // process too, which lets the reap return.
                const SpawnTestSpawn::SpawnedChild child = fixture.spawn({"say", "ran"});
                text += "started";
                (void)agentSpawnSignal(child, SIGKILL);
                (void)agentSpawnReap(child);
            } catch (const SpawnTestError& error) {
                text += error.localizedDescription();
                // Nothing was opened for the child, and the host's copies of its four ends are
                // gone (the listing's own descriptor is counted both times).
                if (testing::agentExecutionOpenDescriptors().size() != before.size() - 4 ||
                    !fixture.childEndsClosed())
                    text += " (descriptors left open)";
            }
            return text;
        });
    };
    // A soft limit of n allows descriptor numbers up to n - 1. The highest number needed is 205,
    // so 205 is one short and 206 is the first limit that works.
    EXPECT_EQ(underLimit(205), "198 199: Suspended Bridge Agent spawn failed: open-file limit: soft limit "
                               "RLIMIT_NOFILE is 205; the child needs at least 206");
    // This limit is too low even for the gate's second number, 199, yet the message is the same:
    // the whole need is worked out before any placement is tried.
    EXPECT_EQ(underLimit(199), "198 199: Suspended Bridge Agent spawn failed: open-file limit: soft limit "
                               "RLIMIT_NOFILE is 199; the child needs at least 206");
    EXPECT_EQ(underLimit(206), "198 199: started");
}

// The child is told to write 20 MiB, 20,971,520 bytes, to standard error, 4,194,304 more than the
// two readers may keep together.
TEST(AgentExecutionSpawn, OutputBeyondTheCombinedLimitStopsBothReaders) {
    AgentSpawnFixture fixture;
    const SpawnTestSpawn::SpawnedChild child = fixture.spawn({"stderr", std::to_string(20 * 1024 * 1024)});
    AgentSpawnReaders readers(fixture.pipes);
    ASSERT_EQ(agentSpawnSignal(child, SIGCONT), 0);

    // Waits for the reader to reach the limit. The cut keeps exactly 16 MiB and marks the capture
    // truncated, but it is not a read error, so the error code stays empty.
    const SpawnTestCapture error = readers.standardError.value();
    EXPECT_EQ(error.bytes.size(), 16'777'216U);
    EXPECT_TRUE(error.truncated);
    EXPECT_FALSE(error.readErrorCode);
    // The standard output reader ends at the stop or, once the child has died of the closed
    // pipe, at end of file: either way it kept nothing.
    const SpawnTestCapture output = readers.standardOutput.value();
    EXPECT_TRUE(output.bytes.empty());
    EXPECT_FALSE(output.readErrorCode);
    // Read after both values have been taken, so both readers have finished and the counts no
    // longer change. The retained total covers both streams: 16,777,216 from standard error and 0
    // from standard output.
    const auto state = readers.control->state();
    EXPECT_TRUE(state.overflowed && state.stopped && state.stoppedBeforeEOF);
    EXPECT_EQ(state.retainedBytes, 16'777'216);
    EXPECT_EQ(state.finishedReaders, 2);

    // Writing on after the cut fails (the first process of its pid namespace takes no SIGPIPE),
    // which ends the test program with its failure status, unless the kill comes first.
    (void)agentSpawnSignal(child, SIGKILL);
    const int status = agentSpawnReap(child);
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 64))
        << status;
}

} // namespace
} // namespace tovik::bridge
