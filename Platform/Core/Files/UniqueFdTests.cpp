/*
 * Checks descriptor ownership by asking the kernel whether a raw number is still open after moves,
 * release, reset and destruction, and that the open helpers set close-on-exec.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::fs {
namespace {

// F_GETFD fails on a closed number. The answer holds only while nothing has been opened since the
// close, because the lowest free number is handed out again.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openDevNull() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(UniqueFd, OwnershipClosesExactlyOnce) {
    int raw = openDevNull();
    {
        UniqueFd owner(raw);
        UniqueFd moved(std::move(owner));
        // The move constructor takes the number through release(), which leaves -1 behind.
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(moved.get(), raw);
        UniqueFd assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.get(), raw);
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));

    raw = openDevNull();
    const int other = openDevNull();
    {
        UniqueFd owner(raw);
        UniqueFd second(other);
        owner = std::move(second);  // the descriptor owner held is closed, not leaked
        EXPECT_FALSE(isOpen(raw));
        EXPECT_TRUE(isOpen(other));
    }
    EXPECT_FALSE(isOpen(other));
}

TEST(UniqueFd, ReleaseHandsOverAndResetCloses) {
    const int raw = openDevNull();
    {
        UniqueFd owner(raw);
        EXPECT_EQ(owner.release(), raw);
        EXPECT_FALSE(owner.valid());
    }
    // The first owner held -1 when it was destroyed, so raw is still open and a second owner can
    // take it.
    EXPECT_TRUE(isOpen(raw));

    UniqueFd owner(raw);
    const int next = openDevNull();
    errno = ENOENT;
    owner.reset(next);
    EXPECT_EQ(errno, ENOENT) << "closing must not clobber the errno a caller is about to read";
    EXPECT_FALSE(isOpen(raw));
    EXPECT_EQ(owner.get(), next);
    owner.reset();
    EXPECT_FALSE(isOpen(next));
}

TEST(UniqueFd, OpensAreCloseOnExec) {
    // Only O_RDONLY is passed, so the flag must come from openAt itself.
    UniqueFd fd = openAt(atCurrentDirectory, "/dev/null", O_RDONLY);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    UniqueFd directory = openDirectory("/", LinkPolicy::refuseAny);
    EXPECT_NE(::fcntl(directory.get(), F_GETFD) & FD_CLOEXEC, 0);
}

} // namespace
} // namespace platform::fs
