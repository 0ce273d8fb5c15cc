#include <gtest/gtest.h>

#include <unistd.h>

#include "Platform/Core/RealUserID.hpp"
#include "Platform/Testing/ScopedRealUserID.hpp"

namespace platform {
namespace {

TEST(RealUserID, IsTheProcessRealUserUnlessTestSupportStandsInForItInNestedScopes) {
    const auto own = static_cast<std::uint32_t>(::getuid());
    EXPECT_EQ(realUserID(), own);
    {
        const testing::ScopedRealUserID outer(own + 1);
        EXPECT_EQ(realUserID(), own + 1);
        {
            const testing::ScopedRealUserID inner(0);
            EXPECT_EQ(realUserID(), 0u);
        }
        EXPECT_EQ(realUserID(), own + 1);
    }
    EXPECT_EQ(realUserID(), own);
}

} // namespace
} // namespace platform
