#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

constexpr std::uint32_t kOtherUser = 65534;

struct stat lstatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(PhysicalHomeDirectory, ComesFromTheUserDatabaseNotHome) {
    platform::testing::ScopedEnv env;
    env.set("HOME", "/somewhere/else");
    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(physicalHomeDirectory(), entry->pw_dir);
    env.unset("HOME");
    EXPECT_EQ(physicalHomeDirectory(), entry->pw_dir);
}

TEST(PhysicalHomeDirectory, UnknownUserFallsBackToVarEmpty) {
    constexpr std::uint32_t unknown = 0x7ffffff0;
    if (::getpwuid(unknown) != nullptr) GTEST_SKIP() << "uid in use on this machine";
    EXPECT_EQ(physicalHomeDirectory(unknown), "/var/empty");
}

TEST(PhysicalHomeDirectory, ByUserNameComesFromTheUserDatabase) {
    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string name = entry->pw_name;
    const std::string home = entry->pw_dir;
    platform::testing::ScopedEnv env;
    env.set("HOME", "/somewhere/else");
    EXPECT_EQ(physicalHomeDirectory(name), home);
    EXPECT_EQ(physicalHomeDirectory(""), std::nullopt);
    EXPECT_EQ(physicalHomeDirectory(name + std::string(1, '\0') + "x"), std::nullopt);
    if (::getpwnam("no-such-user-here") == nullptr) {
        EXPECT_EQ(physicalHomeDirectory("no-such-user-here"), std::nullopt);
    }
}

TEST(ApplicationSupportDirectory, LiesUnderTheHomeOfTheUserDatabaseWhateverTheEnvironment) {
    platform::testing::ScopedEnv env;
    env.set("HOME", "/somewhere/else");
    env.set("XDG_DATA_HOME", "/somewhere/data");
    env.set("XDG_CONFIG_HOME", "/somewhere/config");
    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string home = entry->pw_dir;
    EXPECT_EQ(applicationSupportDirectory(), home + (home.ends_with('/') ? "" : "/") + "Library/Application Support");

    constexpr std::uint32_t unknown = 0x7ffffff0;
    if (::getpwuid(unknown) == nullptr) {
        EXPECT_EQ(applicationSupportDirectory(unknown), "/var/empty/Library/Application Support");
    }
}

class UserTemporaryDirectoryTest : public ::testing::Test {
protected:
    platform::testing::TempDir base;
    platform::testing::ScopedEnv env;
    std::string fallback = base.path("tovik-" + std::to_string(::geteuid()));
};

TEST_F(UserTemporaryDirectoryTest, RuntimeDirectoryIsUsedOnlyWhenPrivate) {
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const std::string& scratch)> prepare;  // the variable's value
        bool chosen;
        bool needsOwnerChange = false;
    };
    const auto directoryWithMode = [](mode_t mode) {
        return [mode](const std::string& scratch) -> std::optional<std::string> {
            const std::string path = scratch + "/run";
            ::mkdir(path.c_str(), 0);
            ::chmod(path.c_str(), mode);
            return path;
        };
    };
    const std::vector<Case> cases = {
        {"private", directoryWithMode(0700), true},
        {"private with trailing slash", [&](const std::string& s) { return directoryWithMode(0700)(s).value() + "/"; }, true},
        {"readable by others", directoryWithMode(0705), false},
        {"searchable by group", directoryWithMode(0710), false},
        {"other owner", [&](const std::string& s) -> std::optional<std::string> {
             auto path = directoryWithMode(0700)(s);
             EXPECT_EQ(::chown(path->c_str(), kOtherUser, kOtherUser), 0);
             return path;
         }, false, true},
        {"link to a private directory", [&](const std::string& s) -> std::optional<std::string> {
             auto target = directoryWithMode(0700)(s);
             EXPECT_EQ(::symlink(target->c_str(), (s + "/link").c_str()), 0);
             return s + "/link";
         }, false},
        {"regular file", [](const std::string& s) -> std::optional<std::string> {
             std::ofstream(s + "/file") << "";
             ::chmod((s + "/file").c_str(), 0600);
             return s + "/file";
         }, false},
        {"relative", [](const std::string&) -> std::optional<std::string> { return "run"; }, false},
        {"missing", [](const std::string& s) -> std::optional<std::string> { return s + "/absent"; }, false},
        {"empty", [](const std::string&) -> std::optional<std::string> { return ""; }, false},
        {"unset", [](const std::string&) -> std::optional<std::string> { return std::nullopt; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOwnerChange && ::geteuid() != 0) continue;
        platform::testing::TempDir scratch;
        const auto value = c.prepare(scratch.path());
        if (value) {
            env.set("XDG_RUNTIME_DIR", *value);
        } else {
            env.unset("XDG_RUNTIME_DIR");
        }
        const std::string chosen = userTemporaryDirectory(base.path());
        if (c.chosen) {
            EXPECT_EQ(chosen, *value);
            EXPECT_FALSE(exists(fallback));
        } else {
            EXPECT_EQ(chosen, fallback);
            const struct stat st = lstatOf(fallback);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777U, 0700U);
            EXPECT_EQ(st.st_uid, ::geteuid());
        }
        ::rmdir(fallback.c_str());
    }
}

TEST_F(UserTemporaryDirectoryTest, SharedFallbackThatIsNotPrivateIsRefusedAndLeftAlone) {
    env.unset("XDG_RUNTIME_DIR");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        FileCheckFailure failure;
        bool needsOwnerChange = false;
    };
    const std::string elsewhere = base.path("elsewhere");
    const std::vector<Case> cases = {
        {"loose mode", [&] { ::mkdir(fallback.c_str(), 0); ::chmod(fallback.c_str(), 0755); }, FileCheckFailure::forbiddenPermissions},
        {"planted link", [&] {
             ::mkdir(elsewhere.c_str(), 0700);
             ASSERT_EQ(::symlink(elsewhere.c_str(), fallback.c_str()), 0);
         }, FileCheckFailure::wrongType},
        {"planted file", [&] { std::ofstream(fallback) << ""; }, FileCheckFailure::wrongType},
        {"other owner", [&] {
             ::mkdir(fallback.c_str(), 0700);
             ASSERT_EQ(::chown(fallback.c_str(), kOtherUser, kOtherUser), 0);
         }, FileCheckFailure::wrongOwner, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOwnerChange && ::geteuid() != 0) continue;
        c.prepare();
        const struct stat before = lstatOf(fallback);
        try {
            userTemporaryDirectory(base.path());
            ADD_FAILURE() << "accepted";
        } catch (const UnsafeFileError& error) {
            EXPECT_EQ(error.failure(), c.failure);
            EXPECT_EQ(error.path(), fallback);
        }
        const struct stat after = lstatOf(fallback);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        ::unlink(fallback.c_str());
        ::rmdir(fallback.c_str());
    }
    EXPECT_EQ(lstatOf(elsewhere).st_mode & 07777U, 0700U);
}

TEST_F(UserTemporaryDirectoryTest, ExistingPrivateFallbackIsReused) {
    env.unset("XDG_RUNTIME_DIR");
    ASSERT_EQ(userTemporaryDirectory(base.path()), fallback);
    std::ofstream(fallback + "/kept") << "x";
    EXPECT_EQ(userTemporaryDirectory(base.path()), fallback);
    EXPECT_TRUE(exists(fallback + "/kept"));
}

} // namespace
} // namespace platform::fs
