#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Testing/ScopedEnv.hpp"

namespace platform::env {
namespace {

constexpr const char* kName = "TOVIK_ENV_TEST_VARIABLE";
constexpr const char* kOther = "TOVIK_ENV_TEST_OTHER";

TEST(Environment, EmptyIsSetAndDistinctFromUnset) {
    platform::testing::ScopedEnv scope;
    scope.unset(kName);
    EXPECT_EQ(get(kName), std::nullopt);
    scope.set(kName, "");
    EXPECT_EQ(get(kName), std::optional<std::string>(""));
    scope.set(kName, "a=b c");
    EXPECT_EQ(get(kName), std::optional<std::string>("a=b c"));
    EXPECT_STREQ(std::getenv(kName), "a=b c") << "the process environment itself is changed";
}

TEST(ScopedEnv, RestoresTheOriginalValueOrAbsence) {
    set(kName, "original");
    unset(kOther);
    {
        platform::testing::ScopedEnv scope;
        scope.set(kName, "first");
        scope.unset(kName);
        scope.set(kName, "second");
        scope.set(kOther, "new");
        EXPECT_EQ(get(kName), std::optional<std::string>("second"));
        {
            platform::testing::ScopedEnv inner;
            inner.unset(kOther);
            EXPECT_EQ(get(kOther), std::nullopt);
        }
        EXPECT_EQ(get(kOther), std::optional<std::string>("new"));
    }
    EXPECT_EQ(get(kName), std::optional<std::string>("original"));
    EXPECT_EQ(get(kOther), std::nullopt);
    unset(kName);
}

} // namespace
} // namespace platform::env
