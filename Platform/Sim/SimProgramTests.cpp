#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Linux/ChildRunner.hpp"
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

// Opens `first` when the first run of a program has started, `second` at the second.
struct HangingRuns {
    void started() { (runs.fetch_add(1) == 0 ? first : second).countDown(); }

    std::atomic<std::int64_t> runs{0};
    Latch first{1};
    Latch second{1};
};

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
    Latch started(1);
    Latch killed(1);
    Latch finished(1);
    auto seen = std::make_shared<std::int64_t>(0);
    desktop.registerProgram("/opt/late", SimProgram{[&, seen](SimProgramRun& run) {
        started.countDown();
        killed.wait(guard());
        run.writeStandardError("too late");
        *seen = run.terminateCount();
        finished.countDown();
        return Termination::exited(0);
    }});
    const auto child = launch("/opt/late");
    // Ended while its program runs: a child ended before that never runs it.
    ASSERT_TRUE(started.wait(guard()));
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

// A child ended before its program's thread started runs none of its program, as a real process
// killed before it was scheduled runs none of its code; a terminate it ignores leaves it to run.
// Each run's thread is held at its start until the signal was sent.
TEST(SimProgramStart, AChildEndedBeforeItsThreadStartedNeverRunsItsProgram) {
    struct Case {
        const char* what;
        SimProgram::TerminateReaction reaction;
        int signal;
        bool runs;
        Termination termination;
    };
    const Case cases[] = {
        {"killed", SimProgram::TerminateReaction::ends, SIGKILL, false, Termination::signalled(SIGKILL)},
        {"terminated", SimProgram::TerminateReaction::ends, SIGTERM, false, Termination::signalled(SIGTERM)},
        {"killed, ignoring terminates", SimProgram::TerminateReaction::ignores, SIGKILL, false,
         Termination::signalled(SIGKILL)},
        {"terminated, ignoring it", SimProgram::TerminateReaction::ignores, SIGTERM, true, Termination::exited(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ran = std::make_shared<std::atomic<bool>>(false);
        const auto programs = std::make_shared<::platform::sim::SimPrograms>();
        programs->add("/opt/held", SimProgram{[ran](SimProgramRun&) {
                                                  *ran = true;
                                                  return Termination::exited(3);
                                              },
                                              c.reaction});
        Latch signalled(1);
        SimChildRunner runner(
            programs, [] { return process::kFirstSimulatedPid; }, std::make_shared<linux_::ChildRunner>(),
            [&signalled](std::function<void()> body) {
                SimChildRunner::startOnThreadOfItsOwn([&signalled, body = std::move(body)] {
                    (void)signalled.wait(guard());
                    body();
                });
            });

        auto child = runner.launch(LaunchRequest{"/opt/held"});
        if (c.signal == SIGKILL) {
            child->kill();
        } else {
            child->terminate();
        }
        signalled.countDown();
        EXPECT_EQ(child->waitUntilExit(guard()), c.termination);
        // The last handle goes once the thread has left the run, program or not.
        child.reset();
        EXPECT_EQ(ran->load(), c.runs);
    }
}

TEST(SimProgramTeardown, DroppingTheChildOrTheDesktopReleasesAHangingProgram) {
    const auto hanging = std::make_shared<HangingRuns>();
    Latch released(2);
    auto desktop = std::make_unique<Desktop>();
    const SimProgram program{[&, hanging](SimProgramRun& run) {
        hanging->started();
        run.waitUntilEnded(Deadline::never());
        released.countDown();
        return Termination::exited(0);
    }};
    desktop->registerProgram("/opt/hang", program);
    const auto backends = desktop->backends();

    // Each is ended once its program hangs.
    auto dropped = backends.children->launch(LaunchRequest{"/opt/hang"});
    const auto exit = dropped->exit();
    ASSERT_TRUE(hanging->first.wait(guard()));
    dropped.reset();
    EXPECT_EQ(exit->wait(guard()), Termination::signalled(SIGKILL));

    const auto kept = backends.children->launch(LaunchRequest{"/opt/hang"});
    ASSERT_TRUE(hanging->second.wait(guard()));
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
    const auto hanging = std::make_shared<HangingRuns>();
    auto desktop = std::make_unique<Desktop>();
    desktop->registerProgram("/opt/late", SimProgram{[left, hanging](SimProgramRun& run) {
        hanging->started();
        run.waitUntilEnded(Deadline::never());
        MainActor::run([&] { left->push_back(run.processIdentifier()); });
        return Termination::exited(0);
    }});
    const auto backends = desktop->backends();
    MainActor::run([&] {
        // Each is ended once its program hangs: one ended before that would run none of it.
        auto dropped = backends.children->launch(LaunchRequest{"/opt/late"});
        const std::int32_t droppedPid = dropped->processIdentifier();
        ASSERT_TRUE(hanging->first.wait(guard()));
        dropped.reset();
        EXPECT_EQ(*left, std::vector<std::int32_t>{droppedPid});

        const auto kept = backends.children->launch(LaunchRequest{"/opt/late"});
        ASSERT_TRUE(hanging->second.wait(guard()));
        desktop.reset();
        EXPECT_EQ(*left, (std::vector<std::int32_t>{droppedPid, kept->processIdentifier()}));
        EXPECT_EQ(kept->exit()->wait(Deadline::after(std::chrono::nanoseconds(0))), Termination::signalled(SIGKILL));
    });
}

} // namespace
} // namespace platform::sim
