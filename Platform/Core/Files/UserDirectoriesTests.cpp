/*
 * Exercises the home, Application Support and temporary directory lookups against the real user
 * database, real directories and a real mount. The temporary directory tests share a fixture in
 * which a TempDir stands in for the shared base and a directory inside it for the home. They spoil
 * one place, then check which directory is chosen, what is logged and that the spoilt entry is
 * left alone. Cases that need another owner run only as root. Checks made in a forked child come
 * back as single characters, which the parent must receive in the order they were sent.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/PrivateMounts.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

// Differs from root's id, which is enough because the cases that use it run only as root. It
// serves as group id too, and needs no database entry since chown and setuid take plain numbers.
constexpr std::uint32_t kOtherUser = 65534;

// Describes a link itself, not its target. A failed call is reported but does not stop the test,
// and the caller then gets a zeroed struct.
struct stat lstatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The iterator leaves out "." and "..", so an empty set means an empty directory. A set makes the
// order of the entries irrelevant.
std::set<std::string> namesInDirectory(const std::string& path) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(PhysicalHomeDirectory, ComesFromTheUserDatabaseNotHome) {
    platform::testing::ScopedEnv env;
    env.set("HOME", "/somewhere/else");
    // getpwuid returns static storage that a later call may overwrite. The code under test uses
    // getpwuid_r with a buffer of its own, so entry stays usable across the calls below.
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
    // Name and home are copied at once, because the getpwnam call further down may reuse the
    // storage entry points to.
    const std::string name = entry->pw_name;
    const std::string home = entry->pw_dir;
    platform::testing::ScopedEnv env;
    env.set("HOME", "/somewhere/else");
    EXPECT_EQ(physicalHomeDirectory(name), home);
    EXPECT_EQ(physicalHomeDirectory(""), std::nullopt);
    // Cut at the NUL, this would be the existing user's name and would find a home, so an empty
    // result shows that the name was refused before the lookup.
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
    // A separator is added only when the home lacks one: "/home/a" gives
    // "/home/a/Library/Application Support", and "/" gives "/Library/Application Support" without
    // a doubled slash.
    EXPECT_EQ(applicationSupportDirectory(), home + (home.ends_with('/') ? "" : "/") + "Library/Application Support");

    constexpr std::uint32_t unknown = 0x7ffffff0;
    if (::getpwuid(unknown) == nullptr) {
        EXPECT_EQ(applicationSupportDirectory(unknown), "/var/empty/Library/Application Support");
    }
}

class UserTemporaryDirectoryTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so home already has its path. Mode 0700 meets
    // the rule that nobody else may write the home.
    UserTemporaryDirectoryTest() { ::mkdir(home.c_str(), 0700); }

    // The directory as this user's processes find it, with the test's stand-ins for /tmp and the
    // home.
    std::string found() const { return userTemporaryDirectory(base.path(), home); }

    // Declared first because fallback and home take their paths from it, and homeFallback in turn
    // from home. Reordering these members would read a path before it exists.
    platform::testing::TempDir base;
    // userTemporaryDirectory looks at XDG_RUNTIME_DIR before anything else, so each test sets or
    // unsets it before calling. Otherwise the session's own runtime directory could be the answer.
    platform::testing::ScopedEnv env;
    std::string fallback = base.path("tovik-" + std::to_string(::geteuid()));
    std::string home = base.path("home");
    std::string homeFallback = home + "/.tovik/tmp";
};

TEST_F(UserTemporaryDirectoryTest, RuntimeDirectoryIsUsedOnlyWhenPrivate) {
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const std::string& scratch)> prepare;  // the variable's value
        bool chosen;
        bool needsOwnerChange = false;
    };
    // mkdir filters its mode through the umask, so the directory is made with mode 0 and chmod
    // then sets exactly the bits the case asks for.
    const auto directoryWithMode = [](mode_t mode) {
        return [mode](const std::string& scratch) -> std::optional<std::string> {
            const std::string path = scratch + "/run";
            ::mkdir(path.c_str(), 0);
            ::chmod(path.c_str(), mode);
            return path;
        };
    };
    // One bit for group or others is enough to turn the directory down: 0705 & 077 is 05 and 0710
    // & 077 is 010. The relative and empty values fail on the missing leading slash, before
    // anything is opened.
    const std::vector<Case> cases = {
        {"private", directoryWithMode(0700), true},
        {"private with trailing slash", [&](const std::string& s) { return directoryWithMode(0700)(s).value() + "/"; }, true},
        {"readable by others", directoryWithMode(0705), false},
        {"searchable by group", directoryWithMode(0710), false},
        {"other owner", [&](const std::string& s) -> std::optional<std::string> {
             auto path = directoryWithMode(0700)(s);
             // Root can open the directory whoever owns it, so here the owner rule rejects it and
             // not a failed open.
             EXPECT_EQ(::chown(path->c_str(), kOtherUser, kOtherUser), 0);
             return path;
         }, false, true},
        {"link to a private directory", [&](const std::string& s) -> std::optional<std::string> {
             // The target would be accepted under its own name, so only the link in the last
             // component speaks against this value.
             auto target = directoryWithMode(0700)(s);
             EXPECT_EQ(::symlink(target->c_str(), (s + "/link").c_str()), 0);
             return s + "/link";
         }, false},
        {"regular file", [](const std::string& s) -> std::optional<std::string> {
             // Writing an empty string still creates the file. Mode 0600 grants others nothing,
             // which leaves its type as the reason to refuse it.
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
        // Only root may give a directory to another user, so for anyone else the case is passed
        // over.
        if (c.needsOwnerChange && ::geteuid() != 0) continue;
        platform::testing::TempDir scratch;
        const auto value = c.prepare(scratch.path());
        if (value) {
            env.set("XDG_RUNTIME_DIR", *value);
        } else {
            env.unset("XDG_RUNTIME_DIR");
        }
        const std::string chosen = found();
        if (c.chosen) {
            EXPECT_EQ(chosen, *value);
            // A private runtime directory is returned before the shared base is looked at, so the
            // shared name must not have been created.
            EXPECT_FALSE(exists(fallback));
        } else {
            EXPECT_EQ(chosen, fallback);
            const struct stat st = lstatOf(fallback);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777U, 0700U);
            EXPECT_EQ(st.st_uid, ::geteuid());
        }
        // The home is turned to only when the shared name is taken, which it is in none of these
        // cases. The shared directory is then removed so that the next case starts without it;
        // where the runtime directory was chosen there is nothing to remove.
        EXPECT_FALSE(exists(home + "/.tovik"));
        ::rmdir(fallback.c_str());
    }
}

// Whoever made the shared name first, this user's processes still get a private directory: one
// under the home, which nobody else can make first. The shared one is left as it was found.
TEST_F(UserTemporaryDirectoryTest, ASharedDirectoryThatIsNotThisUsersOwnGivesWayToOneUnderTheHome) {
    env.unset("XDG_RUNTIME_DIR");
    struct Case {
        const char* name;
        std::function<void(const std::string& taken)> prepare;
        // The error text that follows the path. The full warning is put together below from the
        // taken path, this text and the directory used instead.
        const char* reason;
        bool needsOwnerChange = false;
    };
    // Lies in the fixture's base and not in the directory made for each case, so it can still be
    // inspected after the loop.
    const std::string elsewhere = base.path("elsewhere");
    const std::vector<Case> cases = {
        {"another user's",
         [](const std::string& taken) {
             ::mkdir(taken.c_str(), 0700);
             ASSERT_EQ(::chown(taken.c_str(), kOtherUser, kOtherUser), 0);
         },
         " belongs to another user, and only one of this user's own is used: move it away and try again", true},
        {"loose mode",
         [](const std::string& taken) {
             ::mkdir(taken.c_str(), 0);
             ::chmod(taken.c_str(), 0755);
         },
         " may be opened by other users where only its owner may: make it private to you (chmod go-rwx) and try again"},
        {"planted link",
         [&](const std::string& taken) {
             ::mkdir(elsewhere.c_str(), 0700);
             // The target is private and this user's own, and would pass if the link were
             // followed. The failed open has to be reported as the wrong type of entry.
             ASSERT_EQ(::symlink(elsewhere.c_str(), taken.c_str()), 0);
         },
         " is a link or another kind of file than the one that belongs there: move it away and try again"},
        {"planted file", [](const std::string& taken) { std::ofstream(taken) << ""; },
         " is a link or another kind of file than the one that belongs there: move it away and try again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOwnerChange && ::geteuid() != 0)
            continue;
        // A stand-in for /tmp of its own: the warning is said once for each pair of places.
        const platform::testing::TempDir shared;
        const std::string taken = shared.path("tovik-" + std::to_string(::geteuid()));
        c.prepare(taken);
        // Taken after the case is prepared and without following a link, so the comparison at the
        // end is about the planted entry itself.
        const struct stat before = lstatOf(taken);
        const platform::testing::LogCapture log(log::Level::warning);
        // The first case to run creates ".tovik/tmp". Later cases find it there and must accept it
        // as it is.
        EXPECT_EQ(userTemporaryDirectory(shared.path(), home), homeFallback);
        const struct stat chosen = lstatOf(homeFallback);
        EXPECT_TRUE(S_ISDIR(chosen.st_mode));
        EXPECT_EQ(chosen.st_mode & 07777U, 0700U);
        EXPECT_EQ(chosen.st_uid, ::geteuid());
        EXPECT_EQ(lstatOf(home + "/.tovik").st_mode & 07777U, 0700U);
        // Said once, with both places and why.
        EXPECT_EQ(userTemporaryDirectory(shared.path(), home), homeFallback);
        // The second call finds the pair of places in the process-wide set and returns before
        // logging, so two calls leave one record.
        ASSERT_EQ(log.records().size(), 1U);
        EXPECT_EQ(log.records()[0].level, log::Level::warning);
        EXPECT_EQ(log.records()[0].subsystem, "app.tovik.platform");
        EXPECT_EQ(log.records()[0].category, "TemporaryDirectory");
        EXPECT_EQ(log.records()[0].message, "The temporary directory " + taken +
                                                " is not this user's own (" + taken + c.reason +
                                                "); using " + homeFallback + " instead");
        const struct stat after = lstatOf(taken);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        // The inode is compared as well, because an entry deleted and made again could show the
        // same mode and owner.
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(lstatOf(elsewhere).st_mode & 07777U, 0700U);
    EXPECT_TRUE(namesInDirectory(elsewhere).empty());
}

// A file system mounted at the shared name (FUSE lets another user offer one to everybody) shows
// whatever owner and mode its maker chose: the directory counts only on the shared base's own
// device. Seen from a private mount namespace, where a tmpfs stands in for such a mount.
TEST_F(UserTemporaryDirectoryTest, ASharedDirectoryThatIsAMountPointOfItsOwnGivesWayToOneUnderTheHome) {
    env.unset("XDG_RUNTIME_DIR");
    // A mount needs an existing directory to cover. This one is acceptable in itself, as the last
    // check shows once the mount is out of sight.
    ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
    const platform::testing::LogCapture log(log::Level::warning);
    const std::string holder = platform::testing::mountPointHolding(fallback);
    platform::testing::ForkedChild child([&](platform::testing::ChildChannel& channel) {
        // 'x' says that this account may not set up the namespace or the mount. The child sends
        // nothing after it, and the parent skips the test instead of failing it.
        if (!platform::testing::enterPrivateMountNamespace(holder) ||
            ::mount("tovik-test", fallback.c_str(), "tmpfs", 0, "mode=0700") != 0) {
            channel.send('x');
            return;
        }
        // What the mount shows passes every other rule.
        const struct stat mounted = lstatOf(fallback);
        // Owner and mode are as required and only the device number differs from the base's. That
        // leaves the device comparison in requireOwnSharedDirectory as the reason for what
        // follows.
        channel.send(mounted.st_uid == ::geteuid() && (mounted.st_mode & 07777U) == 0700U &&
                             mounted.st_dev != lstatOf(base.path()).st_dev
                         ? 'y'
                         : 'n');
        // Called in the child, since the tmpfs is mounted in its namespace only.
        channel.send(found() == homeFallback ? 'y' : 'n');
        const auto records = log.records();
        channel.send(records.size() == 1 &&
                             records[0].message == "The temporary directory " + fallback +
                                                       " is not this user's own (" + fallback +
                                                       " is another file system mounted there, which may show any owner it likes: unmount it, or move it away, and try again); using " + homeFallback + " instead"
                         ? 'y'
                         : 'n');
        channel.send(namesInDirectory(fallback).empty() ? 'y' : 'n');
    });
    // The first character tells whether the mount could be set up and looks as intended. The next
    // three are the chosen directory, the warning and the empty mount, in that order.
    const char ready = child.receive();
    if (ready == 'x')
        GTEST_SKIP() << "this account may not make a private mount namespace with a private mount here";
    ASSERT_EQ(ready, 'y') << "a tmpfs of this user's, 0700, mounted at the shared name";
    EXPECT_EQ(child.receive(), 'y') << "the directory under the home is used";
    EXPECT_EQ(child.receive(), 'y') << "a warning names the mount point";
    EXPECT_EQ(child.receive(), 'y') << "nothing is placed in the mounted file system";
    EXPECT_EQ(child.wait(), 0);
    // The same name on the base's own device is this user's own again.
    EXPECT_EQ(found(), fallback);
}

// Without root another user's private directory cannot even be opened: that too is a name taken.
// Seen from a process of another user, which only root can start.
TEST_F(UserTemporaryDirectoryTest, AnotherUsersDirectoryThisUserMayNotOpenGivesWayToOneUnderTheHome) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can start a process of another user";
    env.unset("XDG_RUNTIME_DIR");
    // The other user's places, reached from inside the test's directory: the way to it is closed.
    ASSERT_EQ(::chmod(base.path().c_str(), 0711), 0);
    // The name carries the id the child will run under, because sharedTemporaryDirectory uses the
    // effective user's. The directory stays root's with mode 0700, so the child's open fails with
    // EACCES, which isTakenSharedDirectory counts as a taken name.
    const std::string taken = base.path("tovik-" + std::to_string(kOtherUser));
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    // The home must belong to the user who asks, or homeTemporaryDirectory would refuse it.
    ASSERT_EQ(::chown(home.c_str(), kOtherUser, kOtherUser), 0);
    const platform::testing::LogCapture log;
    platform::testing::ForkedChild child([&](platform::testing::ChildChannel& channel) {
        // The order matters. The working directory is changed while still root, as the path to it
        // may be closed to the other user. Groups go before the user id, because a process that
        // has given up root may no longer change them.
        if (::chdir(base.path().c_str()) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 ||
            ::setuid(kOtherUser) != 0)
            throw PosixError::fromErrno("become the other user");
        // Both places are relative to the working directory, so the child never has to search the
        // closed directories above it. The result is relative too: "home" gives "home/.tovik/tmp".
        channel.send(userTemporaryDirectory(".", "home") == "home/.tovik/tmp" ? 'y' : 'n');
    });
    EXPECT_EQ(child.receive(), 'y');
    EXPECT_EQ(child.wait(), 0);
    const struct stat chosen = lstatOf(homeFallback);
    EXPECT_TRUE(S_ISDIR(chosen.st_mode));
    EXPECT_EQ(chosen.st_mode & 07777U, 0700U);
    EXPECT_EQ(chosen.st_uid, kOtherUser);
    EXPECT_TRUE(namesInDirectory(taken).empty());
}

// Another process of the user, started later or earlier, gets the very directory and what was
// left there.
TEST_F(UserTemporaryDirectoryTest, EveryProcessOfTheUserFindsTheSameDirectoryUnderTheHome) {
    env.unset("XDG_RUNTIME_DIR");
    // The target is never created. A dangling link still occupies the shared name, which is enough
    // to send each call to the home.
    ASSERT_EQ(::symlink(base.path("elsewhere").c_str(), fallback.c_str()), 0);
    const platform::testing::LogCapture log;
    platform::testing::ForkedChild first([&](platform::testing::ChildChannel& channel) {
        const std::string directory = found();
        std::ofstream(directory + "/left-by-the-first") << "x";
        channel.send(directory == homeFallback ? 'y' : 'n');
    });
    // The first child has ended before the parent asks, so the parent meets a directory left by a
    // process that is gone.
    EXPECT_EQ(first.receive(), 'y');
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(found(), homeFallback);
    EXPECT_EQ(namesInDirectory(homeFallback), std::set<std::string>{"left-by-the-first"});
    // The path under the home is not remembered between calls: found() goes through the checks
    // again each time. The processes agree because they start from the same home and the same
    // directories on disk.
    platform::testing::ForkedChild second([&](platform::testing::ChildChannel& channel) {
        channel.send(found() == homeFallback && exists(homeFallback + "/left-by-the-first") ? 'y' : 'n');
    });
    EXPECT_EQ(second.receive(), 'y');
    EXPECT_EQ(second.wait(), 0);
}

// The fallback holds only where nobody else could have made it: anything else there is an error,
// never a place to use, and is left as it is.
TEST_F(UserTemporaryDirectoryTest, AFallbackOthersCouldHaveMadeIsRefusedAndLeftAlone) {
    env.unset("XDG_RUNTIME_DIR");
    // Takes the shared name, so that each call below depends on the home alone.
    ASSERT_EQ(::symlink(base.path("elsewhere").c_str(), fallback.c_str()), 0);
    const std::string tovik = home + "/.tovik";
    // A private directory for the planted link to point at. It would pass the checks if the link
    // were followed, and it must stay empty.
    const std::string target = base.path("target");
    const platform::testing::LogCapture log;
    struct Case {
        const char* name;
        std::function<void()> prepare;
        // The entry the error must name, which is the one that breaks the rule and not always the
        // final directory.
        std::string path;
        FileCheckFailure failure;
        bool needsOwnerChange = false;
    };
    // The home and ".tovik" are held to 022: 0777 & 022 is 022 and 0757 & 022 is 02. "tmp" is held
    // to the stricter 077, where 0705 leaves 05. The cases about "tmp" first make a valid
    // ".tovik", since a bad one would be reported before "tmp" is reached.
    const std::vector<Case> cases = {
        {"a home others may write", [&] { ASSERT_EQ(::chmod(home.c_str(), 0777), 0); }, home,
         FileCheckFailure::forbiddenPermissions},
        {"a home of another user", [&] { ASSERT_EQ(::chown(home.c_str(), kOtherUser, kOtherUser), 0); }, home,
         FileCheckFailure::wrongOwner, true},
        {"a link in place of .tovik", [&] { ASSERT_EQ(::symlink(target.c_str(), tovik.c_str()), 0); }, tovik,
         FileCheckFailure::wrongType},
        {"a .tovik others may write",
         [&] {
             ::mkdir(tovik.c_str(), 0);
             ::chmod(tovik.c_str(), 0757);
         },
         tovik, FileCheckFailure::forbiddenPermissions},
        {"a .tovik of another user",
         [&] {
             ::mkdir(tovik.c_str(), 0700);
             ASSERT_EQ(::chown(tovik.c_str(), kOtherUser, kOtherUser), 0);
         },
         tovik, FileCheckFailure::wrongOwner, true},
        {"a file in place of tmp",
         [&] {
             ::mkdir(tovik.c_str(), 0700);
             std::ofstream(homeFallback) << "";
         },
         homeFallback, FileCheckFailure::wrongType},
        {"a tmp others may read",
         [&] {
             ::mkdir(tovik.c_str(), 0700);
             ::mkdir(homeFallback.c_str(), 0);
             ::chmod(homeFallback.c_str(), 0705);
         },
         homeFallback, FileCheckFailure::forbiddenPermissions},
    };
    ::mkdir(target.c_str(), 0700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOwnerChange && ::geteuid() != 0) continue;
        c.prepare();
        const struct stat before = lstatOf(c.path);
        try {
            (void)found();
            // Reached only when found() returns. An error other than UnsafeFileError is not caught
            // here and ends the test as a failure.
            ADD_FAILURE() << "accepted";
        } catch (const UnsafeFileError& error) {
            EXPECT_EQ(error.failure(), c.failure);
            EXPECT_EQ(error.path(), c.path);
        }
        const struct stat after = lstatOf(c.path);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_TRUE(namesInDirectory(target).empty());
        // The home is removed and made again so that no spoilt mode, owner or entry carries over
        // to the next case. remove_all deletes a link itself and leaves its target alone.
        std::filesystem::remove_all(home);
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    }
    // A .tovik only closed to others' writing is the product's own, as its lanes keep it.
    ::mkdir(tovik.c_str(), 0);
    ::chmod(tovik.c_str(), 0755);
    EXPECT_EQ(found(), homeFallback);
    // 0755 & 022 is 0, so the directory is accepted, and its mode is kept instead of being
    // tightened to 0700.
    EXPECT_EQ(lstatOf(tovik).st_mode & 07777U, 0755U);
}

// A home that cannot hold the fallback either (system accounts have "/nonexistent") is refused
// by default, so files the user's other processes must find are never put somewhere only this
// process knows; a caller whose files are its own may take a fresh private directory instead.
TEST_F(UserTemporaryDirectoryTest, AHomeThatCannotHoldTheFallbackIsRefusedOrGivesWayToAFreshPrivateDirectory) {
    env.unset("XDG_RUNTIME_DIR");
    struct Case {
        const char* name;
        std::function<std::string(const std::string& scratch)> prepareHome;
        // ENOENT and ENOTDIR come from opening the home as a directory. EACCES is what
        // UnsafeFileError carries when the home opens but its mode or owner breaks the rules.
        int errorNumber;
        bool needsOwnerChange = false;
    };
    const std::vector<Case> cases = {
        {"missing", [](const std::string& scratch) { return scratch + "/nonexistent"; }, ENOENT},
        {"a file", [](const std::string& scratch) {
             std::ofstream(scratch + "/file") << "";
             return scratch + "/file";
         }, ENOTDIR},
        {"open to others' writing", [](const std::string& scratch) {
             ::mkdir((scratch + "/open").c_str(), 0);
             ::chmod((scratch + "/open").c_str(), 0777);
             return scratch + "/open";
         }, EACCES},
        {"another user's", [](const std::string& scratch) {
             ::mkdir((scratch + "/other").c_str(), 0700);
             EXPECT_EQ(::chown((scratch + "/other").c_str(), kOtherUser, kOtherUser), 0);
             return scratch + "/other";
         }, EACCES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOwnerChange && ::geteuid() != 0)
            continue;
        // A stand-in for /tmp of its own, whose shared name another user has taken.
        const platform::testing::TempDir shared;
        const std::string taken = shared.path("tovik-" + std::to_string(::geteuid()));
        // This user's own directory, loosened to 0755, counts as taken just as another user's
        // would, and needs no root to set up.
        ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(taken.c_str(), 0755), 0);
        const platform::testing::TempDir scratch;
        const std::string unusableHome = c.prepareHome(scratch.path());
        // Listed after the home is prepared, so any later difference would be something the calls
        // created there.
        const std::set<std::string> before = namesInDirectory(scratch.path());
        const platform::testing::LogCapture log(log::Level::warning);

        // Kept because the warning checked further down must quote this same text as the reason
        // the home did not serve.
        std::string homeFailure;
        try {
            (void)userTemporaryDirectory(shared.path(), unusableHome);
            ADD_FAILURE() << "accepted";
        } catch (const PosixError& error) {
            EXPECT_EQ(error.errorNumber(), c.errorNumber);
            // The error that gets out is the home's, not the one about the shared name that led
            // there.
            EXPECT_EQ(error.path(), unusableHome);
            homeFailure = error.localizedDescription();
        }
        // With the default choice the home's error is rethrown before anything is logged. The
        // single record counted below therefore belongs to the calls that accept a fresh
        // directory.
        EXPECT_TRUE(log.records().empty());

        const std::string fresh =
            userTemporaryDirectory(shared.path(), unusableHome, HomeFallbackFailure::freshPrivateDirectory);
        EXPECT_TRUE(fresh.starts_with(taken + "-")) << fresh;
        // mkdtemp fills in the pattern "-XXXXXX", a dash and six characters, so the name is 7
        // longer than the taken one: 30 characters become 37.
        EXPECT_EQ(fresh.size(), taken.size() + 7) << fresh;
        const struct stat made = lstatOf(fresh);
        EXPECT_TRUE(S_ISDIR(made.st_mode));
        EXPECT_EQ(made.st_mode & 07777U, 0700U);
        EXPECT_EQ(made.st_uid, ::geteuid());
        // The same one for the rest of the process, said once.
        EXPECT_EQ(userTemporaryDirectory(shared.path(), unusableHome, HomeFallbackFailure::freshPrivateDirectory),
                  fresh);
        // The second call gets the remembered directory, so its pair of places is already in the
        // set and it adds no record.
        ASSERT_EQ(log.records().size(), 1U);
        EXPECT_EQ(log.records()[0].subsystem, "app.tovik.platform");
        EXPECT_EQ(log.records()[0].category, "TemporaryDirectory");
        EXPECT_EQ(log.records()[0].message,
                  "The temporary directory " + taken + " is not this user's own (" + taken +
                      " may be opened by other users where only its owner may: make it private to you (chmod go-rwx) and try again), nor can one under the home be used (" + homeFailure + "); using " +
                      fresh + " instead");
        // Exactly two names: the taken directory and one fresh one. A second mkdtemp for the same
        // base and home would show up as a third.
        EXPECT_EQ(namesInDirectory(shared.path()),
                  (std::set<std::string>{lastPathComponent(taken), lastPathComponent(fresh)}));
        EXPECT_EQ(lstatOf(taken).st_mode & 07777U, 0755U);
        EXPECT_EQ(namesInDirectory(scratch.path()), before) << "nothing made for the home";
    }
}

TEST_F(UserTemporaryDirectoryTest, ExistingPrivateFallbackIsReused) {
    env.unset("XDG_RUNTIME_DIR");
    // The first call creates the directory, and the second has to accept what it finds there and
    // keep its contents.
    ASSERT_EQ(found(), fallback);
    std::ofstream(fallback + "/kept") << "x";
    EXPECT_EQ(found(), fallback);
    EXPECT_TRUE(exists(fallback + "/kept"));
}

} // namespace
} // namespace platform::fs
