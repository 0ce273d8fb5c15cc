#include "Platform/Core/Files/UniqueFd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::fs {

static_assert(atCurrentDirectory == AT_FDCWD);

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

UniqueFd::~UniqueFd() { reset(); }

std::int32_t UniqueFd::release() noexcept {
    const std::int32_t fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(std::int32_t fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) {
        // close() can clobber errno, which callers read after a failed call that triggered
        // this clean-up.
        const int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

} // namespace platform::fs
