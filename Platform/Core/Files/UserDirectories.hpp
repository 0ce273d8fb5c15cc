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

// What `userTemporaryDirectory` does when neither the shared name nor the directory under the
// home can be this user's own.
enum class HomeFallbackFailure {
    // Throws the home's failure: for callers whose files the user's other processes must find.
    refuse,
    // Makes a fresh private directory in the shared base ("<sharedBase>/tovik-<euid>-XXXXXX",
    // mkdtemp, 0700) once per process for each base and home, and logs it (a warning): for a
    // caller whose files belong to this process alone.
    freshPrivateDirectory,
};

// "<sharedBase>/tovik-<euid>": the name the user's temporary directory takes in the shared base,
// which messages about it name.
std::string sharedTemporaryDirectory(const std::string& sharedBase = "/tmp");

// The user's private temporary directory, which also serves as "the temporary directory".
// Linux's /tmp is shared by all users, so the first of these that holds:
// 1. $XDG_RUNTIME_DIR when it is set, absolute, a real directory (not a link) owned by the
//    effective user and granting nothing to group or others;
// 2. "<sharedBase>/tovik-<euid>", created 0700 when missing, opened without following a link,
//    when it is such a directory on the shared base's own file system (not a mount point of its
//    own: what another user mounted there could show any owner); it is never loosened,
//    tightened or taken over;
// 3. when that name cannot be this user's own (another user's, a link, a file, a directory open
//    to others, a mount point, one this user may not open, or none this user may make),
//    "<home>/.tovik/tmp", with the home from the user database unless `home` names one: a place
//    no other user can create first and every process of the user finds again. The home must be
//    a directory of the effective user that nobody else may write; ".tovik" in it and "tmp" in
//    that are created 0700 when missing and opened without following a link, ".tovik" may not be
//    writable by others and "tmp" must grant them nothing. Taking this way is logged (a warning,
//    once per process for each pair of places);
// 4. when the home does not serve either (missing, as "/nonexistent" of system accounts, or not
//    the user's own), what `whenHomeFails` says.
// A directory that breaks these rules throws UnsafeFileError, any other failure its PosixError.
// Files placed there are to be created 0600 without following links.
std::string userTemporaryDirectory(const std::string& sharedBase = "/tmp",
                                   const std::optional<std::string>& home = std::nullopt,
                                   HomeFallbackFailure whenHomeFails = HomeFallbackFailure::refuse);

} // namespace platform::fs
