#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::testing {

namespace private_mounts_detail {

// Writes `text` whole to `file`, with system calls only.
inline bool writeFile(const char* file, const char* text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    return ::close(fd) == 0 && written;
}

// "<id> <id> 1": the one line that maps an id of the namespace to itself.
inline void identityMapLine(unsigned id, char (&line)[48]) {
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id != 0);
    int at = 0;
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = count - 1; i >= 0; --i)
            line[at++] = digits[i];
        line[at++] = ' ';
    }
    line[at++] = '1';
    line[at] = '\0';
}

} // namespace private_mounts_detail

// The mount point that holds `path` in this process's view: the longest one listed in
// /proc/self/mountinfo at or above it, or "" when none is (inside a chroot the mount that holds
// its root lies outside it and is not listed). Read it before forking, so that a child that
// enters a private mount namespace makes only system calls.
inline std::string mountPointHolding(const std::string& path) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    std::string holder;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        const bool above =
            point == "/" || point == path ||
            (path.rfind(point, 0) == 0 && path.size() > point.size() && path[point.size()] == '/');
        // Every mount point is at least "/", so the first one above the path replaces "".
        if (above && point.size() > holder.size())
            holder = point;
    }
    return holder;
}

// For a forked child: enters a mount namespace of its own whose mounts nobody else sees, as root
// directly, else inside a user namespace that maps this user to itself, and makes the mounts
// below "/" private there; where "/" is no mount of its own (inside a chroot) it makes private
// those below `holder` (from `mountPointHolding`) instead. False when a step is refused or there
// is no such mount to make private: a mount the child made could then reach other namespaces.
// Only system calls, so a child of a threaded test may call it. Inline, so that the test program,
// a process of its own, enters such a namespace the same way.
inline bool enterPrivateMountNamespace(const std::string& holder) {
    using namespace private_mounts_detail;
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
    } else {
        char uid[48];
        char gid[48];
        identityMapLine(::geteuid(), uid);
        identityMapLine(::getegid(), gid);
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", uid) || !writeFile("/proc/self/gid_map", gid))
            return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return true;
    return !holder.empty() && ::mount(nullptr, holder.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace platform::testing
