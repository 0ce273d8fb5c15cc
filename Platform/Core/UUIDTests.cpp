#include <set>

#include <gtest/gtest.h>

#include "Platform/Core/UUID.hpp"

namespace platform {
namespace {

TEST(UUID, TextIsUpperCaseAndReadInEitherCase) {
    const std::optional<UUID> upper = UUID::make("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->bytes()[0], 0xE6);
    EXPECT_EQ(upper->bytes()[15], 0x5F);
    EXPECT_EQ(upper->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(UUID::make("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), upper);
    EXPECT_EQ(UUID().uuidString(), "00000000-0000-0000-0000-000000000000");
}

TEST(UUID, MalformedTextIsRefused) {
    for (const char* text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
                             "{E621E1F8-C36C-495A-93FC-0C247A3E6E}", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                             "E621E1F-8C36C-495A-93FC-0C247A3E6E5F", " E621E1F8-C36C-495A-93FC-0C247A3E6E5"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(UUID::make(text), std::nullopt);
    }
}

TEST(UUID, RandomIdentifiersAreVersion4AndDistinct) {
    std::set<UUID> seen;
    for (int i = 0; i < 64; ++i) {
        const UUID id = UUID::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] >> 6, 2);
        EXPECT_EQ(UUID::make(id.uuidString()), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64U);
}

} // namespace
} // namespace platform
