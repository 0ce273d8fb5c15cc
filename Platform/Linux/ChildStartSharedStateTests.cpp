#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Linux/ChildStartTesting.hpp"
#include "Platform/Testing/TempDir.hpp"

// What a host shares with the program it starts locked down without handing it anything: the
// session keyring the host was started with, and the files of their user. Through neither does
// the program act on its host: it finds none of the host's keys, and takes no lease, which would
// hold the host's own opens of that file.

namespace {

using platform::linux_::testing::TestProgramProcess;

// Whose host, and what its child should meet on each road.
struct SharedStateRow {
    const char* mode;
    std::optional<uid_t> user;
    int keyFound;
    int lease;
};

// The host, as root or as `user`, joins a session keyring of its own with a key in it, then starts
// the child, which looks for that key and takes a lease on a file of the host's user that both
// were handed as their standard input.
TEST(ChildStartSharedState, ALockedDownProgramFindsNoKeyOfItsHostAndTakesNoLeaseRootOrNot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a host of another user needs root to be made";
    const SharedStateRow rows[] = {{"locked", std::nullopt, ENOKEY, EPERM},
                                   {"locked", 65534, ENOKEY, EPERM},
                                   {"free", std::nullopt, 0, 0}};
    for (const SharedStateRow& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + (row.user ? " as user " + std::to_string(*row.user) : " as root"));
        const platform::testing::TempDir directory;
        const std::string file = directory.path("shared");
        const platform::fs::UniqueFd shared(::open(file.c_str(), O_CREAT | O_EXCL | O_RDONLY | O_CLOEXEC, 0644));
        ASSERT_TRUE(shared.valid());
        ASSERT_EQ(::fchown(shared.get(), row.user.value_or(0), row.user.value_or(0)), 0);
        const std::string key = "tovik-shared-state-" + std::to_string(::getpid());
        std::vector<std::string> verbs;
        if (row.user)
            verbs = {"become-user", std::to_string(*row.user)};
        verbs.insert(verbs.end(), {"probe", "session-keyring", key, "probe", "session-key-add", key, "start-child",
                                   row.mode, "6", "probe", "session-key-find", key, "probe", "lease", "0"});
        TestProgramProcess host(verbs, shared.get());
        std::string output;
        const int status = host.finish(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(output, "session-keyring 0\nsession-key-add 0\nsession-key-find " + std::to_string(row.keyFound) +
                              "\nlease " + std::to_string(row.lease) + "\n");
    }
}

} // namespace
