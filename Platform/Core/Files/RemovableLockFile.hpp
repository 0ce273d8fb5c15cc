#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

// `flock` lock files that their last user removes, so that a directory of them holds only the
// ones in use. Removing a lock file is safe only when everybody who takes its lock keeps to two
// rules:
//  - the remover unlinks a file only while it holds that file's lock in the mode that excludes
//    every taker and has seen, under that lock, that the name still stands for the very file it
//    locked;
//  - a taker, once it holds the lock, checks the same (`stillNamed`) and, when the name has gone
//    or now stands for another file, lets go and opens the name again.
// A taker may open the file just before a remover unlinks it and be granted the lock on the
// unlinked file afterwards; without the check it would hold a lock nobody else can see, while
// the next taker creates a new file at the name and locks that one too. With it, every lock
// that counts is held on the one file the name stands for, which cannot be unlinked while
// anybody holds it.
//
// A file that takers only ever lock exclusively (a turnstile in front of a lane) is taken by
// removers shared: it still excludes every taker, and two removers never make each other give
// up on it, so that of users letting go at once the last one always finds the files free (or
// being removed by another remover) instead of each leaving them to the other.
namespace platform::fs {

// Whether `name` in `dirFd`, looked at without following a link, is the file open as `fd` (same
// device and inode). Never throws: a missing name, or one that cannot be looked at, is not.
bool stillNamed(std::int32_t dirFd, const std::string& name, std::int32_t fd) noexcept;

// What stands at a removable lock file's name when nobody is to be waited for.
struct IdleLockFile {
    enum class State {
        absent, // no entry at the name
        inUse,  // another open file description holds its lock, or the entry is not a
                // single-link regular file of the effective user (not ours to remove)
        taken,  // `descriptor` holds its lock exclusively, and the name still stands for it
    };
    State state = State::absent;
    UniqueFd descriptor;
};

// Opens the existing lock file `name` in `dirFd` (never creating it, never following a link)
// and takes its lock in `mode` without waiting. Never throws: what cannot be opened or looked
// at counts as in use, so nothing is removed on its account.
IdleLockFile takeIdleLockFile(std::int32_t dirFd, const std::string& name,
                              LockMode mode = LockMode::exclusive) noexcept;

// A lock file to remove, and the mode its remover takes it in: `exclusive` for one that takers
// may lock shared, `shared` for one that takers only lock exclusively.
struct IdleLockFileName {
    IdleLockFileName(std::string fileName, LockMode lockMode = LockMode::exclusive)
        : name(std::move(fileName)), mode(lockMode) {}
    IdleLockFileName(const char* fileName, LockMode lockMode = LockMode::exclusive)
        : name(fileName), mode(lockMode) {}
    std::string name;
    LockMode mode;
};

// Removes the lock files `files` in `dirFd` when none of them is in use: takes each one that
// exists, in the order given (the order every taker locks them in, so that a remover holding
// the first one has nobody half-way through the others), and only when every one was absent or
// taken unlinks those it took, last first. Answers whether it removed anything. Never throws.
bool removeIdleLockFiles(std::int32_t dirFd, const std::vector<IdleLockFileName>& files) noexcept;

} // namespace platform::fs
