#include <gtest/gtest.h>

#include <set>

#include "Platform/Core/Crypto/SecureRandom.hpp"

namespace platform::crypto {
namespace {

TEST(SecureRandom, DeliversTheRequestedCountOfFreshBytes) {
    EXPECT_TRUE(randomBytes(0).empty());
    const Bytes first = randomBytes(32);
    const Bytes second = randomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    // Equal draws of 256 bits would mean a stuck or unseeded generator.
    EXPECT_NE(first, second);
    EXPECT_NE(first, Bytes(32, 0));

    // Every byte value shows up in a large draw; a generator that filled only part of the
    // buffer or repeated a short pattern would miss some.
    const Bytes large = randomBytes(1 << 16);
    EXPECT_EQ(std::set<std::uint8_t>(large.begin(), large.end()).size(), 256u);
}

TEST(SecureRandom, UInt64DrawsDiffer) {
    std::set<std::uint64_t> draws;
    for (int i = 0; i < 8; ++i)
        draws.insert(randomUInt64());
    EXPECT_EQ(draws.size(), 8u);
}

TEST(SecureRandomDeathTest, NegativeCountIsRefused) {
    EXPECT_DEATH((void)randomBytes(-1), "negative random byte count");
}

} // namespace
} // namespace platform::crypto
