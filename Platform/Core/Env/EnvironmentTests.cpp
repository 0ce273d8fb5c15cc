/*
 * Checks the environment functions against the real process environment, and the scope object that
 * undoes a test's changes. Two tests make their changes through a ScopedEnv; the last calls set
 * and unset directly, since it needs a known state from before the scope to compare with
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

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

TEST(Environment, SnapshotHoldsEveryVariableAsGetReadsIt) {
    platform::testing::ScopedEnv scope;
    scope.set(kName, "x=y");
    scope.set(kOther, "");
    const std::map<std::string, std::string> variables = snapshot();
    ASSERT_TRUE(variables.contains(kName));
    EXPECT_EQ(variables.at(kName), "x=y");
    ASSERT_TRUE(variables.contains(kOther));
    EXPECT_EQ(variables.at(kOther), "");
    // Covers the variables inherited from the parent process too, not just the two set above.
    for (const auto& [name, value] : variables) EXPECT_EQ(get(name), value) << name;
    scope.unset(kOther);
    EXPECT_FALSE(snapshot().contains(kOther));
}

TEST(ScopedEnv, RestoresTheOriginalValueOrAbsence) {
    set(kName, "original");
    unset(kOther);
    {
        platform::testing::ScopedEnv scope;
        scope.set(kName, "first");
        scope.unset(kName);
        // Changed three times in one scope: the end must bring back "original", not "first".
        scope.set(kName, "second");
        scope.set(kOther, "new");
        EXPECT_EQ(get(kName), std::optional<std::string>("second"));
        {
            platform::testing::ScopedEnv inner;
            inner.unset(kOther);
            EXPECT_EQ(get(kOther), std::nullopt);
        }
        // The inner scope gives back what it found, "new", not the absence that preceded the outer
        // scope.
        EXPECT_EQ(get(kOther), std::optional<std::string>("new"));
    }
    EXPECT_EQ(get(kName), std::optional<std::string>("original"));
    EXPECT_EQ(get(kOther), std::nullopt);
    // Set outside any scope, so it has to be removed by hand.
    unset(kName);
}

} // namespace
} // namespace platform::env
