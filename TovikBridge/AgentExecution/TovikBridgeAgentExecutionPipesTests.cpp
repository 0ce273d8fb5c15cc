/*
 * Checks the ownership of the pipe ends and the reader's results against real pipes and
 * descriptors. Most reader cases write first and then read on the same thread, which works because
 * the few bytes fit in the pipe's buffer; one case runs the reader in a detached task. Expected
 * captures list bytes, truncation and error code; expected control states list limit, retained
 * bytes, the three stop flags and finished readers, in that order.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikBridge/AgentExecution/AgentExecutionDescriptorTesting.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeControl.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeReader.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipes.hpp"

namespace tovik::bridge {
namespace {

using PipesTestCapture = TovikBridgeAgentExecutionPipeCapture;
using PipesTestControl = TovikBridgeAgentExecutionPipeControl;
using PipesTestPipes = TovikBridgeAgentExecutionPipes;
using PipesTestReader = TovikBridgeAgentExecutionPipeReader;

// Tells only that the number is in use, not that it still names the same pipe.
bool agentPipesIsOpen(std::int32_t descriptor) {
    return ::fcntl(descriptor, F_GETFD) >= 0;
}

bool agentPipesIsCloseOnExec(std::int32_t descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// Safe to call without a reader only for short texts: a full pipe would block the write.
void agentPipesWrite(std::int32_t descriptor, const std::string& bytes) {
    ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

platform::Bytes agentPipesBytes(const std::string& text) {
    return platform::bytesOf(text);
}

TEST(AgentExecutionPipes, EndsAreCloseOnExecAndEachIsClosedOnceByWhoeverOwnsIt) {
    // Compared again after each inner block, so a leaked end shows up even if no check names it.
    const auto before = testing::agentExecutionOpenDescriptors();
    {
        PipesTestPipes pipes;
        const std::vector<std::int32_t> ends = {pipes.stdoutRead(), pipes.stdoutWrite(), pipes.stderrRead(),
                                                pipes.stderrWrite()};
        for (const auto end : ends)
            EXPECT_TRUE(agentPipesIsCloseOnExec(end)) << end;

        pipes.closeParentWrites();
        EXPECT_TRUE(pipes.parentWritesClosed());
        EXPECT_FALSE(agentPipesIsOpen(pipes.stdoutWrite()));
        EXPECT_FALSE(agentPipesIsOpen(pipes.stderrWrite()));
        EXPECT_TRUE(agentPipesIsOpen(pipes.stdoutRead()));

        // The taken read end is its new owner's: closing the pipes leaves it open.
        platform::fs::UniqueFd taken = pipes.takeStdoutRead();
        // The number getter still answers after the hand-over, although the pipes no longer own
        // that end.
        EXPECT_EQ(taken.get(), pipes.stdoutRead());
        EXPECT_FALSE(pipes.takeStdoutRead().valid());
        pipes.closeAll();
        EXPECT_TRUE(pipes.allClosed());
        EXPECT_TRUE(agentPipesIsOpen(taken.get()));
        EXPECT_FALSE(agentPipesIsOpen(pipes.stderrRead()));
        EXPECT_FALSE(pipes.takeStderrRead().valid());
        // A second close closes nothing that someone else may have opened under these numbers.
        const int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // `open` takes the lowest free number, normally one the pipes have just given up, so a
        // repeated close would hit this file.
        pipes.closeAll();
        pipes.closeParentWrites();
        EXPECT_TRUE(agentPipesIsOpen(reused));
        ::close(reused);
    }
    EXPECT_EQ(testing::agentExecutionOpenDescriptors(), before);

    // Dropped without any close: everything it still owns goes with it.
    {
        // Three ends are left to the pipes' destructor and one to `taken`.
        PipesTestPipes pipes;
        platform::fs::UniqueFd taken = pipes.takeStderrRead();
    }
    EXPECT_EQ(testing::agentExecutionOpenDescriptors(), before);
}

TEST(AgentExecutionPipeReader, ReadsToEndOfFileAndClosesItsEnd) {
    PipesTestPipes pipes;
    PipesTestControl control;
    agentPipesWrite(pipes.stdoutWrite(), "hello ");
    agentPipesWrite(pipes.stdoutWrite(), "agent");
    // Needed for the read below to end: with a write end open there would be no end of file.
    pipes.closeParentWrites();
    // Kept apart so the check after the read can ask about the number once the reader has closed
    // it.
    const std::int32_t number = pipes.stdoutRead();

    const PipesTestCapture capture = PipesTestReader::read(pipes.takeStdoutRead(), control);
    EXPECT_EQ(capture, (PipesTestCapture{agentPipesBytes("hello agent"), false, std::nullopt}));
    EXPECT_FALSE(agentPipesIsOpen(number));
    // The two writes of 6 and 5 bytes make the 11 retained.
    EXPECT_EQ(control.state(), (PipesTestControl::State{PipesTestControl::defaultMaximumCombinedBytes, 11,
                                                        false, false, false, 1}));
}

TEST(AgentExecutionPipeReader, CombinedLimitCutsTheStreamThatCrossesItAndStopsBoth) {
    PipesTestPipes pipes;
    PipesTestControl control(10);
    agentPipesWrite(pipes.stdoutWrite(), "123456");
    pipes.closeParentWrites();
    // Uses 6 of the 10 bytes and ends at end of file, so nothing is cut and 4 bytes remain for the
    // next stream.
    EXPECT_EQ(PipesTestReader::read(pipes.takeStdoutRead(), control),
              (PipesTestCapture{agentPipesBytes("123456"), false, {}}));

    PipesTestPipes second;
    agentPipesWrite(second.stderrWrite(), "abcdef");
    // The writer stays open: the limit, not end of file, ends this read.
    EXPECT_EQ(PipesTestReader::read(second.takeStderrRead(), control),
              (PipesTestCapture{agentPipesBytes("abcd"), true, {}}));
    // 6 bytes from the first stream and 4 from the second fill the limit of 10. The overflow also
    // sets `stoppedBeforeEOF`, since the second stream lost "ef".
    EXPECT_EQ(control.state(), (PipesTestControl::State{10, 10, true, true, true, 2}));
    EXPECT_TRUE(control.overflowed());

    // A reader that starts after the stop keeps nothing of what waits in its pipe.
    PipesTestPipes third;
    agentPipesWrite(third.stdoutWrite(), "late");
    // The stop is found before the first poll, so "late" is never read, yet the capture counts as
    // truncated and the reader as finished.
    EXPECT_EQ(PipesTestReader::read(third.takeStdoutRead(), control), (PipesTestCapture{{}, true, {}}));
    EXPECT_EQ(control.finishedReaders(), 3);
}

TEST(AgentExecutionPipeReader, StopMarksTruncationOnlyWhenReadingWasCutShort) {
    struct PipesTestStopRow {
        const char* name;
        bool beforeEndOfFile;
        bool truncated;
    };
    for (const PipesTestStopRow& row : {PipesTestStopRow{"pre-release clean-up", true, true},
                                        PipesTestStopRow{"both finished", false, false}}) {
        PipesTestPipes pipes;
        PipesTestControl control;
        // The stop comes before the read, so both rows return no bytes; only the flag passed here
        // decides whether that counts as truncated.
        control.stop(row.beforeEndOfFile);
        agentPipesWrite(pipes.stdoutWrite(), "never read");
        EXPECT_EQ(PipesTestReader::read(pipes.takeStdoutRead(), control),
                  (PipesTestCapture{{}, row.truncated, {}}))
            << row.name;
    }

    // The drain counts a reader still running as cut short, one that has finished as not.
    PipesTestControl drained;
    // One of two readers has finished, so the drain's stop finds one still running and marks the
    // output as cut short.
    drained.readerFinished();
    drained.stopAfterDrain();
    EXPECT_TRUE(drained.state().stoppedBeforeEOF);
    PipesTestControl complete;
    // With both readers finished the same call still sets `stopped`, but `stoppedBeforeEOF` stays
    // false.
    complete.readerFinished();
    complete.readerFinished();
    complete.stopAfterDrain();
    EXPECT_EQ(complete.state(), (PipesTestControl::State{PipesTestControl::defaultMaximumCombinedBytes, 0,
                                                         true, false, false, 2}));
}

TEST(AgentExecutionPipeReader, AReaderWaitingOnAnOpenPipeEndsAtTheStop) {
    // Nothing is written and the write end stays open, so neither data nor end of file can end
    // this read.
    PipesTestPipes pipes;
    PipesTestControl control;
    // The lambda's captures are const; holding the descriptor through a shared pointer still lets
    // the body move it out.
    auto reader = platform::Task<PipesTestCapture>::detached(
        [&control, end = std::make_shared<platform::fs::UniqueFd>(pipes.takeStdoutRead())] {
            return PipesTestReader::read(std::move(*end), control);
        });
    // May come before the reader starts or while it polls; the result is the same either way.
    control.stop(true);
    EXPECT_EQ(reader.value(), (PipesTestCapture{{}, true, {}}));
    EXPECT_EQ(control.finishedReaders(), 1);
}

TEST(AgentExecutionPipeReader, ReadFailuresAreRecordedNotThrown) {
    PipesTestControl control;
    // A directory opens normally but refuses `read` with EISDIR, which gives a failure after the
    // setup has succeeded.
    const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    EXPECT_EQ(PipesTestReader::read(platform::fs::UniqueFd(directory), control),
              (PipesTestCapture{{}, false, EISDIR}));
    EXPECT_FALSE(agentPipesIsOpen(directory));
    // An empty descriptor already fails at the first `fcntl`, before any polling.
    EXPECT_EQ(PipesTestReader::read(platform::fs::UniqueFd(), control), (PipesTestCapture{{}, false, EBADF}));
    EXPECT_EQ(control.finishedReaders(), 2);
    // A failed reader is counted as finished but does not stop the other stream's reader.
    EXPECT_FALSE(control.isStopped());
}

} // namespace
} // namespace tovik::bridge
