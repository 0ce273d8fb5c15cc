#include "Platform/Core/Files/SafeRead.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"

namespace platform::fs {

Bytes readFileCapped(std::int32_t dirFd, const std::string& name, std::int64_t maxBytes) {
    return readFileCapped(dirFd, name, maxBytes, FileRequirements{});
}

Bytes readFileCapped(std::int32_t dirFd, const std::string& name, std::int64_t maxBytes,
                     const FileRequirements& requirements) {
    if (maxBytes < 0) throw PosixError(EINVAL, "read", name);
    UniqueFd fd = openAt(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    FileRequirements checked = requirements;
    checked.type = FileType::regular;
    require(statusOf(fd.get(), name), checked, name);

    return readOpenFileCapped(fd.get(), maxBytes, name);
}

Bytes readOpenFileCapped(std::int32_t fd, std::int64_t maxBytes, const std::string& name) {
    if (maxBytes < 0) throw PosixError(EINVAL, "read", name);
    // The size seen now is only a hint: the file may grow while it is read, so the cap is
    // enforced on what is actually read (one byte past the cap proves it too large).
    const auto cap = static_cast<std::uint64_t>(maxBytes);
    Bytes contents;
    // Left uninitialised: only what a read fills is ever copied out, and zeroing the whole
    // chunk first cost more than reading a small file (a signature, the boot ID) itself.
    std::array<std::uint8_t, 65536> chunk;
    for (;;) {
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw PosixError::fromErrno("read", name);
        }
        if (count == 0) break;
        if (contents.size() + static_cast<std::uint64_t>(count) > cap) throw PosixError(EFBIG, "read", name);
        contents.insert(contents.end(), chunk.begin(), chunk.begin() + count);
    }
    return contents;
}

std::optional<std::int64_t> readSome(std::int32_t fd, std::uint8_t* buffer, std::int64_t count,
                                     const std::string& path) {
    if (count < 0) throw PosixError(EINVAL, "read", path);
    const ssize_t result = ::read(fd, buffer, static_cast<std::size_t>(count));
    if (result < 0) {
        if (errno == EINTR) return std::nullopt;
        throw PosixError::fromErrno("read", path);
    }
    return static_cast<std::int64_t>(result);
}

Bytes readFileCapped(const std::string& path, std::int64_t maxBytes) {
    return readFileCapped(atCurrentDirectory, path, maxBytes);
}

} // namespace platform::fs
