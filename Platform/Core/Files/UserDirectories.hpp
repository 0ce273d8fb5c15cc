#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::fs {

std::uint32_t effectiveUserID();

// The home directory of `uid` in the user database (`getpwuid_r`); "/var/empty" when the
// database has no entry or the entry no home. `HOME` is not consulted: it is whatever the
// caller's environment says, while lock files must be the same for every process of the user.
std::string physicalHomeDirectory(std::uint32_t uid);
// The effective user's.
std::string physicalHomeDirectory();
// The home directory of the user named `userName` in the user database (`getpwnam_r`); nothing
// when there is no such user or the entry has no home.
std::optional<std::string> physicalHomeDirectory(std::string_view userName);

// The user's Application Support directory, "<home from the user database>/Library/Application
// Support" (not created here). Neither $HOME nor an XDG variable is read, so that every process
// of the user, whatever its environment, finds the same sockets there.
std::string applicationSupportDirectory(std::uint32_t uid);
// The effective user's.
std::string applicationSupportDirectory();

// The user's private temporary directory, which also serves as "the temporary directory".
// Linux's /tmp is shared by all users, so: $XDG_RUNTIME_DIR when it is set, absolute, a real
// directory (not a link) owned by the effective user and granting nothing to group or others;
// otherwise "<sharedBase>/tovik-<euid>", created 0700 when missing, opened without following a
// link and required to be such a directory (UnsafeFileError otherwise; it is never loosened or
// taken over). Files placed there are to be created 0600 without following links.
std::string userTemporaryDirectory(const std::string& sharedBase = "/tmp");

// A directory nobody had before, "<sharedBase>/<prefix>XXXXXX" (`mkdtemp`: mode 0700, owned by
// the effective user), for a process whose files must not wait on a predictable name that
// someone else may have taken first. Throws the PosixError of a failed creation.
std::string createFreshPrivateDirectory(const std::string& sharedBase, std::string_view prefix);

} // namespace platform::fs
