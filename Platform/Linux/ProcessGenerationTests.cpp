/*
 * Checks process generations against the running kernel, using this process and forked children as
 * subjects. Each child's lifetime is steered so that it has surely ended, or surely still runs,
 * when its generation is read.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"
#include "Platform/Testing/ForkedChild.hpp"

namespace {

using platform::linux_::ProcessGeneration;

TEST(ProcessGeneration, OwnGenerationCarriesTheBootIdOfTheKernelText) {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string text;
    std::getline(file, text);
    // The kernel's text has dashes, which hexEncode does not write.
    std::erase(text, '-');

    const auto own = ProcessGeneration::read(static_cast<std::int32_t>(::getpid()));
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->pid, ::getpid());
    EXPECT_GT(own->startTicks, 0U);
    EXPECT_EQ(platform::crypto::hexEncode(own->bootID), text);
    EXPECT_EQ(ProcessGeneration::read(static_cast<std::int32_t>(::getpid())), own);
}

TEST(ProcessGeneration, NoGenerationForNonPositiveOrEndedProcesses) {
    EXPECT_FALSE(ProcessGeneration::read(0).has_value());
    EXPECT_FALSE(ProcessGeneration::read(-1).has_value());
    EXPECT_FALSE(platform::linux_::startTicks(0).has_value());

    std::int32_t pid = 0;
    {
        platform::testing::ForkedChild child([](platform::testing::ChildChannel&) {});
        pid = child.pid();
        // The wait must come before the read: an ended child that is not yet reaped keeps its stat
        // line, and so its start ticks.
        ASSERT_EQ(child.wait(), 0);
    }
    EXPECT_FALSE(ProcessGeneration::read(pid).has_value());
}

TEST(ProcessGeneration, ChildStartsAfterItsParent) {
    // Blocking in receive keeps the child running while it is read.
    platform::testing::ForkedChild child([](platform::testing::ChildChannel& channel) { channel.receive(); });
    const auto parent = ProcessGeneration::read(static_cast<std::int32_t>(::getpid()));
    const auto forked = ProcessGeneration::read(child.pid());
    ASSERT_TRUE(parent && forked);
    // Equality is allowed because a fork can fall within its parent's start tick.
    EXPECT_GE(forked->startTicks, parent->startTicks);
    EXPECT_EQ(forked->bootID, parent->bootID);
}

} // namespace
