#pragma once

#include <fcntl.h>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// For the test program: roads by which a program started locked down may still act on its host
// through what the host hands it or shares with it (a keyring, a file of their user it was handed), and the
// host's steps that set up what those roads aim at. Each answers one "ROAD ERRNO" line, 0 for a
// road or step that got there.

namespace platform::testing {

inline std::string hostileProbeLine(const std::string& road, long result) {
    return road + " " + std::to_string(result < 0 ? errno : 0) + "\n";
}

// What the road `road` got for its one argument (a key's name or a descriptor number); EINVAL for an unknown
// road.
inline std::string hostileProbe(const std::string& road, const std::string& argument) {
    errno = 0;
    // The host's side: a session keyring of its own under that name, as a login gives one, and a
    // key of that name in it.
    if (road == "session-keyring")
        return hostileProbeLine(road, ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, argument.c_str()));
    if (road == "session-key-add") {
        static constexpr char secret[] = "host secret";
        return hostileProbeLine(road, ::syscall(SYS_add_key, "user", argument.c_str(), secret, sizeof secret - 1,
                                                KEY_SPEC_SESSION_KEYRING));
    }
    // The program's side: a key of that name found in its session keyring.
    if (road == "session-key-find")
        return hostileProbeLine(road, ::syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_SESSION_KEYRING, "user",
                                                argument.c_str(), 0));
    // A lease on the file open read-only at that descriptor number, kept until the program
    // ends: every open of the file for writing, by anyone, waits for the program to let go or for
    // the kernel to break the lease.
    if (road == "lease")
        return hostileProbeLine(road, ::fcntl(std::stoi(argument), F_SETLEASE, F_RDLCK));
    errno = EINVAL;
    return hostileProbeLine(road, -1);
}

} // namespace platform::testing
