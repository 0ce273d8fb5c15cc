#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Platform/Testing/TestProgram.hpp"

namespace platform::sim {
namespace {

using process::LaunchRequest;
using process::Termination;

Deadline guard() { return Deadline::afterSeconds(60); }

// A program that hangs until it is ended from outside.
SimProgram hanging(SimProgram::TerminateReaction reaction) {
    return SimProgram{[](SimProgramRun& run) {
                          run.waitUntilEnded(Deadline::never());
                          return Termination::exited(0);
                      },
                      reaction};
}

class SimPrograms : public ::testing::Test {
protected:
    std::shared_ptr<process::Child> launch(const std::string& path, std::vector<std::string> arguments = {}) {
        return backends.children->launch(LaunchRequest{path, std::move(arguments), false, true, true});
    }

    Desktop desktop;
    Backends backends = desktop.backends();
};

TEST_F(SimPrograms, RegisteredPathRunsItsProgramUnderASimulatedPid) {
    desktop.registerProgram("/usr/sbin/screencapture", SimProgram{[](SimProgramRun& run) {
        run.writeStandardOutput("args:" + run.arguments().at(0) + "," + run.arguments().at(1));
        run.writeStandardError("could not create image from display\n");
        return Termination::exited(1);
    }});
    const auto app = desktop.launch(testing::editorApp());

    const auto child = launch("/usr/sbin/screencapture", {"-x", "/tmp/out.png"});
    EXPECT_GE(child->processIdentifier(), process::kFirstSimulatedPid);
    EXPECT_NE(child->processIdentifier(), app);
    EXPECT_EQ(child->waitUntilExit(guard()), Termination::exited(1));
    EXPECT_EQ(stringOf(child->standardOutput()), "args:-x,/tmp/out.png");
    EXPECT_EQ(stringOf(child->standardError()), "could not create image from display\n");
    // The next application does not take the child's pid.
    EXPECT_NE(desktop.launch(testing::mixerApp()), child->processIdentifier());
}

TEST_F(SimPrograms, RegisteredPathNeverReachesTheRealBinary) {
    const auto& real = testing::testProgramPath();
    desktop.registerProgram(real, SimProgram{[](SimProgramRun&) { return Termination::exited(42); }});
    const auto simulated = launch(real, {"exit", "0"});
    EXPECT_GE(simulated->processIdentifier(), process::kFirstSimulatedPid);
    EXPECT_EQ(simulated->waitUntilExit(guard()), Termination::exited(42));

    // Any other path, even one naming the same file, is started for real.
    const auto spawned = launch(real.substr(0, real.rfind('/')) + "/." + real.substr(real.rfind('/')), {"pid", "exit", "5"});
    EXPECT_LT(spawned->processIdentifier(), process::kFirstSimulatedPid);
    EXPECT_EQ(spawned->waitUntilExit(guard()), Termination::exited(5));
    EXPECT_EQ(stringOf(spawned->standardOutput()), std::to_string(spawned->processIdentifier()) + "\n");
}

TEST_F(SimPrograms, OutputIsCappedLikeARealChildAndDroppedWhenNotPiped) {
    desktop.registerProgram("/opt/tool", SimProgram{[](SimProgramRun& run) {
        run.writeStandardOutput("ignored");
        run.writeStandardError(std::string(100 * 1024, 'e'));
        return Termination::exited(0);
    }});
    const auto child = backends.children->launch(LaunchRequest{"/opt/tool", {}, false, false, true});
    EXPECT_EQ(child->waitUntilExit(guard()), Termination::exited(0));
    EXPECT_EQ(child->standardError().size(), static_cast<std::size_t>(process::CapturedOutput::limit));
    EXPECT_EQ(child->standardErrorByteCount(), 100 * 1024);
    EXPECT_TRUE(child->standardOutput().empty());
}

TEST_F(SimPrograms, ReactsToTerminateAsScriptedAndAlwaysToKill) {
    desktop.registerProgram("/opt/ends", hanging(SimProgram::TerminateReaction::ends));
    desktop.registerProgram("/opt/ignores", hanging(SimProgram::TerminateReaction::ignores));

    const auto ends = launch("/opt/ends");
    ends->terminate();
    EXPECT_EQ(ends->waitUntilExit(guard()), Termination::signalled(SIGTERM));

    const auto ignores = launch("/opt/ignores");
    ignores->terminate();
    EXPECT_TRUE(ignores->isRunning());
    ignores->kill();
    EXPECT_EQ(ignores->waitUntilExit(guard()), Termination::signalled(SIGKILL));
    ignores->terminate();
    EXPECT_EQ(ignores->waitUntilExit(guard()), Termination::signalled(SIGKILL));
}

TEST_F(SimPrograms, NothingCountsAfterTheChildWasKilled) {
    Latch killed(1);
    Latch finished(1);
    auto seen = std::make_shared<std::int64_t>(0);
    desktop.registerProgram("/opt/late", SimProgram{[&, seen](SimProgramRun& run) {
        killed.wait(guard());
        run.writeStandardError("too late");
        *seen = run.terminateCount();
        finished.countDown();
        return Termination::exited(0);
    }});
    const auto child = launch("/opt/late");
    child->terminate();
    EXPECT_EQ(child->waitUntilExit(guard()), Termination::signalled(SIGTERM));
    killed.countDown();
    ASSERT_TRUE(finished.wait(guard()));
    EXPECT_EQ(*seen, 1);
    EXPECT_EQ(child->waitUntilExit(guard()), Termination::signalled(SIGTERM));
    EXPECT_TRUE(child->standardError().empty());
}

TEST_F(SimPrograms, InputAcceptsWritesOnlyWhilePipedAndRunning) {
    desktop.registerProgram("/opt/reader", hanging(SimProgram::TerminateReaction::ends));
    const auto piped = backends.children->launch(LaunchRequest{"/opt/reader", {}, true});
    EXPECT_NO_THROW(piped->writeStandardInput(bytesOf("x")));
    piped->kill();
    EXPECT_THROW(piped->writeStandardInput(bytesOf("x")), PosixError);

    const auto unpiped = launch("/opt/reader");
    try {
        unpiped->writeStandardInput(bytesOf("x"));
        ADD_FAILURE() << "wrote to an input that is not piped";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), EBADF);
    }
}

TEST(SimProgramTeardown, DroppingTheChildOrTheDesktopReleasesAHangingProgram) {
    Latch released(2);
    auto desktop = std::make_unique<Desktop>();
    const SimProgram program{[&](SimProgramRun& run) {
        run.waitUntilEnded(Deadline::never());
        released.countDown();
        return Termination::exited(0);
    }};
    desktop->registerProgram("/opt/hang", program);
    const auto backends = desktop->backends();

    auto dropped = backends.children->launch(LaunchRequest{"/opt/hang"});
    const auto exit = dropped->exit();
    dropped.reset();
    EXPECT_EQ(exit->wait(guard()), Termination::signalled(SIGKILL));

    const auto kept = backends.children->launch(LaunchRequest{"/opt/hang"});
    desktop.reset();
    ASSERT_TRUE(released.wait(guard()));
    EXPECT_EQ(kept->waitUntilExit(guard()), Termination::signalled(SIGKILL));
}

// A child's last handle, and the desktop, go only once their programs have left their bodies (a
// thread that had not started yet included), so nothing a program touches is used after its
// test. The program below can finish only inside the main domain, which the dropping thread
// holds: it gets in while the drop waits for it, and never when the drop does not wait.
TEST(SimProgramTeardown, NoProgramThreadOutlivesItsChildOrItsDesktop) {
    const auto left = std::make_shared<std::vector<std::int32_t>>(); // main domain
    auto desktop = std::make_unique<Desktop>();
    desktop->registerProgram("/opt/late", SimProgram{[left](SimProgramRun& run) {
        run.waitUntilEnded(Deadline::never());
        MainActor::run([&] { left->push_back(run.processIdentifier()); });
        return Termination::exited(0);
    }});
    const auto backends = desktop->backends();
    MainActor::run([&] {
        auto dropped = backends.children->launch(LaunchRequest{"/opt/late"});
        const std::int32_t droppedPid = dropped->processIdentifier();
        dropped.reset();
        EXPECT_EQ(*left, std::vector<std::int32_t>{droppedPid});

        const auto kept = backends.children->launch(LaunchRequest{"/opt/late"});
        desktop.reset();
        EXPECT_EQ(*left, (std::vector<std::int32_t>{droppedPid, kept->processIdentifier()}));
        EXPECT_EQ(kept->exit()->wait(Deadline::after(std::chrono::nanoseconds(0))), Termination::signalled(SIGKILL));
    });
}

} // namespace
} // namespace platform::sim
