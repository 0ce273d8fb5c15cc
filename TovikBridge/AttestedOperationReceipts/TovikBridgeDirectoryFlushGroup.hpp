#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/Core/Files/FileStatus.hpp"

namespace tovik::bridge {

// Flushes of one directory that several writers need at about the same time, done together.
//
// A writer asks for a flush once its change of the directory (a new entry, a rename) is made;
// it returns once a flush of that directory which started after it asked has completed, with
// that flush's result. A writer that finds no flush of the directory running starts one at
// once. Writers that arrive while one runs cannot be covered by it (it may have started before
// their change), so they wait for it to end and are then covered, all of them, by one more
// flush that one of them makes. Directories are told apart by device and inode, whatever
// descriptor names them; flushes of different directories never wait for each other.
class TovikBridgeDirectoryFlushGroup {
public:
    // Flushes the directory open at a descriptor: 0 on success, an errno value otherwise.
    using Flush = std::function<int(std::int32_t fd)>;

    // `flush` defaults to `fsync`; `queued` runs, outside the group's lock, each time a writer has
    // joined the flush that follows a running one (tests wait for it).
    explicit TovikBridgeDirectoryFlushGroup(Flush flush = {}, std::function<void()> queued = {});
    TovikBridgeDirectoryFlushGroup(const TovikBridgeDirectoryFlushGroup&) = delete;
    TovikBridgeDirectoryFlushGroup& operator=(const TovikBridgeDirectoryFlushGroup&) = delete;

    // The group the receipt archive's writers share.
    static TovikBridgeDirectoryFlushGroup& shared();

    // Flushes the directory open at `fd` as described above: 0, or the errno of the covering
    // flush (or of reading the descriptor's identity, in which case the directory is flushed
    // alone).
    int flush(std::int32_t fd);

    // Makes the entry `name` of the directory open at `parentFd` durable, where it names the
    // directory `child` (its status, read from a descriptor opened through that entry): 0 when
    // this group has already seen a flush of that parent succeed that began while the same
    // directory stood at that name, otherwise `flush(parentFd)`, whose success is remembered so.
    // The same directory is the same device, inode and birth time, so a directory removed and
    // made again at the name is flushed afresh even when it got the old inode; where the file
    // system keeps no birth time nothing is remembered and every call flushes. Only the most
    // recent `rememberedEntryLimit` entries are kept; a forgotten one costs a flush again.
    int flushEntry(std::int32_t parentFd, const std::string& name, const platform::fs::FileStatus& child);

    static constexpr std::size_t rememberedEntryLimit = 256;

private:
    struct Round;
    struct Directory {
        std::shared_ptr<Round> running;
        std::shared_ptr<Round> next;
    };
    using Key = std::pair<std::uint64_t, std::uint64_t>;

    // Makes `round`'s flush and hands the directory on to the round after it.
    int lead(const Key& key, const std::shared_ptr<Round>& round, std::int32_t fd);

    // An entry made durable: the parent, the name, and the directory it named.
    struct DurableEntry {
        Key parent;
        std::string name;
        Key child;
        platform::fs::FileTimestamp childBirth;

        bool operator==(const DurableEntry&) const = default;
    };

    const Flush flush_;
    const std::function<void()> queued_;
    std::mutex mutex_;
    std::map<Key, Directory> directories_;
    std::deque<DurableEntry> durableEntries_;
};

} // namespace tovik::bridge
