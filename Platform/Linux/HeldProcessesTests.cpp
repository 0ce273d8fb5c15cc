#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Linux/HeldProcesses.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Testing/ForkedChild.hpp"

namespace {

namespace held = platform::linux_::held;
using platform::testing::ChildChannel;
using platform::testing::ForkedChild;

// A process that is not this one's child (this process reaps its children itself and holds
// none): the child of a forked child, which runs until the test has it end.
class Stranger {
public:
    Stranger()
        : parent_([](ChildChannel& channel) {
              int hold[2];
              if (::pipe2(hold, O_CLOEXEC) != 0)
                  throw std::runtime_error("pipe2 failed");
              const pid_t grandchild = ::fork();
              if (grandchild < 0)
                  throw std::runtime_error("fork failed");
              if (grandchild == 0) {
                  ::close(hold[1]);
                  char byte = 0;
                  while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
                  }
                  ::_exit(0);
              }
              ::close(hold[0]);
              channel.sendNumber(static_cast<std::uint64_t>(grandchild));
              for (;;) {
                  const char command = channel.receive();
                  ::close(hold[1]);
                  hold[1] = -1;
                  if (command == 'z') {
                      // Ended, not yet reaped.
                      siginfo_t info{};
                      (void)::waitid(P_PID, static_cast<id_t>(grandchild), &info, WEXITED | WNOWAIT);
                      channel.send('z');
                      continue;
                  }
                  int status = 0;
                  while (::waitpid(grandchild, &status, 0) < 0 && errno == EINTR) {
                  }
                  if (command != '\0')
                      channel.send('r');
                  return;
              }
          }),
          pid_(static_cast<std::int32_t>(parent_.receiveNumber())) {}

    std::int32_t pid() const { return pid_; }
    // It ends and stays a zombie until reaped.
    void end() {
        parent_.send('z');
        EXPECT_EQ(parent_.receive(), 'z');
    }
    void reap() {
        parent_.send('r');
        EXPECT_EQ(parent_.receive(), 'r');
        EXPECT_EQ(parent_.wait(), 0);
    }

private:
    ForkedChild parent_;
    std::int32_t pid_;
};

std::optional<std::uint64_t> ticks(std::uint64_t value) {
    return value;
}

// Whether `pid` is held with these start ticks, as the kernel answers for it now.
bool heldWith(std::int32_t pid, std::uint64_t startTicks) {
    const auto reading = held::current(pid);
    return reading && reading->startTicks == startTicks &&
           reading->effectiveUserID == static_cast<std::uint32_t>(::geteuid());
}

// The start read is the only reading: the process is held with what it gave, answers its user,
// keeps answering while it runs and, as its /proc entry does, while it is a zombie, and is let
// go once reaped, so its id is free for a later process.
TEST(HeldProcesses, AProcessIsHeldFromItsStartReadUntilItIsReaped) {
    Stranger stranger;
    const std::int32_t pid = stranger.pid();
    if (!held::available()) {
        // Without the kernel's answer nothing is held, and the read still happens once.
        int reads = 0;
        const auto taken = held::take(pid, [&] {
            ++reads;
            return ticks(7);
        });
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(taken.startTicks, 7U);
        EXPECT_EQ(taken.effectiveUserID, std::nullopt);
        EXPECT_EQ(held::current(pid), std::nullopt);
        stranger.reap();
        return;
    }
    EXPECT_EQ(held::current(pid), std::nullopt);

    int reads = 0;
    const auto taken = held::take(pid, [&] {
        ++reads;
        return ticks(1234);
    });
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(taken.startTicks, 1234U);
    EXPECT_EQ(taken.effectiveUserID, static_cast<std::uint32_t>(::geteuid()));
    EXPECT_TRUE(heldWith(pid, 1234));
    EXPECT_TRUE(heldWith(pid, 1234)) << "a reading leaves the process held";

    // Taken again, the new reading replaces the old one rather than sitting beside it.
    const std::size_t before = held::count();
    (void)held::take(pid, [] { return ticks(99); });
    EXPECT_EQ(held::count(), before);
    EXPECT_TRUE(heldWith(pid, 99));

    stranger.end();
    EXPECT_TRUE(heldWith(pid, 99)) << "a zombie still answers";

    stranger.reap();
    EXPECT_EQ(held::current(pid), std::nullopt);
    EXPECT_EQ(held::count(), before - 1) << "a reaped process is let go";
}

// What cannot be held is read and answered as it reads, and nothing is held for it: this
// process and its children (it reaps them itself), a thread, an id that names no process, and a
// process whose start could not be read.
TEST(HeldProcesses, WhatCannotBeHeldIsReadButNotHeld) {
    if (!held::available())
        GTEST_SKIP() << "the kernel does not answer for held processes";
    struct Case {
        const char* name;
        std::int32_t pid;
        std::optional<std::uint64_t> read;
    };
    int fromThread[2];
    int toThread[2];
    ASSERT_EQ(::pipe2(fromThread, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toThread, O_CLOEXEC), 0);
    std::thread thread([&] {
        const auto tid = static_cast<std::int32_t>(::gettid());
        (void)!::write(fromThread[1], &tid, sizeof tid);
        char byte = 0;
        (void)!::read(toThread[0], &byte, 1);
    });
    std::int32_t tid = 0;
    ASSERT_EQ(::read(fromThread[0], &tid, sizeof tid), static_cast<ssize_t>(sizeof tid));

    ForkedChild child([](ChildChannel& channel) { (void)channel.receive(); });
    Stranger stranger;
    const std::vector<Case> cases{
        {"this process", static_cast<std::int32_t>(::getpid()), 5},
        {"a child of this process", child.pid(), 5},
        {"a thread id", tid, 5},
        {"a start that could not be read", stranger.pid(), std::nullopt},
        {"an id below 1", 0, 5},
        {"an id that names no process", std::numeric_limits<std::int32_t>::max(), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        const auto taken = held::take(c.pid, [&] {
            ++reads;
            return c.read;
        });
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(taken.startTicks, c.read);
        EXPECT_EQ(taken.effectiveUserID, std::nullopt);
        EXPECT_EQ(held::current(c.pid), std::nullopt);
    }

    stranger.reap();
    const char release = 1;
    (void)!::write(toThread[1], &release, 1);
    thread.join();
    for (const int fd : {fromThread[0], fromThread[1], toThread[0], toThread[1]})
        ::close(fd);
}

// The descriptor is taken before the start is read: a process reaped while its start was being
// read is not held with that reading, which may be a later process's that took the id.
TEST(HeldProcesses, AProcessReapedDuringTheStartReadIsNotHeld) {
    if (!held::available())
        GTEST_SKIP() << "the kernel does not answer for held processes";
    Stranger stranger;
    const std::int32_t pid = stranger.pid();
    const auto taken = held::take(pid, [&] {
        stranger.reap();
        return ticks(42);
    });
    EXPECT_EQ(taken.startTicks, 42U);
    EXPECT_EQ(taken.effectiveUserID, std::nullopt);
    EXPECT_EQ(held::current(pid), std::nullopt);
}

// A long-running host sees a new client process at every request: it holds at most kCapacity,
// letting go of the one taken first.
TEST(HeldProcesses, AtMostCapacityAreHeldTheFirstTakenLetGoFirst) {
    if (!held::available())
        GTEST_SKIP() << "the kernel does not answer for held processes";
    std::vector<std::unique_ptr<Stranger>> strangers;
    for (std::size_t index = 0; index <= held::kCapacity; ++index) {
        strangers.push_back(std::make_unique<Stranger>());
        (void)held::take(strangers.back()->pid(), [index] { return ticks(index); });
    }
    EXPECT_EQ(held::count(), held::kCapacity);
    EXPECT_EQ(held::current(strangers.front()->pid()), std::nullopt);
    EXPECT_TRUE(heldWith(strangers[1]->pid(), 1));
    EXPECT_TRUE(heldWith(strangers.back()->pid(), held::kCapacity));
    // Each later one shares the earlier ones' pipes, so each is let go by its own command.
    for (const auto& stranger : strangers)
        stranger->reap();
}

// Through the held process, the public readings answer as /proc does: the same start identity
// and user while the process runs, nothing once it is reaped.
TEST(HeldProcesses, ProcessReadingsAgreeWithProcAndEndWithTheProcess) {
    Stranger stranger;
    const std::int32_t pid = stranger.pid();
    const auto first = platform::linux_::processStartIdentity(pid);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(held::current(pid).has_value(), held::available());
    EXPECT_EQ(platform::linux_::processStartIdentity(pid), first);
    EXPECT_EQ(platform::linux_::effectiveUserID(pid), static_cast<std::uint32_t>(::geteuid()));
    stranger.reap();
    EXPECT_EQ(platform::linux_::processStartIdentity(pid), std::nullopt);
    EXPECT_EQ(platform::linux_::effectiveUserID(pid), std::nullopt);
    EXPECT_EQ(platform::linux_::startTicks(pid), std::nullopt);
}

// A child forked without exec inherits the descriptors but not what they answer: it may change
// its user or its view of /proc, so it learns other processes afresh.
TEST(HeldProcesses, AForkedChildHoldsNothingOfItsParents) {
    if (!held::available())
        GTEST_SKIP() << "the kernel does not answer for held processes";
    Stranger target;
    (void)held::take(target.pid(), [] { return ticks(3); });
    ASSERT_TRUE(heldWith(target.pid(), 3));
    const std::int32_t targetPid = target.pid();
    ForkedChild child([targetPid](ChildChannel& channel) {
        channel.send(held::current(targetPid) ? 'h' : 'n');
        channel.send(held::count() == 0 ? '0' : 'c');
    });
    EXPECT_EQ(child.receive(), 'n');
    EXPECT_EQ(child.receive(), '0');
    EXPECT_EQ(child.wait(), 0);
    EXPECT_TRUE(heldWith(targetPid, 3)) << "the parent still holds it";
    target.reap();
}

} // namespace
