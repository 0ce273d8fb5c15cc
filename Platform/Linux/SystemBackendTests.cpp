#include <gtest/gtest.h>

#include "Platform/Linux/SystemBackend.hpp"

namespace platform::linux_ {
namespace {

// A caller that reads the lock state or asks for capture finds no session and no grant, and
// the version callers were written against.
TEST(LinuxSystemBackend, NoSessionNoCaptureGrantAndTheStandInVersion) {
    SystemBackend backend;
    EXPECT_EQ(backend.copySessionDictionary(), std::nullopt);
    EXPECT_FALSE(backend.preflightScreenCaptureAccess());
    EXPECT_FALSE(backend.requestScreenCaptureAccess());
    EXPECT_FALSE(backend.preflightScreenCaptureAccess());
    EXPECT_TRUE(backend.isOperatingSystemAtLeast(system::kStandInOperatingSystemVersion));
}

} // namespace
} // namespace platform::linux_
