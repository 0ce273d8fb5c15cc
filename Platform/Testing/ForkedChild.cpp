#include "Platform/Testing/ForkedChild.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Error.hpp"

namespace platform::testing {

namespace {

char readByte(std::int32_t descriptor) {
    char byte = 0;
    for (;;) {
        const ssize_t count = ::read(descriptor, &byte, 1);
        if (count == 1) return byte;
        if (count < 0 && errno == EINTR) continue;
        return '\0';
    }
}

void writeByte(std::int32_t descriptor, char byte) {
    while (::write(descriptor, &byte, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

char ChildChannel::receive() { return readByte(fromParent_); }

void ChildChannel::send(char byte) { writeByte(toParent_, byte); }

void ChildChannel::sendNumber(std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) send(static_cast<char>((value >> shift) & 0xFFU));
}

ForkedChild::ForkedChild(const std::function<void(ChildChannel&)>& body) {
    int down[2];
    int up[2];
    if (::pipe2(down, O_CLOEXEC) != 0) throw PosixError::fromErrno("pipe");
    if (::pipe2(up, O_CLOEXEC) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        throw PosixError::fromErrno("pipe");
    }
    pid_ = ::fork();
    if (pid_ < 0) throw PosixError::fromErrno("fork");
    if (pid_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        ChildChannel channel(down[0], up[1]);
        int status = 0;
        try {
            body(channel);
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild_.reset(down[1]);
    fromChild_.reset(up[0]);
}

ForkedChild::~ForkedChild() { wait(); }

char ForkedChild::receive() { return readByte(fromChild_.get()); }

void ForkedChild::send(char byte) { writeByte(toChild_.get(), byte); }

std::uint64_t ForkedChild::receiveNumber() {
    std::uint64_t value = 0;
    for (int index = 0; index < 8; ++index) value = (value << 8) | static_cast<unsigned char>(receive());
    return value;
}

std::int32_t ForkedChild::wait() {
    if (reaped_) return status_;
    toChild_.reset();
    fromChild_.reset();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

} // namespace platform::testing
